"""Upstreams of the 2026-07-28 revision over a child's pipes and a local socket: one refused
request, then the modern form only; the answers that are no such refusal, as today. The built
program against scripted servers that answer each request with the next scripted answer."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

from harness import ProgramTest, error_line, fixture, needs_child, posix_only, run

META = {"io.modelcontextprotocol/clientCapabilities": {},
        "io.modelcontextprotocol/clientInfo": {"name": "tarnwick", "version": "1.0.0"},
        "io.modelcontextprotocol/protocolVersion": "2026-07-28"}
SWITCH_LINE = b"[INFO] Upstream speaks MCP 2026-07-28 only; sending per-request metadata\n"
CALL = '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"echo","arguments":{"k":"v"}}}'
LEGACY = b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{"k":"v"},"name":"echo"}}'
MODERN = (b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"_meta":'
          + json.dumps(META, separators=(",", ":")).encode() + b',"arguments":{"k":"v"},"name":"echo"}}')


def error(code, message, data=None):
    body = {"code": code, "message": message}
    if data is not None:
        body["data"] = data
    return json.dumps({"jsonrpc": "2.0", "id": 1, "error": body}, separators=(",", ":"))


def result(value):
    return json.dumps({"jsonrpc": "2.0", "id": 1, "result": value}, separators=(",", ":"))


def answer_line(request_id, answer):
    """What the client gets for an upstream answer: its result, or its error unchanged (object
    keys in order, as the program writes them)."""
    message = json.loads(answer)
    member = "result" if "result" in message else "error"
    return ('{"jsonrpc":"2.0","id":%d,"%s":%s}' % (request_id, member, json.dumps(
        message[member], separators=(",", ":"), sort_keys=True))).encode()


UNSUPPORTED = error(-32022, "Unsupported protocol version: the request did not name a protocol "
                    "version", {"supported": ["2026-07-28"]})
DONE = result({"content": [], "resultType": "complete"})


class LineEraTest(ProgramTest):
    """Each case runs once through a child and once through a socket."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="tarnwick-era-")
        self.addCleanup(shutil.rmtree, self.directory, True)

    def exchange(self, transport, answers, lines, args=()):
        """Runs the program with `lines` against a server giving `answers` in turn; gives the
        result and the request lines the server read."""
        answers_path = os.path.join(self.directory, f"{transport}.answers")
        log = os.path.join(self.directory, f"{transport}.log")
        for path in (answers_path, log):
            if os.path.exists(path):
                os.remove(path)
        with open(answers_path, "w") as out:
            out.write("\n---\n".join(answers))
        stdin = "".join(line + "\n" for line in lines)
        if transport == "child":
            result_ = run(["-c", fixture("line_era_server.py"), "-a", f"{answers_path} {log}",
                           *args], stdin=stdin)
            seen = open(log, "rb").read().splitlines() if os.path.exists(log) else []
            return result_, seen
        socket_path = os.path.join(self.directory, "mcp.sock")
        server = subprocess.Popen([sys.executable, fixture("pipe_server.py"), socket_path, "lines",
                                   log, answers_path], stdout=subprocess.PIPE)
        try:
            self.assertEqual(b"ready\n", server.stdout.readline())
            result_ = run(["-p", socket_path, *args], stdin=stdin)
        finally:
            server.kill()
            server.wait()
            server.stdout.close()
            os.remove(socket_path)
        with open(log) as log_file:
            seen = [json.loads(line)["request"].rstrip("\n").encode() for line in log_file]
        return result_, seen

    def for_each_transport(self, check):
        for transport in ("child", "socket"):
            with self.subTest(transport):
                check(transport)

    @needs_child
    @posix_only("the scripted servers are Linux programs")
    def test_one_refused_request_then_the_modern_form_only(self):
        signals = [
            ("-32022 naming the revision", UNSUPPORTED),
            ("-32022 without data", error(-32022, "Unsupported protocol version")),
            ("-32020", error(-32020, "Missing required header")),
        ]
        for name, refusal in signals:
            def check(transport):
                result_, seen = self.exchange(transport, [refusal, DONE], [CALL % 4, CALL % 5])
                self.assertEqual((answer_line(4, DONE) + b"\n" + answer_line(5, DONE) + b"\n", b"", 0),
                                 (result_.stdout, result_.stderr, result_.status))
                self.assertEqual([LEGACY, MODERN, MODERN], seen)
            with self.subTest(name):
                self.for_each_transport(check)

    @needs_child
    @posix_only("the scripted servers are Linux programs")
    def test_non_signals_are_handled_as_today(self):
        # (-32602 "Invalid request parameters" asks a socket server's connection for the
        # handshake: test_lifecycle.)
        cases = [
            error(-32602, "Invalid params"),
            error(-32021, "Missing required client capability"),
            error(-32022, "Unsupported protocol version", {"supported": ["2025-06-18"]}),
            error(-32022, "Unsupported protocol version", {"supported": "2026-07-28"}),
            error(-32601, "Method not found"),
            result({"code": -32022}),
        ]
        for answer in cases:
            def check(transport):
                result_, seen = self.exchange(transport, [answer], [CALL % 2, CALL % 3])
                line = answer_line(2, answer) + b"\n"
                self.assertEqual((line + line.replace(b'"id":2', b'"id":3'), b"", 0),
                                 (result_.stdout, result_.stderr, result_.status))
                self.assertEqual([LEGACY, LEGACY], seen)
            with self.subTest(answer):
                self.for_each_transport(check)

    @needs_child
    @posix_only("the scripted servers are Linux programs")
    def test_a_failing_resend_is_answered_as_today(self):
        cases = [
            ("refused again", UNSUPPORTED, answer_line(1, UNSUPPORTED)),
            ("not JSON", "{not json", error_line(1, "Failed to parse JSON response: {not json")),
        ]
        for name, second, line in cases:
            def check(transport):
                result_, seen = self.exchange(transport, [UNSUPPORTED, second], [CALL % 1])
                self.assertEqual((line + b"\n", 0), (result_.stdout, result_.status))
                self.assertEqual([LEGACY, MODERN], seen)
            with self.subTest(name):
                self.for_each_transport(check)

    @needs_child
    @posix_only("the scripted servers are Linux programs")
    def test_client_metadata_is_kept(self):
        request = ('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo",'
                   '"_meta":{"progressToken":3,"io.modelcontextprotocol/clientInfo":{"name":"x"}}}}')

        def check(transport):
            _, seen = self.exchange(transport, [UNSUPPORTED, DONE], [request])
            metas = [json.loads(line)["params"]["_meta"] for line in seen]
            self.assertEqual([{"progressToken": 3, "io.modelcontextprotocol/clientInfo": {"name": "x"}},
                              {**META, "progressToken": 3}], metas)
        self.for_each_transport(check)

    @needs_child
    @posix_only("the scripted servers are Linux programs")
    def test_input_required_fails_the_request(self):
        asking = result({"resultType": "input_required", "inputRequests": {"a": {}}})

        def check(transport):
            result_, _ = self.exchange(transport, [UNSUPPORTED, asking], [CALL % 6])
            self.assertEqual(error_line(6, "MCP server asked for client input, which is not relayed")
                             + b"\n", result_.stdout)
        self.for_each_transport(check)

    @needs_child
    @posix_only("the scripted servers are Linux programs")
    def test_the_switch_is_told_once_in_verbose_mode(self):
        def check(transport):
            result_, seen = self.exchange(transport, [UNSUPPORTED, DONE], [CALL % 1, CALL % 2],
                                          args=["-v"])
            self.assertEqual(1, result_.stderr.count(SWITCH_LINE), result_.stderr)
            self.assertEqual([LEGACY, MODERN, MODERN], seen)
        self.for_each_transport(check)
