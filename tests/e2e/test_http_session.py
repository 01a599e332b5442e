"""Upstream sessions end to end: the built program against scripted stateful upstreams, and
the faults that must leave today's behaviour (one POST per call, the first answer) alone."""

import json
import sys
import threading
import time
import unittest

from harness import CALL, FIXTURES, ProgramTest, error_line, result_line
from test_http import forward, status_lines

sys.path.insert(0, FIXTURES)
from http_upstream import Answer, ScriptedUpstream, json_answer  # noqa: E402

INITIALIZE_UPSTREAM = (b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},'
              b'"clientInfo":{"name":"tarnwick","version":"1.0.0"},"protocolVersion":"2025-03-26"}}')
INITIALIZED = b'{"jsonrpc":"2.0","method":"notifications/initialized"}'
VERSION = "2025-06-18"
# Session ids as the upstream hands them out; none may ever show in a log.
IDS = ("sid-7f3a91", "sid-b25e04", "sid-c9d178")


def error_body(code, message, request_id=None):
    return json.dumps({"jsonrpc": "2.0", "error": {"code": code, "message": message},
                       "id": request_id}, separators=(",", ":"))


def error_answer_line(request_id, code, message):
    """The client's answer for an upstream JSON-RPC error (passed on unchanged)."""
    return json.dumps({"jsonrpc": "2.0", "id": request_id,
                       "error": {"code": code, "message": message}},
                      separators=(",", ":")).encode()


NOT_INITIALIZED = error_body(-32000, "Bad Request: Server not initialized")
REFUSAL = json_answer(NOT_INITIALIZED, status=400)
# Today's answer to REFUSAL: its error for the client, its status lines on stderr.
REFUSED = (error_answer_line(1, -32000, "Bad Request: Server not initialized") + b"\n",
           status_lines("400 Bad Request", NOT_INITIALIZED))


def initialize_result(version=VERSION):
    return json.dumps({"jsonrpc": "2.0", "id": 1, "result": {
        "protocolVersion": version, "capabilities": {"tools": {}},
        "serverInfo": {"name": "stateful", "version": "1.0.0"}}})


def calls(count):
    return [CALL.replace('"k":"v"', '"k":"%d"' % n) % n for n in range(1, count + 1)]


def ran_line(request_id, runs):
    return result_line(request_id, {"ran": runs})


class StatefulScript:
    """A stateful upstream: initialize starts a session with the next id of IDS; other requests
    need the current session's id, and get `refusal` without one and `lost` with another. A
    call that has the session reaches the tool (`ran` keeps its params) and is answered with
    the number of runs so far, or with `faults[n]` for the nth run. `forget_after` runs, the
    server forgets the session. DELETE gets `delete`."""

    def __init__(self, refusal=REFUSAL, lost=None, initialize=None, initialized=None,
                 faults=None, forget_after=None, delete=None):
        self.refusal = refusal
        self.lost = lost or json_answer(error_body(-32001, "Session not found"), status=404)
        self.initialize = initialize
        self.initialized = initialized or Answer(status=202, content_type=None)
        self.faults = faults or {}
        self.forget_after = forget_after
        self.delete = delete or Answer(status=200, content_type=None)
        self.ids = iter(IDS)
        self.current = None
        self.ran = []
        self.delete_arrived = None
        self.lock = threading.Lock()

    def __call__(self, request):
        with self.lock:
            return self.answer(request)

    def answer(self, request):
        if request.request_line.startswith("DELETE "):
            self.delete_arrived = time.monotonic()
            return self.delete
        message = json.loads(request.body)
        if message.get("method") == "initialize":
            if self.initialize is not None:
                return self.initialize
            self.current = next(self.ids)
            return json_answer(initialize_result(), headers=[("Mcp-Session-Id", self.current)])
        if self.forget_after is not None and len(self.ran) == self.forget_after:
            self.current, self.forget_after = None, None
        session = request.header("Mcp-Session-Id")
        if session is None:
            return self.refusal
        if session != self.current:
            return self.lost
        if message.get("method") == "notifications/initialized":
            return self.initialized
        self.ran.append(message["params"]["arguments"]["k"])
        return self.faults.get(len(self.ran)) or json_answer(
            json.dumps({"jsonrpc": "2.0", "id": 1, "result": {"ran": len(self.ran)}}))


