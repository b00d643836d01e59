// Connects to lumivane with the official MCP TypeScript SDK client and prints what it saw as one
// JSON line.   node client.mjs http <url> <token>   |   node client.mjs stdio <lumivane>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [mode, target, token] = process.argv.slice(2);
const transport =
  mode === "http"
    ? new StreamableHTTPClientTransport(new URL(target), {
        requestInit: { headers: { Authorization: `Bearer ${token}` } },
      })
    : new StdioClientTransport({ command: target, args: ["--stdio"], env: process.env, stderr: "inherit" });

const client = new Client({ name: "lumivane-interop", version: "1.0.0" });
await client.connect(transport);
const listed = await client.listTools();
const dryRun = await client.callTool({
  name: "place_order",
  arguments: { account: "12345678-01", symbol: "005930", side: "buy", quantity: 1, dry_run: true },
});
const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
await client.ping();
console.log(
  JSON.stringify({
    server: client.getServerVersion(),
    tools: listed.tools.map((tool) => tool.name),
    dryRun,
    unknown,
  }),
);
await client.close();
