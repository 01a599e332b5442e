"""The user's headers (-H/--header) end to end: on the wire of every request to the url's
origin, read from the environment, never across a redirect to another origin, never logged."""

import http.server
import json
import os
import sys
import tempfile
import threading
import unittest

import test_cancel

import harness
from harness import CALL, FIXTURES, LIST, ProgramTest, error_line, result_line
from test_http import ANSWER, forward, status_lines
from test_http_era import MODERN, ModernScript, call, methods
from test_http_session import HANDSHAKE, IDS, VERSION, StatefulScript, calls, ran_line, summary

sys.path.insert(0, FIXTURES)
from http_upstream import Answer, ScriptedUpstream, json_answer  # noqa: E402

TOKEN = "tok-5f1e2d9c"
KEY = "key-0a7b3c"
# The options of a run with a key, a token from the environment and an empty header.
HEADERS = ["-H", "X-Api-Key: " + KEY, "--header", "Authorization: Bearer ${TARNWICK_TOKEN}",
           "-H", "X-Empty:"]
ENV = {"TARNWICK_TOKEN": TOKEN}
SENT = [("X-Api-Key", KEY), ("Authorization", "Bearer " + TOKEN), ("X-Empty", "")]
POST = [("Content-Type", "application/json"), ("Accept", "application/json, text/event-stream")]


def host(upstream):
    return ("Host", f"127.0.0.1:{upstream.port}")


def length(body):
    return [("Content-Length", str(len(body)))]


def wire(upstream):
    return [(r.request_line, r.headers, r.body) for r in upstream.requests]


class HeadersTest(ProgramTest):
    def run_with(self, script, *lines, args=(), path="/mcp"):
        with ScriptedUpstream(script) as upstream:
            result = forward(upstream.url(path), *lines, args=[*HEADERS, *args], env=ENV)
        self.assertEqual(0, result.status, result)
        self.assertNotIn(TOKEN.encode(), result.stderr)
        self.assertNotIn(KEY.encode(), result.stderr)
        return upstream, result


