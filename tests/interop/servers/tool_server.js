// The tools that the interop fixture servers offer, on the SDK's high-level McpServer.
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { z } from 'zod';

// onToolCall(name, args), when given, is told of every tool run.
export function createToolServer({ onToolCall } = {}) {
  const server = new McpServer(
    { name: 'interop-tools', version: '2.3.4' },
    { capabilities: { logging: {} } },
  );
  const registerTool = server.registerTool.bind(server);
  server.registerTool = (name, config, run) =>
    registerTool(name, config, (...params) => {
      onToolCall?.(name, params.length > 1 ? params[0] : {});
      return run(...params);
    });

  server.registerTool(
    'echo',
    {
      description: 'Returns its text unchanged',
      inputSchema: { text: z.string().describe('Text to return') },
    },
    async ({ text }) => ({ content: [{ type: 'text', text }] }),
  );

  server.registerTool(
    'add',
    {
      description: 'Adds two numbers',
      inputSchema: { a: z.number(), b: z.number() },
      outputSchema: { sum: z.number() },
    },
    async ({ a, b }) => ({
      content: [{ type: 'text', text: String(a + b) }],
      structuredContent: { sum: a + b },
    }),
  );

  server.registerTool(
    'repeat',
    {
      description: 'Returns its text repeated count times',
      inputSchema: { text: z.string(), count: z.number().int().min(0) },
    },
    async ({ text, count }) => ({ content: [{ type: 'text', text: text.repeat(count) }] }),
  );

  server.registerTool('fail', { description: 'Always throws' }, async () => {
    throw new Error('deliberate failure');
  });

  // Sends a log notification on the request's own stream before its result.
  server.registerTool('chatty', { description: 'Logs, then answers' }, async (extra) => {
    await extra.sendNotification({
      method: 'notifications/message',
      params: { level: 'info', logger: 'chatty', data: 'working on it' },
    });
    return { content: [{ type: 'text', text: 'done' }] };
  });

  return server;
}
