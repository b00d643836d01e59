// Connects to lumivane with one of the official MCP TypeScript clients and prints what it saw as
// one JSON line.   node client.mjs <1|2> http <url> <token>   |   node client.mjs <1|2> stdio <lumivane>
// 1: the SDK 1.x client (the plain initialize handshake); 2: the client 2.x in its automatic
// negotiation mode, which first probes with server/discover and falls back to initialize.
// With INTEROP_OFFER set, the client's initialize offers that revision instead of its newest.
const [major, mode, target, token] = process.argv.slice(2);
const v2 = major === "2";
const { Client } = await import(v2 ? "@modelcontextprotocol/client" : "@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = await import(
  v2 ? "@modelcontextprotocol/client/stdio" : "@modelcontextprotocol/sdk/client/stdio.js"
);
const { StreamableHTTPClientTransport } = await import(
  v2 ? "@modelcontextprotocol/client" : "@modelcontextprotocol/sdk/client/streamableHttp.js"
);
const transport =
  mode === "http"
    ? new StreamableHTTPClientTransport(new URL(target), {
        requestInit: { headers: { Authorization: `Bearer ${token}` } },
      })
    : new StdioClientTransport({ command: target, args: ["--stdio"], env: process.env, stderr: "inherit" });

// The revision the client settled on, as it tells its transport.
let negotiated = null;
const setProtocolVersion = transport.setProtocolVersion?.bind(transport);
transport.setProtocolVersion = (version) => {
  negotiated = version;
  setProtocolVersion?.(version);
};

const offer = process.env.INTEROP_OFFER;
if (offer) {
  const send = transport.send.bind(transport);
  transport.send = (message, options) =>
    send(
      message.method === "initialize"
        ? { ...message, params: { ...message.params, protocolVersion: offer } }
        : message,
      options,
    );
}

const client = new Client(
  { name: "lumivane-interop", version: "1.0.0" },
  v2 ? { versionNegotiation: { mode: "auto" } } : undefined,
);
await client.connect(transport);
// The tools/list result as it came, before the client made anything of it.
let toolsList = null;
const onmessage = transport.onmessage;
transport.onmessage = (message, extra) => {
  if (Array.isArray(message.result?.tools)) toolsList = message.result;
  onmessage(message, extra);
};
const listed = await client.listTools();
// Over HTTP the server has keys and a brokerage: the client checks every structured result
// against the tool's outputSchema itself, and throws when one does not match.
const market =
  mode === "http"
    ? [
        ["search_symbols", { query: "한빛" }],
        ["get_quote", { symbol: "005930" }],
        ["get_multi_quote", { symbols: ["005930", "000660"] }],
        ["get_orderbook", { symbol: "005930" }],
        ["get_chart", { symbol: "005930", period: "day", count: 3 }],
        ["get_balance", { account: "12345678-01" }],
      ]
    : [];
const structured = {};
for (const [name, args] of market) {
  const result = await client.callTool({ name, arguments: args });
  structured[name] = { isError: result.isError, keys: Object.keys(result.structuredContent ?? {}).sort() };
}
const dryRun = await client.callTool({
  name: "place_order",
  arguments: { account: "12345678-01", symbol: "005930", side: "buy", quantity: 1, dry_run: true },
});
const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
await client.ping();
console.log(
  JSON.stringify({
    server: client.getServerVersion(),
    protocolVersion: client.getNegotiatedProtocolVersion?.() ?? negotiated,
    tools: listed.tools.map((tool) => tool.name),
    toolsList,
    titles: listed.tools.map((tool) => tool.title),
    annotations: listed.tools.map((tool) => tool.annotations),
    outputSchemas: listed.tools.filter((tool) => tool.outputSchema).map((tool) => tool.name),
    structured,
    dryRun,
    unknown,
  }),
);
await client.close();
