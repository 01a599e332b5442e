"""Cancellation of a forwarded request: notifications/cancelled naming the request in flight
ends it without an answer, the upstream is told where the transport can tell it, a late
reply is dropped, and the next call goes through as ever."""

import http.server
import json
import os
import select
import socket
import socketserver
import sys
import tempfile
import threading
import time
import unittest

import harness
from harness import ProgramTest

SLOW = 10  # seconds an upstream holds a slow call, unless its connection closes first


def call(request_id, name):
    return json.dumps({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                       "params": {"name": name}})


def cancelled(request_id):
    return json.dumps({"jsonrpc": "2.0", "method": "notifications/cancelled",
                       "params": {"requestId": request_id, "reason": "user"}})


def reply(request_id, text):
    return json.dumps({"jsonrpc": "2.0", "id": request_id,
                       "result": {"content": [{"type": "text", "text": text}]}},
                      separators=(",", ":")).encode()


def answer(request_id, text):
    """What the client gets for `reply(_, text)`."""
    return ('{"jsonrpc":"2.0","id":%d,"result":{"content":[{"text":"%s","type":"text"}]}}'
            % (request_id, text)).encode()


def closed_within(sock, seconds):
    """Whether the peer closes `sock` within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], 0.05)
        if ready:
            try:
                if sock.recv(1, socket.MSG_PEEK) == b"":
                    return True
            except OSError:
                return True
    return False


class Upstream:
    """What every scripted upstream records: the requests it got, and whether the slow one's
    connection was closed before it answered."""

    def __init__(self):
        self.slow_started = threading.Event()
        self.slow_closed = False
        self.bodies = []
        self.headers = []  # HTTP: the header pairs of each request, in order


class LineServer(socketserver.StreamRequestHandler):
    """The pipe's upstream: one request line per connection."""
    upstream = None

    def handle(self):
        request = json.loads(self.rfile.readline())
        self.upstream.bodies.append(request)
        if request["params"]["name"] == "slow":
            self.upstream.slow_started.set()
            self.upstream.slow_closed = closed_within(self.connection, SLOW)
            if self.upstream.slow_closed:
                return
        self.wfile.write(reply(request["id"], request["params"]["name"]) + b"\n")