def summary(upstream):
    """Each request the upstream saw, as "VERB method session-id" ("-": no session id)."""
    lines = []
    for request in upstream.requests:
        verb = request.request_line.split()[0]
        method = json.loads(request.body).get("method") if request.body else None
        lines.append(" ".join(filter(None, [verb, method, request.header("Mcp-Session-Id") or "-"])))
    return lines


HANDSHAKE = ["POST tools/call -", "POST initialize -", f"POST notifications/initialized {IDS[0]}"]


class SessionTest(ProgramTest):
    def run_calls(self, script, count, args=(), **kwargs):
        with ScriptedUpstream(script) as upstream:
            result = forward(upstream.url(), *calls(count), args=args, **kwargs)
        self.assertEqual(0, result.status, result)
        for session_id in IDS:
            self.assertNotIn(session_id.encode(), result.stderr)
        return upstream, result

    def assert_output(self, result, stdout, stderr=b""):
        self.assertEqual((stdout, stderr), (result.stdout, result.stderr))


class HandshakeTest(SessionTest):
    def test_refused_call_is_sent_again_in_a_new_session(self):
        refusals = [
            ("SDK, not initialized", REFUSAL),
            ("SDK example, no valid session id", json_answer(
                error_body(-32000, "Bad Request: No valid session ID provided"), status=400)),
            ("404, session in plain text", Answer(status=404, body=b"Unknown SESSION",
                                                  content_type="text/plain")),
            ("422, expect initialize", json_answer('{"detail":"expect initialize request"}',
                                                   status=422)),
            ("400 event stream", Answer(status=400, content_type="text/event-stream", body=(
                "event: message\ndata: " + NOT_INITIALIZED + "\n\n").encode())),
            ("2xx error while initializing", json_answer(error_body(
                -32600, 'method "tools/call" is invalid during session initialization', 1))),
        ]
        for name, refusal in refusals:
            with self.subTest(name):
                script = StatefulScript(refusal=refusal)
                upstream, result = self.run_calls(script, 2)
                self.assert_output(result, ran_line(1, 1) + b"\n" + ran_line(2, 2) + b"\n")
                self.assertEqual(HANDSHAKE + [f"POST tools/call {IDS[0]}"] * 2
                                 + [f"DELETE {IDS[0]}"], summary(upstream))
                self.assertEqual(["1", "2"], script.ran)

    def test_requests_of_a_session_on_the_wire(self):
        script = StatefulScript(refusal=Answer(
            status=400, body=NOT_INITIALIZED.encode(), headers=[("Mcp-Session-Id", "throwaway")]))
        upstream, result = self.run_calls(script, 2)
        self.assert_output(result, ran_line(1, 1) + b"\n" + ran_line(2, 2) + b"\n")
        host = ("Host", f"127.0.0.1:{upstream.port}")
        post = [("Content-Type", "application/json"),
                ("Accept", "application/json, text/event-stream")]
        session = [("Mcp-Session-Id", IDS[0]), ("MCP-Protocol-Version", VERSION)]

        def length(body):
            return [("Content-Length", str(len(body)))]
        body, second = upstream.requests[0].body, upstream.requests[4].body
        self.assertEqual(b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":', body[:55])
        expected = [
            ("POST /mcp HTTP/1.1", [host, *post, *length(body)], body),
            ("POST /mcp HTTP/1.1", [host, *post, *length(INITIALIZE_UPSTREAM)], INITIALIZE_UPSTREAM),
            ("POST /mcp HTTP/1.1", [host, *post, *session, *length(INITIALIZED)], INITIALIZED),
            ("POST /mcp HTTP/1.1", [host, *post, *session, *length(body)], body),
            ("POST /mcp HTTP/1.1", [host, *post, *session, *length(second)], second),
            ("DELETE /mcp HTTP/1.1", [host, post[1], *session], b""),
        ]
        self.assertEqual(expected, [(r.request_line, r.headers, r.body) for r in upstream.requests])
        self.assertNotEqual(body, second)

    def test_verbose_lines(self):
        script = StatefulScript(forget_after=1)
        with ScriptedUpstream(script) as upstream:
            url = upstream.url()
            result = forward(url, *calls(2), args=["-v"])
        first, second = calls(2)
        self.assertEqual(0, result.status)
        self.assertEqual(ran_line(1, 1) + b"\n" + ran_line(2, 2) + b"\n", result.stdout)
        self.assertEqual("".join(line + "\n" for line in [
            "[INFO] Starting tarnwick",
            "[INFO] Transport mode: Http",
            f"[INFO] Target MCP server: {url}",
            "[INFO] Timeout: 30 seconds",
            f"[DEBUG] Received request: {first}",
            f"[INFO] Proxying tools/call request to {url}",
            "[INFO] Upstream requires a session; initializing",
            f"[INFO] Upstream session started (protocol {VERSION})",
            f"[DEBUG] Received request: {second}",
            f"[INFO] Proxying tools/call request to {url}",
            "[INFO] Upstream session lost; initializing again",
            f"[INFO] Upstream session started (protocol {VERSION})",
            "[INFO] Ending upstream session",
        ]).encode(), result.stderr)

    def test_lost_session_is_started_again_once(self):
        losses = [
            ("404 session not found", json_answer(error_body(-32001, "Session not found"),
                                                  status=404)),
            ("404 without a body", Answer(status=404, content_type=None)),
            ("400 with a session message", json_answer(
                error_body(-32000, "Bad Request: No valid session ID provided"), status=400)),
        ]
        for name, lost in losses:
            with self.subTest(name):
                script = StatefulScript(lost=lost, forget_after=1)
                upstream, result = self.run_calls(script, 3)
                self.assert_output(result, b"".join(ran_line(n, n) + b"\n" for n in (1, 2, 3)))
                self.assertEqual(HANDSHAKE + [
                    f"POST tools/call {IDS[0]}", f"POST tools/call {IDS[0]}", "POST initialize -",
                    f"POST notifications/initialized {IDS[1]}", f"POST tools/call {IDS[1]}",
                    f"POST tools/call {IDS[1]}", f"DELETE {IDS[1]}"], summary(upstream))
                self.assertEqual(["1", "2", "3"], script.ran)

    def test_second_refusal_reaches_the_client(self):
        script = StatefulScript(faults={1: REFUSAL})
        upstream, result = self.run_calls(script, 1)
        self.assert_output(result, *REFUSED)
        self.assertEqual(HANDSHAKE + [f"POST tools/call {IDS[0]}", f"DELETE {IDS[0]}"],
                         summary(upstream))

    def test_failed_handshake_gives_the_first_answer(self):
        with_id = [("Mcp-Session-Id", "sid-0")]
        cases = [
            ("initialize answered 500", json_answer(error_body(-32603, "no"), status=500), None),
            ("initialize answered an error", json_answer(error_body(-32602, "version")), None),
            ("initialize reset", Answer(drop="reset"), None),
            ("no session id", json_answer(initialize_result()), None),
            ("session id with a space", json_answer(initialize_result(),
                                                    headers=[("Mcp-Session-Id", "a b")]), None),
            ("session id of 1025 characters", json_answer(
                initialize_result(), headers=[("Mcp-Session-Id", "x" * 1025)]), None),
            ("two session ids", json_answer(initialize_result(), headers=with_id * 2), None),
            ("no protocol version", json_answer('{"jsonrpc":"2.0","id":1,"result":{}}',
                                                headers=with_id), None),
            ("notifications/initialized refused", None,
             json_answer(error_body(-32000, "Bad Request"), status=400)),
        ]
        for name, initialize, initialized in cases:
            with self.subTest(name):
                script = StatefulScript(initialize=initialize, initialized=initialized)
                upstream, result = self.run_calls(script, 1)
                self.assert_output(result, *REFUSED)
                self.assertEqual(HANDSHAKE if initialized else HANDSHAKE[:2], summary(upstream))
                self.assertEqual([], script.ran)

    def test_failed_handshake_is_told_in_verbose_mode(self):
        script = StatefulScript(initialize=json_answer(error_body(-32603, "no"), status=500))
        _, result = self.run_calls(script, 1, args=["-v"])
        lines = result.stderr.decode().splitlines()
        start = lines.index("[INFO] Upstream requires a session; initializing")
        self.assertEqual(
            ["[DEBUG] Upstream session handshake failed: initialize answered 500 Internal Server "
             "Error", "[!] MCP server returned error: 400 Bad Request"], lines[start + 1:start + 3])


class NoHandshakeTest(SessionTest):
    def test_other_refusals_go_to_the_client_as_today(self):
        cases = [
            ("400 without a cue", json_answer(error_body(-32600, "Invalid Request"), status=400),
             error_answer_line(1, -32600, "Invalid Request"), "400 Bad Request"),
            ("404 without a cue", Answer(status=404, body=b"no such page", content_type="text/plain"),
             error_line(1, "Failed to parse JSON response. Status: 404 Not Found, Body: no such page"),
             None),
            ("401 naming the session", json_answer(error_body(-32000, "session expired"), status=401,
                                                   headers=[("WWW-Authenticate", "Basic")]),
             error_answer_line(1, -32000, "session expired"), "401 Unauthorized"),
            ("403 naming the session", json_answer(error_body(-32000, "no session"), status=403),
             error_answer_line(1, -32000, "no session"), "403 Forbidden"),
            ("500 naming the session", json_answer(error_body(-32603, "session store"), status=500),
             error_answer_line(1, -32603, "session store"), "500 Internal Server Error"),
            ("2xx error naming the session", json_answer(error_body(-32600, "Invalid session")),
             error_answer_line(1, -32600, "Invalid session"), None),
            ("2xx error for another method", json_answer(error_body(
                -32600, 'method "tools/list" is invalid during session initialization')),
             error_answer_line(1, -32600,
                               'method "tools/list" is invalid during session initialization'),
             None),
            ("revision error -32021", json_answer(error_body(-32021, "session required"), status=400),
             error_answer_line(1, -32021, "session required"), "400 Bad Request"),
        ]
        for name, refusal, line, status in cases:
            with self.subTest(name):
                script = StatefulScript(refusal=refusal)
                upstream, result = self.run_calls(script, 1)
                body = refusal.body.decode()
                self.assert_output(result, line + b"\n",
                                   status_lines(status, body) if status else b"")
                self.assertEqual(["POST tools/call -"], summary(upstream))

    def test_stateless_upstream_sees_one_post_per_call_and_nothing_else(self):
        answers = iter([json_answer('{"jsonrpc":"2.0","id":1,"result":{"n":1}}'),
                        json_answer(error_body(-32600, "Invalid Request"), status=400),
                        Answer(status=404, body=b"", content_type=None),
                        json_answer('{"jsonrpc":"2.0","id":1,"result":{"n":4}}')])
        with ScriptedUpstream(lambda request: next(answers)) as upstream:
            result = forward(upstream.url(), *calls(4), args=["-v"])
        self.assertEqual(0, result.status)
        self.assertEqual(result_line(1, {"n": 1}) + b"\n"
                         + error_answer_line(2, -32600, "Invalid Request") + b"\n"
                         + error_line(3, "Empty response body from MCP server") + b"\n"
                         + result_line(4, {"n": 4}) + b"\n", result.stdout)
        self.assertNotIn(b"session", result.stderr.lower())
        self.assertEqual(["POST tools/call -"] * 4, summary(upstream))
        for request in upstream.requests:
            self.assertEqual(["Host", "Content-Type", "Accept", "Content-Length"],
                             [name for name, _ in request.headers])


class InSessionFaultTest(SessionTest):
    def test_nothing_is_sent_again_after_a_failure_inside_a_session(self):
        result_body = '{"jsonrpc":"2.0","id":1,"result":{}}'
        cases = [
            ("reset", Answer(drop="reset"), error_line(2, "Failed to send request to MCP server"),
             b""),
            ("timeout", json_answer(result_body, head_delay=4),
             error_line(2, "Failed to send request to MCP server"), b""),
            ("500", json_answer(error_body(-32603, "boom"), status=500),
             error_answer_line(2, -32603, "boom"),
             status_lines("500 Internal Server Error", error_body(-32603, "boom"))),
            ("event stream without a response", Answer(body=b"event: message\n\n",
                                                       content_type="text/event-stream"),
             error_line(2, "No data found in SSE response"), b""),
            ("404 method not found", json_answer(error_body(-32601, "Method not found"), status=404),
             error_answer_line(2, -32601, "Method not found"),
             status_lines("404 Not Found", error_body(-32601, "Method not found"))),
        ]
        for name, fault, line, stderr in cases:
            with self.subTest(name):
                script = StatefulScript(faults={2: fault})
                upstream, result = self.run_calls(script, 3, args=["-t", "2"])
                self.assert_output(result, ran_line(1, 1) + b"\n" + line + b"\n"
                                   + ran_line(3, 3) + b"\n", stderr)
                self.assertEqual(HANDSHAKE + [f"POST tools/call {IDS[0]}"] * 3
                                 + [f"DELETE {IDS[0]}"], summary(upstream))
                self.assertEqual(["1", "2", "3"], script.ran)

    def test_session_end_is_bounded_by_one_second(self):
        script = StatefulScript(delete=Answer(status=200, head_delay=10))
        with ScriptedUpstream(script) as upstream:
            result = forward(upstream.url(), *calls(1))
            ended = time.monotonic()
        self.assertEqual((ran_line(1, 1) + b"\n", b"", 0),
                         (result.stdout, result.stderr, result.status))
        self.assertEqual(f"DELETE {IDS[0]}", summary(upstream)[-1])
        self.assertLess(ended - script.delete_arrived, 3)

    def test_session_headers_stay_with_the_origin(self):
        with ScriptedUpstream(json_answer('{"jsonrpc":"2.0","id":1,"result":{}}')) as other:
            # The second call is redirected at the origin (and runs again there), the third
            # to another origin.
            script = StatefulScript(faults={
                2: Answer(status=307, headers=[("Location", "/mcp/same")]),
                4: Answer(status=307, headers=[("Location", other.url("/other"))]),
            })
            upstream, result = self.run_calls(script, 3)
        self.assertEqual(ran_line(1, 1) + b"\n" + ran_line(2, 3) + b"\n"
                         + result_line(3, {}) + b"\n", result.stdout)
        same_origin = [r for r in upstream.requests if r.path == "/mcp/same"]
        self.assertEqual([IDS[0]], [r.header("Mcp-Session-Id") for r in same_origin])
        self.assertEqual([VERSION], [r.header("MCP-Protocol-Version") for r in same_origin])
        moved = other.requests[0]
        self.assertEqual("POST /other HTTP/1.1", moved.request_line)
        self.assertEqual(["host", "content-type", "accept", "content-length"],
                         moved.header_names())


if __name__ == "__main__":
    unittest.main()
