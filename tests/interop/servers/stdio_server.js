// The tool server over the SDK's stdio transport; exits when its standard input ends.
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { createToolServer } from './tool_server.js';

const server = createToolServer();
await server.connect(new StdioServerTransport());
process.stdin.on('end', () => process.exit(0));
