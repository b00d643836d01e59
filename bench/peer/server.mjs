// The peer: an MCP server built with the official TypeScript SDK, offering tools with the same
// ten names, over stdio or over streamable HTTP with JSON responses.
//   node server.mjs stdio        |   node server.mjs http <port>
import http from "node:http";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { z } from "zod";

const names = ["search_symbols", "get_quote", "get_multi_quote", "get_orderbook", "get_chart",
               "get_balance", "get_deposit", "place_order", "revise_order", "cancel_order"];

function build() {
  const server = new McpServer({ name: "peer", version: "1.0.0" });
  for (const name of names) {
    server.registerTool(
      name,
      { description: name, inputSchema: { account: z.string().optional(), symbol: z.string().optional(),
                                           side: z.string().optional(), quantity: z.number().optional(),
                                           dry_run: z.boolean().optional() } },
      async (args) => ({
        content: [{ type: "text", text: JSON.stringify({ dry_run: true, would_send: args }) }],
      }),
    );
  }
  return server;
}

const [mode, port] = process.argv.slice(2);
if (mode === "stdio") {
  await build().connect(new StdioServerTransport());
} else {
  // Stateless, as the SDK's own example: one server and transport per request.
  http
    .createServer(async (req, res) => {
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      const body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
      const server = build();
      const transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: undefined,
        enableJsonResponse: true,
      });
      res.on("close", () => {
        transport.close();
        server.close();
      });
      await server.connect(transport);
      await transport.handleRequest(req, res, body);
    })
    .listen(Number(port), "127.0.0.1");
}