class OnTheWireTest(HeadersTest):
    def test_every_post_carries_them_after_its_own(self):
        upstream, result = self.run_with(json_answer(ANSWER), CALL % 1, LIST % 2)
        self.assertEqual((result_line(1, {"tools": []}) + b"\n"
                          + result_line(2, {"tools": []}) + b"\n", b""),
                         (result.stdout, result.stderr))
        first, second = (r.body for r in upstream.requests)
        self.assertEqual([
            ("POST /mcp HTTP/1.1", [host(upstream), *POST, *SENT, *length(first)], first),
            ("POST /mcp HTTP/1.1", [host(upstream), *POST, *SENT, *length(second)], second),
        ], wire(upstream))

    def test_every_request_of_a_session_carries_them_after_the_session_headers(self):
        script = StatefulScript()
        upstream, result = self.run_with(script, *calls(2))
        self.assertEqual(ran_line(1, 1) + b"\n" + ran_line(2, 2) + b"\n", result.stdout)
        self.assertEqual(HANDSHAKE + [f"POST tools/call {IDS[0]}"] * 2 + [f"DELETE {IDS[0]}"],
                         summary(upstream))
        session = [("Mcp-Session-Id", IDS[0]), ("MCP-Protocol-Version", VERSION)]
        bodies = [r.body for r in upstream.requests]
        self.assertEqual([
            ("POST /mcp HTTP/1.1", [host(upstream), *POST, *SENT, *length(bodies[0])], bodies[0]),
            ("POST /mcp HTTP/1.1", [host(upstream), *POST, *SENT, *length(bodies[1])], bodies[1]),
            *[("POST /mcp HTTP/1.1", [host(upstream), *POST, *session, *SENT, *length(body)], body)
              for body in bodies[2:5]],
            ("DELETE /mcp HTTP/1.1", [host(upstream), POST[1], *session, *SENT], b""),
        ], wire(upstream))

    def test_requests_of_the_2026_07_28_form_carry_them_after_the_metadata_headers(self):
        # A call before any list: refused for want of the metadata, sent in the modern form,
        # refused for its headers, a tools/list of our own, then the call once more.
        upstream, result = self.run_with(ModernScript(), call(1, "locate", {"region": "eu"}))
        self.assertEqual(b"", result.stderr)
        self.assertEqual(["tools/call legacy", "tools/call modern", "tools/list modern",
                          "tools/call modern"], methods(upstream))
        modern = [("MCP-Protocol-Version", MODERN), ("Mcp-Method", "tools/call"),
                  ("Mcp-Name", "locate")]
        own = [[], modern, [modern[0], ("Mcp-Method", "tools/list")],
               [*modern, ("Mcp-Param-Region", "eu")]]
        self.assertEqual(
            [[host(upstream), *POST, *headers, *SENT, *length(r.body)] for headers, r
             in zip(own, upstream.requests)],
            [r.headers for r in upstream.requests])

    def test_the_users_authorization_goes_as_is_over_the_urls_credentials(self):
        with ScriptedUpstream(json_answer(ANSWER)) as upstream:
            result = forward(upstream.url(userinfo="alice:s3cret@"), LIST % 1,
                             args=["-H", "authorization: Token abc"])
        self.assertEqual(0, result.status, result)
        self.assertEqual([("authorization", "Token abc")],
                         [(name, value) for name, value in upstream.requests[0].headers
                          if name.lower() == "authorization"])

    def test_values_are_sent_as_given(self):
        cases = [
            ("X-Name: caf\u00e9", "caf\u00e9".encode().decode("latin-1")),
            ("X-Spaces:  \t a  b", "a  b"),
            ("X-Colon: a: b", "a: b"),
            ("X-Dollars: $HOME ${1} ${TARNWICK_TOKEN", "$HOME ${1} ${TARNWICK_TOKEN"),
            ("X-Twice: ${TARNWICK_TOKEN}/${TARNWICK_TOKEN}", f"{TOKEN}/{TOKEN}"),
            ("X-Set-Empty: <${TARNWICK_EMPTY}>", "<>"),
        ]
        args = [arg for text, _ in cases for arg in ("-H", text)]
        with ScriptedUpstream(json_answer(ANSWER)) as upstream:
            result = forward(upstream.url(), LIST % 1, args=args,
                             env={**ENV, "TARNWICK_EMPTY": ""})
        self.assertEqual(0, result.status, result)
        names = [text.split(":")[0] for text, _ in cases]
        sent = [(name, value) for name, value in upstream.requests[0].headers if name in names]
        self.assertEqual([(name, value) for name, (_, value) in zip(names, cases)], sent)


class RedirectTest(HeadersTest):
    def test_they_stay_with_the_origin(self):
        with ScriptedUpstream(json_answer(ANSWER)) as other:
            def script(request):
                if request.path == "/mcp":
                    return Answer(status=307, headers=[("Location", "/same")])
                if request.path == "/same":
                    return Answer(status=307, headers=[("Location", other.url("/other"))])
                return json_answer(ANSWER)
            upstream, result = self.run_with(script, CALL % 1, CALL % 2)
        self.assertEqual(result_line(1, {"tools": []}) + b"\n"
                         + result_line(2, {"tools": []}) + b"\n", result.stdout)
        self.assertEqual(["/mcp", "/same"] * 2, [r.path for r in upstream.requests])
        for request in upstream.requests:
            self.assertEqual(SENT, request.headers[3:6])
        self.assertEqual(["/other", "/other"], [r.path for r in other.requests])
        for request in other.requests:
            self.assertEqual(["host", "content-type", "accept", "content-length"],
                             request.header_names())

    def test_back_at_the_origin_after_another_they_stay_away(self):
        # The rest of a chain that has left the origin goes without them.
        with ScriptedUpstream() as upstream:
            with ScriptedUpstream(Answer(status=307, headers=[("Location", upstream.url("/back"))])
                                  ) as other:
                upstream.script = lambda request: (
                    Answer(status=307, headers=[("Location", other.url("/away"))])
                    if request.path == "/mcp" else json_answer(ANSWER))
                result = forward(upstream.url(), LIST % 1, args=HEADERS, env=ENV)
        self.assertEqual(result_line(1, {"tools": []}) + b"\n", result.stdout)
        self.assertEqual(["/mcp", "/back"], [r.path for r in upstream.requests])
        self.assertEqual(SENT, upstream.requests[0].headers[3:6])
        self.assertEqual(["host", "content-type", "accept", "content-length"],
                         upstream.requests[1].header_names())


