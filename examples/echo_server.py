#!/usr/bin/env python3
"""A small MCP server on standard input and output, one JSON-RPC message per line.

It offers one tool, `echo`, which answers with the `text` argument it was called with.
Run it behind the bridge:  tarnwick -c python3 -a examples/echo_server.py
"""

import json
import sys

PROTOCOL_VERSION = "2024-11-05"

ECHO_TOOL = {
    "name": "echo",
    "description": "Answers with the text it was given.",
    "inputSchema": {
        "type": "object",
        "properties": {"text": {"type": "string", "description": "The text to echo."}},
        "required": ["text"],
    },
}


def initialize(params):
    return {
        "protocolVersion": PROTOCOL_VERSION,
        "capabilities": {"tools": {}},
        "serverInfo": {"name": "echo-server", "version": "1.0.0"},
    }


def list_tools(params):
    return {"tools": [ECHO_TOOL]}


def call_tool(params):
    params = params or {}
    if params.get("name") != "echo":
        raise LookupError("Unknown tool: %s" % params.get("name"))
    text = (params.get("arguments") or {}).get("text", "")
    return {"content": [{"type": "text", "text": str(text)}], "isError": False}


METHODS = {"initialize": initialize, "tools/list": list_tools, "tools/call": call_tool}


def handle(message):
    """The reply to one message, or None for a notification."""
    if "id" not in message:
        return None
    reply = {"jsonrpc": "2.0", "id": message["id"]}
    method = METHODS.get(message.get("method"))
    if method is None:
        reply["error"] = {"code": -32601, "message": "Method not found: %s" % message.get("method")}
        return reply
    try:
        reply["result"] = method(message.get("params"))
    except LookupError as error:
        reply["error"] = {"code": -32602, "message": str(error)}
    return reply


def main():
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", errors="replace").strip()
        if not line:
            continue
        try:
            message = json.loads(line)
        except ValueError:
            reply = {"jsonrpc": "2.0", "id": None, "error": {"code": -32700, "message": "Parse error"}}
        else:
            reply = handle(message) if isinstance(message, dict) else None
        if reply is not None:
            sys.stdout.buffer.write((json.dumps(reply, ensure_ascii=False) + "\n").encode())
            sys.stdout.buffer.flush()


if __name__ == "__main__":
    main()