class HttpServer(http.server.BaseHTTPRequestHandler):
    """The HTTP upstream; with `session`, it refuses requests without its session first."""
    upstream = None
    session = False
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        self.upstream.bodies.append((self.headers.get("Mcp-Session-Id"), body))
        self.upstream.headers.append(list(self.headers.items()))
        if self.session and body.get("method") == "initialize":
            return self.send(200, json.dumps({"jsonrpc": "2.0", "id": body["id"], "result": {
                "protocolVersion": "2025-03-26", "capabilities": {}}}).encode(),
                {"Mcp-Session-Id": "s-1"})
        if self.session and self.headers.get("Mcp-Session-Id") != "s-1":
            return self.send(400, b'{"jsonrpc":"2.0","id":null,"error":{"code":-32000,'
                             b'"message":"Bad Request: No valid session ID provided"}}')
        if "id" not in body:
            return self.send(202, b"")
        if body["params"]["name"] == "slow":
            self.upstream.slow_started.set()
            self.upstream.slow_closed = closed_within(self.connection, SLOW)
            if self.upstream.slow_closed:
                self.close_connection = True
                return
        self.send(200, reply(body["id"], body["params"]["name"]))

    def send(self, status, body, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# The STDIO upstream: answers the slow call after a second, whatever comes meanwhile; the
# handshake's initialize gets its result.
CHILD = r"""
import json, sys, time
for line in sys.stdin:
    request = json.loads(line)
    if "id" not in request:
        continue
    if request["method"] == "initialize":
        sys.stdout.write('{"jsonrpc":"2.0","id":%s,"result":{}}\n' % json.dumps(request["id"]))
        sys.stdout.flush()
        continue
    name = request["params"]["name"]
    if name == "slow":
        time.sleep(1)
    reply = {"jsonrpc": "2.0", "id": request["id"],
             "result": {"content": [{"type": "text", "text": name}]}}
    sys.stdout.write(json.dumps(reply, separators=(",", ":")) + "\n")
    sys.stdout.flush()
"""


class CancelTest(ProgramTest):
    def cancel_then_call(self, args, upstream=None):
        """Sends a slow call, cancels it once the upstream has it, then a fast call; gives the
        run's outcome and how long the fast call took from the cancellation."""
        with harness.Session(args) as session:
            session.send(call(5, "slow"))
            if upstream is not None:
                self.assertTrue(upstream.slow_started.wait(10))
            else:
                time.sleep(0.3)
            started = time.monotonic()
            session.send(cancelled(5))
            self.assertEqual(answer(6, "fast"), session.request(call(6, "fast")))
            took = time.monotonic() - started
            return session.close(), took

    def serve_http(self, session):
        upstream = Upstream()
        handler = type("Handler", (HttpServer,), {"upstream": upstream, "session": session})
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return upstream, "http://127.0.0.1:%d/mcp" % server.server_address[1]

    def test_http_without_a_session_closes_the_connection(self):
        upstream, url = self.serve_http(session=False)
        result, took = self.cancel_then_call(["-u", url], upstream)
        self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))
        self.assertTrue(upstream.slow_closed)
        self.assertLess(took, 3)
        self.assertEqual(["slow", "fast"], [body["params"]["name"] for _, body in upstream.bodies])

    def test_http_in_a_session_posts_the_cancellation(self):
        upstream, url = self.serve_http(session=True)
        result, took = self.cancel_then_call(["-u", url], upstream)
        self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))
        self.assertTrue(upstream.slow_closed)
        self.assertLess(took, 4)
        told = [(session, body) for session, body in upstream.bodies
                if body.get("method") == "notifications/cancelled"]
        self.assertEqual([("s-1", {"jsonrpc": "2.0", "method": "notifications/cancelled",
                                   "params": {"requestId": 1}})], told)

    @harness.posix_only("the pipe's server here is a Unix socket")
    def test_pipe_closes_the_connection(self):
        upstream = Upstream()
        handler = type("Handler", (LineServer,), {"upstream": upstream})
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        path = os.path.join(directory.name, "mcp.sock")
        server = socketserver.ThreadingUnixStreamServer(path, handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        result, took = self.cancel_then_call(["-p", path], upstream)
        self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))
        self.assertTrue(upstream.slow_closed)
        self.assertLess(took, 1)

    @harness.needs_child
    def test_stdio_drops_the_late_reply(self):
        result, _ = self.stdio_run()
        self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))

    def stdio_run(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        child = os.path.join(directory.name, "child.py")
        with open(child, "w") as f:
            f.write(CHILD)
        return self.cancel_then_call(["-c", sys.executable, "-a", child])

    def test_verbose_names_the_cancelled_request_and_other_cancellations_change_nothing(self):
        upstream, url = self.serve_http(session=False)
        with harness.Session(["-v", "-u", url]) as session:
            session.send(call(5, "slow"))
            self.assertTrue(upstream.slow_started.wait(10))
            session.send(cancelled(5))
            session.send(cancelled(5))
            result = session.close()
        self.assertEqual(b"", result.stdout)
        self.assertEqual(
            ["[DEBUG] Received request: " + call(5, "slow"),
             "[INFO] Proxying tools/call request to " + url,
             "[DEBUG] Received request: " + cancelled(5),
             "[DEBUG] Cancelled forwarded request 5",
             # Once it has ended, a cancellation is ignored as before.
             "[DEBUG] Received request: " + cancelled(5),
             "[DEBUG] Ignoring notification: notifications/cancelled"],
            result.stderr.decode().splitlines()[4:])

if __name__ == "__main__":
    unittest.main()
