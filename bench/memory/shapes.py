#!/usr/bin/env python3
"""Peak memory of a relay for one large reply of each JSON shape.

For each shape, a relay is started (over STDIO, with this script as its child; over the pipe,
with this script serving a Unix socket; or over HTTP, with this script as a loopback server
answering in JSON or, for mode sse, as an event stream),
sent one small call, then one call whose reply is
SIZE bytes of that shape, then another small call. Reported per shape: the relay's RSS after
the first small call (idle), its peak (VmHWM) after the large reply, its RSS after the last
small call, and the peak as a multiple of the reply's size.

  bench/memory/shapes.py [--size MiB] [--program TARNWICK | --relay PROGRAM [ARGS...]]
                         [--shapes a,b] [--modes stdio,pipe,http,sse]

The relay defaults to build/release/src/main/tarnwick. With --relay, the program is given
`-c python3 -a "shapes.py --child SHAPE SIZE"` like Tarnwick (STDIO shapes only).
"""

import argparse
import http.server
import json
import os
import socketserver
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

STDIO_SHAPES = ["text", "numbers", "objects"]
HTTP_SHAPES = ["escaped-text"]


def reply_line(shape, size, request_id):
    """A JSON-RPC reply of about `size` bytes, line feed included."""
    head = b'{"jsonrpc":"2.0","id":' + str(request_id).encode() + b',"result":'
    if shape in ("text", "escaped-text"):
        fill = b"a" if shape == "text" else b"<"
        before = b'{"content":[{"type":"text","text":"'
        after = b'"}]}}\n'
        room = size - len(head) - len(before) - len(after)
        return head + before + fill * room + after
    if shape == "numbers":
        before = b'{"values":['
        after = b"]}}\n"
        count = (size - len(head) - len(before) - len(after) + 1) // 2
        return head + before + b",".join([b"0"] * count) + after
    if shape == "objects":
        before = b'{"values":['
        after = b"]}}\n"
        count = (size - len(head) - len(before) - len(after) + 1) // 3
        return head + before + b",".join([b"{}"] * count) + after
    raise ValueError(shape)


def small_reply(request_id):
    return (b'{"jsonrpc":"2.0","id":' + str(request_id).encode() +
            b',"result":{"content":[{"type":"text","text":"ok"}]}}\n')


def wants_large(request):
    params = request.get("params") or {}
    return (params.get("arguments") or {}).get("large") is True


def child(shape, size):
    """The upstream over STDIO: a small reply, or the large one when asked."""
    for line in sys.stdin.buffer:
        request = json.loads(line)
        if "id" not in request:
            continue
        if wants_large(request):
            out = reply_line(shape, size, request["id"])
        else:
            out = small_reply(request["id"])
        sys.stdout.buffer.write(out)
        sys.stdout.buffer.flush()


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def call(proc, request_id, large):
    arguments = {"large": True} if large else {"text": "hi"}
    request = {"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
               "params": {"name": "echo", "arguments": arguments}}
    proc.stdin.write(json.dumps(request).encode() + b"\n")
    proc.stdin.flush()
    answer = proc.stdout.readline()
    if not answer.endswith(b"\n") or b'"error"' in answer[:200]:
        raise RuntimeError(f"bad answer to call {request_id}: {answer[:300]!r}")
    return len(answer)


def measure(argv, size):
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        call(proc, 1, False)
        idle = status_kib(proc.pid, "VmRSS")
        answer = call(proc, 2, True)
        peak = status_kib(proc.pid, "VmHWM")
        call(proc, 3, False)
        after = status_kib(proc.pid, "VmRSS")
    finally:
        proc.stdin.close()
        proc.wait(timeout=60)
    return {"idle_kib": idle, "peak_kib": peak, "after_kib": after, "answer_bytes": answer}


class LargeHandler(http.server.BaseHTTPRequestHandler):
    shape = "escaped-text"
    size = 0
    event_stream = False

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        if wants_large(request):
            body = reply_line(self.shape, self.size, request["id"])
        else:
            body = small_reply(request["id"])
        content_type = "application/json"
        if self.event_stream:
            body = b"event: message\ndata: " + body.rstrip(b"\n") + b"\n\n"
            content_type = "text/event-stream"
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class LineHandler(socketserver.StreamRequestHandler):
    """The upstream over the pipe: one request line per connection, one reply line."""
    shape = "text"
    size = 0

    def handle(self):
        request = json.loads(self.rfile.readline())
        if wants_large(request):
            self.wfile.write(reply_line(self.shape, self.size, request["id"]))
        else:
            self.wfile.write(small_reply(request["id"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", nargs=2, metavar=("SHAPE", "SIZE"))
    parser.add_argument("--size", type=float, default=50, help="reply size in MiB")
    parser.add_argument("--shapes", default=",".join(STDIO_SHAPES + HTTP_SHAPES))
    parser.add_argument("--modes", default="stdio,pipe,http,sse", help="how the shapes of "
                        "the STDIO list reach the relay (http: JSON bodies, sse: event streams)")
    parser.add_argument("--program", help="the Tarnwick binary to measure (default: "
                        "build/release/src/main/tarnwick)")
    parser.add_argument("--relay", nargs=argparse.REMAINDER)
    o = parser.parse_args()
    if o.child:
        child(o.child[0], int(o.child[1]))
        return
    size = int(o.size * 1024 * 1024)
    relay = o.relay or [o.program or os.path.join(ROOT, "build/release/src/main/tarnwick")]
    server = None
    print(f"reply of {size} bytes ({o.size:g} MiB); relay {' '.join(relay)}")
    print("| shape | mode | idle MiB | peak MiB | after MiB | peak ÷ reply |")
    print("|---|---|---:|---:|---:|---:|")
    runs = []
    for shape in o.shapes.split(","):
        if shape in HTTP_SHAPES:
            if not o.relay:
                runs.append((shape, "http"))
        else:
            runs += [(shape, mode) for mode in o.modes.split(",")
                     if not (o.relay and mode in ("http", "sse"))]
    socket_dir = tempfile.TemporaryDirectory()
    for shape, mode in runs:
        if mode in ("http", "sse"):
            LargeHandler.shape, LargeHandler.size = shape, size
            LargeHandler.event_stream = mode == "sse"
            server = http.server.HTTPServer(("127.0.0.1", 0), LargeHandler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            argv = relay + ["-u", f"http://127.0.0.1:{server.server_address[1]}/mcp"]
        elif mode == "pipe":
            LineHandler.shape, LineHandler.size = shape, size
            path = os.path.join(socket_dir.name, f"{shape}.sock")
            server = socketserver.ThreadingUnixStreamServer(path, LineHandler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            argv = relay + ["-p", path]
        else:
            child_args = f"{os.path.abspath(__file__)} --child {shape} {size}"
            argv = relay + ["-c", sys.executable, "-a", child_args]
        r = measure(argv, size)
        if server is not None:
            server.shutdown()
            server.server_close()
            server = None
        mib = lambda kib: f"{kib / 1024:.1f}"
        print(f"| {shape} | {mode} | {mib(r['idle_kib'])} | {mib(r['peak_kib'])} | "
              f"{mib(r['after_kib'])} | {r['peak_kib'] * 1024 / size:.1f}× |", flush=True)


if __name__ == "__main__":
    main()
