// A server on the SDK's low-level Server class that answers an unknown tool with a JSON-RPC
// error (code, message and data) rather than a tool result, and whose tool "exit" ends it
// without an answer.
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import {
  CallToolRequestSchema,
  ErrorCode,
  ListToolsRequestSchema,
  McpError,
} from '@modelcontextprotocol/sdk/types.js';

const server = new Server({ name: 'interop-errors', version: '0.0.1' }, { capabilities: { tools: {} } });

server.setRequestHandler(ListToolsRequestSchema, async () => ({
  tools: [{ name: 'ping', inputSchema: { type: 'object', properties: {} } }],
}));

server.setRequestHandler(CallToolRequestSchema, async (request) => {
  if (request.params.name === 'ping') {
    return { content: [{ type: 'text', text: 'pong' }] };
  }
  if (request.params.name === 'exit') {
    process.exit(3);
  }
  throw new McpError(ErrorCode.InvalidParams, `Unknown tool: ${request.params.name}`, {
    tool: request.params.name,
  });
});

await server.connect(new StdioServerTransport());
process.stdin.on('end', () => process.exit(0));