class SignInTest(HeadersTest):
    UNAUTHORIZED = '{"detail":"Unauthorized"}'

    def unauthorized_run(self, args):
        """A run against an upstream whose every address answers 401 without a challenge, with
        an empty token store."""
        with tempfile.TemporaryDirectory() as state:
            with ScriptedUpstream(json_answer(self.UNAUTHORIZED, status=401)) as upstream:
                result = forward(upstream.url(), LIST % 5, args=args,
                                 env={**ENV, "XDG_STATE_HOME": state})
            self.assertEqual([], os.listdir(state))
        self.assertEqual((error_line(5, "MCP server returned error: 401 Unauthorized") + b"\n", 0),
                         (result.stdout, result.status))
        return upstream, result

    def test_the_users_authorization_turns_the_sign_in_off(self):
        upstream, result = self.unauthorized_run(["-H", "Authorization: Bearer ${TARNWICK_TOKEN}"])
        self.assertEqual(status_lines("401 Unauthorized", self.UNAUTHORIZED), result.stderr)
        self.assertEqual([("POST /mcp HTTP/1.1", "Bearer " + TOKEN)],
                         [(r.request_line, r.header("Authorization")) for r in upstream.requests])

    def test_look_ups_at_the_origin_carry_them(self):
        upstream, _ = self.unauthorized_run(["-H", "X-Api-Key: " + KEY])
        self.assertEqual(["POST /mcp HTTP/1.1",
                          "GET /.well-known/oauth-protected-resource/mcp HTTP/1.1",
                          "GET /.well-known/oauth-protected-resource HTTP/1.1",
                          "GET /.well-known/oauth-authorization-server HTTP/1.1",
                          "GET /.well-known/openid-configuration HTTP/1.1"],
                         [r.request_line for r in upstream.requests])
        self.assertEqual([KEY] * 5, [r.header("X-Api-Key") for r in upstream.requests])


class CancellationTest(HeadersTest):
    def test_the_cancellation_told_to_a_session_carries_them(self):
        upstream = test_cancel.Upstream()
        handler = type("Handler", (test_cancel.HttpServer,), {"upstream": upstream,
                                                              "session": True})
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        url = "http://127.0.0.1:%d/mcp" % server.server_address[1]
        with harness.Session(["-u", url, *HEADERS], env=ENV) as session:
            session.send(test_cancel.call(5, "slow"))
            self.assertTrue(upstream.slow_started.wait(10))
            session.send(test_cancel.cancelled(5))
            self.assertEqual(test_cancel.answer(6, "fast"),
                             session.request(test_cancel.call(6, "fast")))
            result = session.close()
        self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))
        methods = [body.get("method") for _, body in upstream.bodies]
        self.assertIn("notifications/cancelled", methods)
        for method, headers in zip(methods, upstream.headers):
            with self.subTest(method):
                self.assertEqual(SENT, headers[-4:-1])

class LoggingTest(HeadersTest):
    def test_verbose_names_them_and_never_shows_a_value(self):
        upstream, result = self.run_with(json_answer(ANSWER), LIST % 1, args=["-v"])
        url = upstream.url()
        self.assertEqual("".join(line + "\n" for line in [
            "[INFO] Starting tarnwick",
            "[INFO] Transport mode: Http",
            f"[INFO] Target MCP server: {url}",
            "[INFO] Timeout: 30 seconds",
            "[INFO] Extra headers: X-Api-Key, Authorization, X-Empty",
            f"[DEBUG] Received request: {LIST % 1}",
            f"[INFO] Proxying tools/list request to {url}",
        ]).encode(), result.stderr)

    def test_failure_lines_show_no_value(self):
        refusal = json.dumps({"jsonrpc": "2.0", "id": 1,
                              "error": {"code": -32001, "message": "bad key"}})
        _, result = self.run_with(json_answer(refusal, status=401), LIST % 1, args=["-v"])
        self.assertIn(b"[!] MCP server returned error: 401 Unauthorized\n", result.stderr)

    def test_other_transports_send_and_name_none(self):
        result = harness.run(["-v", "-p", "tarnwick-no-such-pipe", *HEADERS], env=ENV)
        self.assertEqual(0, result.status, result)
        self.assertNotIn(b"Extra headers", result.stderr)


if __name__ == "__main__":
    unittest.main()
