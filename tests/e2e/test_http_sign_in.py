"""The sign-in options end to end against scripted upstreams: --auth off, --auth login and
--auth logout (their lines, exit statuses, what goes on the wire and what is made on disk).
The whole sign-in against a real authorization server is in the interop tests."""

import os
import sys
import tempfile
import unittest

import harness
from harness import FIXTURES, INITIALIZE, LIST, ProgramTest, error_line
from test_http import DIRECT, forward, status_lines

sys.path.insert(0, FIXTURES)
from http_upstream import Answer, ScriptedUpstream, json_answer  # noqa: E402

# The probe of --auth login: the initialize body of the handshake.
PROBE = (b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},'
         b'"clientInfo":{"name":"tarnwick","version":"1.0.0"},"protocolVersion":"2025-03-26"}}')
UNAUTHORIZED = '{"detail":"Unauthorized"}'
INITIALIZED = ('{"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-03-26",'
               '"capabilities":{},"serverInfo":{"name":"s","version":"1"}}}')
LOOK_UPS = ["GET /.well-known/oauth-protected-resource/mcp HTTP/1.1",
            "GET /.well-known/oauth-protected-resource HTTP/1.1",
            "GET /.well-known/oauth-authorization-server HTTP/1.1",
            "GET /.well-known/openid-configuration HTTP/1.1"]


def act(url, mode, state, args=(), stdin=INITIALIZE + "\n"):
    """--auth `mode` against `url` with the store under `state`; standard input holds a request
    that must not be read."""
    return harness.run(["-u", url, "--auth", mode, *args], stdin=stdin,
                       env=harness.merged_env(DIRECT, {"XDG_STATE_HOME": state}))


class AuthOffTest(ProgramTest):
    def test_off_answers_a_challenge_as_without_sign_in(self):
        # A Bearer challenge, which would start a sign-in: with --auth off, or with credentials
        # of the user's own in the url, nothing is looked up and nothing is made.
        challenge = [("WWW-Authenticate", 'Bearer resource_metadata="http://127.0.0.1:1/x"')]
        cases = [(["--auth", "off"], "", None),
                 (["--auth", "off", "--client-id", "given"], "", None),
                 ([], "user:pw@", "Basic dXNlcjpwdw=="),
                 (["--auth", "auto"], "user@", "Basic dXNlcjo=")]
        for args, userinfo, authorization in cases:
            with self.subTest(args=args, userinfo=userinfo), \
                    tempfile.TemporaryDirectory() as state:
                with ScriptedUpstream(json_answer(UNAUTHORIZED, status=401,
                                                  headers=challenge)) as upstream:
                    result = forward(upstream.url(userinfo=userinfo), LIST % 5, args=args,
                                     env={"XDG_STATE_HOME": state})
                self.assertEqual([], os.listdir(state))
                self.assertEqual(
                    (error_line(5, "MCP server returned error: 401 Unauthorized") + b"\n",
                     status_lines("401 Unauthorized", UNAUTHORIZED), 0),
                    (result.stdout, result.stderr, result.status))
                self.assertEqual([("POST /mcp HTTP/1.1", authorization)],
                                 [(r.request_line, r.header("Authorization"))
                                  for r in upstream.requests])

    def test_auto_is_the_default(self):
        with tempfile.TemporaryDirectory() as state:
            with ScriptedUpstream(json_answer(UNAUTHORIZED, status=401)) as upstream:
                result = forward(upstream.url(), LIST % 5, args=["--auth", "auto"],
                                 env={"XDG_STATE_HOME": state})
        self.assertEqual(0, result.status)
        self.assertEqual(["POST /mcp HTTP/1.1", *LOOK_UPS],
                         [r.request_line for r in upstream.requests])


