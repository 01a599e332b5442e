// The tools of the 2026-07-28 fixture servers, on the SDK v2 McpServer: one factory serves both
// eras. `locate` asks for its arguments as Mcp-Param-* headers over HTTP.
import { McpServer } from '@modelcontextprotocol/server';
import * as z from 'zod';

// onToolCall(name, args), when given, is told of every tool run.
export function eraToolServerFactory({ onToolCall } = {}) {
  return () => {
    const server = new McpServer({ name: 'era-tools', version: '2.6.0' }, { capabilities: { tools: {} } });
    server.registerTool(
      'echo',
      { description: 'Returns its text unchanged', inputSchema: z.object({ text: z.string() }) },
      async (args) => {
        onToolCall?.('echo', args);
        return { content: [{ type: 'text', text: args.text }] };
      },
    );
    server.registerTool(
      'locate',
      {
        description: 'Returns the arguments it was given, as name=value words',
        inputSchema: z.object({
          region: z.string().meta({ 'x-mcp-header': 'Region' }),
          count: z.number().int().optional().meta({ 'x-mcp-header': 'Count' }),
          fast: z.boolean().optional().meta({ 'x-mcp-header': 'Fast' }),
        }),
      },
      async (args) => {
        onToolCall?.('locate', args);
        return { content: [{ type: 'text', text: words(args) }] };
      },
    );
    return server;
  };
}

// The arguments as name=value words, in the order given.
export const words = (args) =>
  Object.entries(args)
    .map(([name, value]) => `${name}=${value}`)
    .join(' ');