class LoginTest(ProgramTest):
    def test_a_server_that_asks_for_nothing(self):
        with tempfile.TemporaryDirectory() as state:
            with ScriptedUpstream(json_answer(INITIALIZED)) as upstream:
                result = act(upstream.url(), "login", state)
            self.assertEqual([], os.listdir(state))
        self.assertEqual((b"", f"No sign-in needed for {upstream.url()}\n".encode(), 0),
                         (result.stdout, result.stderr, result.status))
        self.assertEqual([("POST /mcp HTTP/1.1", PROBE)],
                         [(r.request_line, r.body) for r in upstream.requests])

    def test_failures_end_with_an_error_and_status_1(self):
        origin_metadata = "[!] Sign-in not possible: no authorization server metadata at {}/\n"
        cases = [
            # Not a challenge: the status is the error.
            (json_answer('{"error":"boom"}', status=500), [],
             lambda url, origin: "Error: MCP server returned error: 500 Internal Server Error\n",
             ["POST /mcp HTTP/1.1"]),
            # A challenge, but no sign-in to be found.
            (json_answer(UNAUTHORIZED, status=401), [],
             lambda url, origin: origin_metadata.format(origin)
             + "Error: MCP server returned error: 401 Unauthorized\n",
             ["POST /mcp HTTP/1.1", *LOOK_UPS]),
            # The user's own Authorization header: OAuth is off, the 401 is the answer.
            (json_answer(UNAUTHORIZED, status=401), ["-H", "Authorization: Bearer mine"],
             lambda url, origin: "Error: MCP server returned error: 401 Unauthorized\n",
             ["POST /mcp HTTP/1.1"]),
        ]
        for answer, args, stderr, lines in cases:
            with self.subTest(args=args, status=answer.status):
                with tempfile.TemporaryDirectory() as state:
                    with ScriptedUpstream(answer) as upstream:
                        result = act(upstream.url(), "login", state, args)
                    self.assertEqual([], os.listdir(state))
                origin = f"http://127.0.0.1:{upstream.port}"
                self.assertEqual((b"", stderr(upstream.url(), origin).encode(), 1),
                                 (result.stdout, result.stderr, result.status))
                self.assertEqual(lines, [r.request_line for r in upstream.requests])

    def test_an_unreachable_server(self):
        with tempfile.TemporaryDirectory() as state:
            with ScriptedUpstream() as upstream:
                url = upstream.url()
            result = act(url, "login", state)
        self.assertEqual((b"", 1), (result.stdout, result.status))
        self.assertTrue(result.stderr.startswith(
            b"Error: Failed to send request to MCP server\n\nCaused by:\n    "), result.stderr)

    def test_the_other_transports_ignore_it(self):
        # As with -t: the named pipe run goes on as without the option.
        result = harness.run(["-p", "tarnwick-no-such-pipe", "--auth", "login"])
        self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))


class LogoutTest(ProgramTest):
    def test_nothing_is_sent_and_nothing_made(self):
        with tempfile.TemporaryDirectory() as state:
            with ScriptedUpstream(json_answer(INITIALIZED)) as upstream:
                for args in ([], ["--client-id", "given"], ["-H", "X-Api-Key: k"]):
                    with self.subTest(args=args):
                        result = act(upstream.url(), "logout", state, args)
                        self.assertEqual(
                            (b"", f"Signed out of {upstream.url()}\n".encode(), 0),
                            (result.stdout, result.stderr, result.status))
            self.assertEqual([], os.listdir(state))
        self.assertEqual([], upstream.requests)

    def test_the_url_is_shown_without_its_password(self):
        with tempfile.TemporaryDirectory() as state:
            result = act("http://user:s3cr3t@127.0.0.1:1/mcp", "logout", state)
        self.assertEqual((b"", 0), (result.stdout, result.status))
        self.assertNotIn(b"s3cr3t", result.stderr)
        self.assertTrue(result.stderr.startswith(b"Signed out of http://user:"), result.stderr)


if __name__ == "__main__":
    unittest.main()
