"""The request loop: framing, dispatch, the initialize answer, diagnostics and upstream answers."""

import json
import socket
import subprocess
import sys
import time
import unittest

import harness
from harness import ProgramTest, Session, fixture, run

UPSTREAM = fixture("loop_upstream.py")
INITIALIZE_RESULT = (
    '{"capabilities":{"logging":{},"tools":{"listChanged":true}},'
    '"protocolVersion":"2024-11-05","serverInfo":{"name":"tarnwick","version":"1.0.0"}}')
NO_PIPE = ["-p", "/nonexistent/tarnwick-loop.sock"]


def request(id_, method, params=None):
    message = {"jsonrpc": "2.0", "id": id_, "method": method}
    if params is not None:
        message["params"] = params
    return json.dumps(message, separators=(",", ":"))


def initialize_response(id_text):
    return ('{"jsonrpc":"2.0","id":%s,"result":%s}\n' % (id_text, INITIALIZE_RESULT)).encode()


def not_found(id_text, method):
    return ('{"jsonrpc":"2.0","id":%s,"error":{"code":-32601,"message":"Method not found: %s"}}\n'
            % (id_text, method)).encode()


def closed_port():
    """A loopback port with nothing listening on it."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class InitializeTest(ProgramTest):
    def test_initialize_is_answered_with_the_fixed_result(self):
        stdin = "\n".join([
            '{"jsonrpc":"2.0","id":1,"method":"initialize"}',
            request(2, "initialize", {"protocolVersion": "2025-03-26", "capabilities": {},
                                      "clientInfo": {"name": "c", "version": "9"}}),
            '{"jsonrpc":"2.0","method":"initialize"}',
            '{"jsonrpc":"2.0","id":null,"method":"initialize","params":null}',
            '["2.0",-2147483648,"initialize",null]',
        ]) + "\n"
        result = run(NO_PIPE, stdin=stdin)
        self.assertEqual(
            (initialize_response("1") + initialize_response("2") + initialize_response("null")
             + initialize_response("null") + initialize_response("-2147483648"), b"", 0),
            (result.stdout, result.stderr, result.status))


class DispatchTest(ProgramTest):
    def test_methods_that_are_not_served(self):
        cases = [
            ('{"jsonrpc":"2.0","id":7,"method":"prompts/list"}', not_found("7", "prompts/list")),
            (request(8, "Initialize"), not_found("8", "Initialize")),
            (request(9, "tools/List"), not_found("9", "tools/List")),
            (request(10, "logging/setlevel", {"level": "debug"}), not_found("10", "logging/setlevel")),
            # Only a notification is left unanswered: these are requests.
            (request(12, "notifications/cancelled", {"requestId": 3}),
             not_found("12", "notifications/cancelled")),
            (request(0, "notifications/progress"), not_found("0", "notifications/progress")),
            ('{"jsonrpc":"2.0","method":"prompts/list"}', not_found("null", "prompts/list")),
            ('{"jsonrpc":"2.0","method":"notificationsX/y"}', not_found("null", "notificationsX/y")),
            ('{"jsonrpc":"2.0","method":"notifications"}', not_found("null", "notifications")),
            ('{"jsonrpc":"2.0","method":"Notifications/cancelled"}',
             not_found("null", "Notifications/cancelled")),
            ('{"jsonrpc":"1.0","id":2147483647,"method":"x"}', not_found("2147483647", "x")),
            (request(11, "caf\u00e9 \"q\"\\"), not_found("11", 'caf\u00e9 \\"q\\"\\\\')),
        ]
        for line, response in cases:
            with self.subTest(line=line):
                result = run(NO_PIPE, stdin=line + "\n")
                self.assertEqual((response, b"", 0), (result.stdout, result.stderr, result.status))

    def test_ping_and_logging_set_level_get_an_empty_result(self):
        empty = '{"jsonrpc":"2.0","id":%s,"result":{}}\n'
        cases = [
            (request(1, "ping"), empty % "1"),
            ('{"jsonrpc":"2.0","method":"ping"}', empty % "null"),
            (request(2, "ping", {"_meta": {"progressToken": 1}}), empty % "2"),
            (request(3, "logging/setLevel", {"level": "debug"}), empty % "3"),
            (request(4, "logging/setLevel"), empty % "4"),
            (request(5, "Ping"), not_found("5", "Ping").decode()),
        ]
        stdin = "".join(line + "\n" for line, _ in cases)
        expected = "".join(answer for _, answer in cases).encode()
        result = run(NO_PIPE, stdin=stdin)
        self.assertEqual((expected, b"", 0), (result.stdout, result.stderr, result.status))
        # Nothing goes upstream: the pipe names no server.
        result = run(["-v"] + NO_PIPE, stdin=stdin)
        self.assertEqual(expected, result.stdout)
        self.assertNotIn(b"Proxying", result.stderr)

    def test_initialized_notification_is_never_answered(self):
        stdin = "\n".join([
            '{"jsonrpc":"2.0","method":"notifications/initialized"}',
            '{"jsonrpc":"2.0","id":3,"method":"notifications/initialized"}',
            '{"jsonrpc":"2.0","id":4,"method":"prompts/list"}',
        ]) + "\n"
        result = run(NO_PIPE, stdin=stdin)
        self.assertEqual((not_found("4", "prompts/list"), b"", 0),
                         (result.stdout, result.stderr, result.status))

    def test_other_notifications_get_no_answer(self):
        notifications = [  # (line, method)
            ('{"jsonrpc":"2.0","method":"notifications/cancelled",'
             '"params":{"requestId":4,"reason":"AbortError: This operation was aborted"}}',
             "notifications/cancelled"),
            ('{"jsonrpc":"2.0","method":"notifications/progress",'
             '"params":{"progressToken":1,"progress":0.5,"total":1}}', "notifications/progress"),
            ('{"jsonrpc":"2.0","method":"notifications/roots/list_changed"}',
             "notifications/roots/list_changed"),
            ('{"jsonrpc":"2.0","id":null,"method":"notifications/cancelled","params":{"requestId":5}}',
             "notifications/cancelled"),
            ('["2.0",null,"notifications/message",null]', "notifications/message"),
            ('{"jsonrpc":"2.0","method":"notifications/"}', "notifications/"),
        ]
        # Each notification is followed by a request, which must still be answered.
        lines = []
        for i, (line, _) in enumerate(notifications):
            lines += [line, request(i, "prompts/list")]
        stdin = "\n".join(lines) + "\n"
        answers = b"".join(not_found(str(i), "prompts/list") for i in range(len(notifications)))

        result = run(NO_PIPE, stdin=stdin)
        self.assertEqual((answers, b"", 0), (result.stdout, result.stderr, result.status))

        result = run(["-v"] + NO_PIPE, stdin=stdin)
        self.assertEqual((answers, 0), (result.stdout, result.status))
        log = "".join(
            "[DEBUG] Received request: %s\n[DEBUG] Ignoring notification: %s\n"
            "[DEBUG] Received request: %s\n[WARN] Unknown method: prompts/list\n"
            % (line, method, request(i, "prompts/list")) for i, (line, method) in enumerate(notifications))
        self.assertTrue(result.stderr.endswith(log.encode()), result.stderr)

    def test_responses_leave_in_request_order(self):
        lines = [request(i, "initialize" if i % 2 else "prompts/list") for i in range(1000)]
        result = run(NO_PIPE, stdin="\n".join(lines))
        expected = b"".join(initialize_response(str(i)) if i % 2 else not_found(str(i), "prompts/list")
                            for i in range(1000))
        self.assertEqual((expected, 0), (result.stdout, result.status))


class ParseFailureTest(ProgramTest):
    def test_unreadable_requests_get_no_response_and_one_line_on_stderr(self):
        cases = [
            ('{"jsonrpc":"2.0","id":"1","method":"tools/list"}',
             'invalid type: string "1", expected i32 at line 1 column 25'),
            ('{"jsonrpc":"2.0","id":1.0,"method":"m"}',
             "invalid type: floating point `1.0`, expected i32 at line 1 column 25"),
            ('{"jsonrpc":"2.0","method":"m"} x', "trailing characters at line 1 column 32"),
            ('\ufeff{"jsonrpc":"2.0","id":1,"method":"initialize"}',
             "expected value at line 1 column 1"),
            ('{"id":1,"method":"m"}', "missing field `jsonrpc` at line 1 column 21"),
            ('["2.0",1]',
             "invalid length 2, expected struct JsonRpcRequest with 4 elements at line 1 column 9"),
        ]
        for line, error in cases:
            for verbose in ([], ["-v"]):
                with self.subTest(line=line, verbose=verbose):
                    result = run(verbose + NO_PIPE, stdin=line + "\n" + request(1, "initialize"))
                    expected_err = ("[!] Failed to parse JSON-RPC request: %s\n" % error).encode()
                    if verbose:
                        expected_err = (
                            b"[DEBUG] Received request: " + line.encode() + b"\n" + expected_err)
                        self.assertTrue(result.stderr.endswith(
                            b"[INFO] Handling initialize request\n"), result.stderr)
                        self.assertIn(expected_err, result.stderr)
                    else:
                        self.assertEqual(expected_err, result.stderr)
                    self.assertEqual((initialize_response("1"), 0), (result.stdout, result.status))


class DroppedMemberTest(ProgramTest):
    # Well-formed JSON that no value the program keeps could hold.
    VALUES = [
        "1e400",
        "-1e-400",
        "-1e400",
        "1" * 400,
        "-" + "9" * 400 + ".5E+3",
        '"\\ud800"',
        '"\\udfff"',
        '"x\\ud800\\u0041"',
        '{"\\udbff":[1e400,"\\udbff\\udbff"]}',
    ]

    def test_values_under_unknown_keys_are_checked_for_form_only(self):
        lines = ['{"jsonrpc":"2.0","id":%d,"method":"initialize","x":%s,"x":0}' % (i, value)
                 for i, value in enumerate(self.VALUES)]
        result = run(NO_PIPE, stdin="\n".join(lines) + "\n")
        self.assertEqual(
            (b"".join(initialize_response(str(i)) for i in range(len(self.VALUES))), b"", 0),
            (result.stdout, result.stderr, result.status))

    def test_the_same_values_as_params_still_fail(self):
        # The value starts at column 56; each fault is where reading stopped.
        prefix = '{"jsonrpc":"2.0","id":1,"method":"initialize","params":'
        outcomes = [
            "number out of range at line 1 column 60",
            None,  # -0.0
            "number out of range at line 1 column 61",
            "number out of range at line 1 column 455",
            "number out of range at line 1 column 461",
            "unexpected end of hex escape at line 1 column 63",
            "invalid unicode code point at line 1 column 62",
            "lone leading surrogate in hex escape at line 1 column 69",
            "unexpected end of hex escape at line 1 column 64",
        ]
        for value, fault in zip(self.VALUES, outcomes, strict=True):
            with self.subTest(value=value[:20]):
                result = run(NO_PIPE, stdin=prefix + value + "}\n")
                if fault is None:
                    self.assertEqual((initialize_response("1"), b"", 0),
                                     (result.stdout, result.stderr, result.status))
                else:
                    self.assertEqual(
                        (b"", ("[!] Failed to parse JSON-RPC request: %s\n" % fault).encode(), 0),
                        (result.stdout, result.stderr, result.status))

    def test_grammar_faults_under_unknown_keys_are_reported(self):
        cases = [
            ('{"jsonrpc":"2.0","id":1,"method":"initialize","x":01}',
             "invalid number at line 1 column 52"),
            ('{"jsonrpc":"2.0","id":1,"method":"initialize","x":1e400.}',
             "expected `,` or `}` at line 1 column 56"),
            ('{"jsonrpc":"2.0","id":1,"method":"initialize","x":"\\ud80x"}',
             "invalid escape at line 1 column 57"),
            ('{"jsonrpc":"2.0","id":1,"method":"initialize","x":"\\q"}',
             "invalid escape at line 1 column 53"),
            ('{"jsonrpc":"2.0","id":1,"method":"initialize","x":"\t"}',
             "control character (\\u0000-\\u001F) found while parsing a string"
             " at line 1 column 52"),
            ('{"jsonrpc":"2.0","id":1,"method":"initialize","x":[1e400,]}',
             "trailing comma at line 1 column 58"),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                result = run(NO_PIPE, stdin=line + "\n")
                self.assertEqual(
                    (b"", ("[!] Failed to parse JSON-RPC request: %s\n" % error).encode(), 0),
                    (result.stdout, result.stderr, result.status))


class FramingTest(ProgramTest):
    def test_line_endings_and_white_space(self):
        unserved = b'{"jsonrpc":"2.0","id":1,"method":"prompts/list"}'
        cases = [
            ("crlf", unserved + b"\r\n" + unserved + b"\r\n", not_found("1", "prompts/list") * 2),
            ("no final line feed", unserved + b"\n" + unserved, not_found("1", "prompts/list") * 2),
            ("no line feed at all", unserved, not_found("1", "prompts/list")),
            ("white space around",
             " \t\xe3\x80\x80\xc2\xa0".encode("latin-1") + unserved + b"\xe2\x80\xa8 \x0b\x0c\r\n",
             not_found("1", "prompts/list")),
            ("bare carriage returns inside", unserved + b"\r\r\n", not_found("1", "prompts/list")),
        ]
        for name, stdin, stdout in cases:
            with self.subTest(name):
                result = run(NO_PIPE, stdin=stdin)
                self.assertEqual((stdout, b"", 0), (result.stdout, result.stderr, result.status))

    def test_blank_lines_produce_nothing_even_when_verbose(self):
        stdin = (b"\n \n\t\t\r\n\r\n\r\x0b\x0c\n\xc2\x85\n\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a"
                 b"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80\n   ")
        result = run(["-v"] + NO_PIPE, stdin=stdin)
        self.assertEqual(0, result.status)
        self.assertEqual(b"", result.stdout)
        self.assertNotIn(b"[DEBUG]", result.stderr)
        self.assertNotIn(b"[!]", result.stderr)

    def test_the_debug_line_shows_the_trimmed_request(self):
        line = '{"jsonrpc":"2.0","id":1,"method":"prompts/list"}'
        result = run(["-v"] + NO_PIPE, stdin="\u3000 " + line + " \r\n")
        self.assertIn(("[DEBUG] Received request: %s\n[WARN] Unknown method: prompts/list\n" % line).encode(),
                      result.stderr)

    def test_empty_standard_input(self):
        for stdin in (b"", b"\n"):
            with self.subTest(stdin=stdin):
                result = run(NO_PIPE, stdin=stdin)
                self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))

    def test_a_five_megabyte_line(self):
        method = "m" * (5 * 1024 * 1024)
        started = time.monotonic()
        result = run(NO_PIPE, stdin=request(1, method) + "\n" + request(2, "prompts/list"))
        self.assertEqual((not_found("1", method) + not_found("2", "prompts/list"), b"", 0),
                         (result.stdout, result.stderr, result.status))
        self.assertLess(time.monotonic() - started, 10)

    def test_invalid_utf8_ends_the_run_after_earlier_answers(self):
        for bad in (b"\xff", b"\xed\xa0\x80", b"\xc3", b'{"jsonrpc":"2.0","id":2,"method":"\xfe"}'):
            with self.subTest(bad=bad):
                stdin = (request(1, "prompts/list").encode() + b"\n" + bad + b"\n"
                         + request(3, "prompts/list").encode() + b"\n")
                result = run(NO_PIPE, stdin=stdin)
                self.assertEqual(
                    (not_found("1", "prompts/list"),
                     b"Error: Failed to read line from stdin\n\nCaused by:\n"
                     b"    stream did not contain valid UTF-8\n", 1),
                    (result.stdout, result.stderr, result.status))


class VerboseLinesTest(ProgramTest):
    def test_diagnostics_of_each_method(self):
        path = "/nonexistent/tarnwick-loop.sock"
        connect_error = "Failed to connect to Windows named pipe: \\\\.\\pipe\\" + path
        stdin = "\n".join([
            request(1, "initialize"),
            '{"jsonrpc":"2.0","method":"notifications/initialized"}',
            '{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}}',
            request(2, "tools/list"),
            request(3, "tools/call", {"name": "echo"}),
            request(4, "nope"),
        ]) + "\n"
        result = run(["-v", "-p", path], stdin=stdin)
        lines = stdin.splitlines()
        self.assertEqual(
            ("[INFO] Starting tarnwick\n"
             "[INFO] Transport mode: NamedPipe\n"
             "[INFO] Target MCP named pipe: %s\n"
             "[INFO] Timeout: 30 seconds\n"
             "[DEBUG] Received request: %s\n"
             "[INFO] Handling initialize request\n"
             "[DEBUG] Received request: %s\n"
             "[INFO] Received initialized notification\n"
             "[DEBUG] Received request: %s\n"
             "[DEBUG] Ignoring notification: notifications/cancelled\n"
             "[DEBUG] Received request: %s\n"
             "[INFO] Proxying tools/list request to named pipe: %s\n"
             "[ERROR] tools/list request failed: %s\n"
             "[DEBUG] Received request: %s\n"
             "[INFO] Proxying tools/call request to named pipe: %s\n"
             "[ERROR] tools/call request failed: %s\n"
             "[DEBUG] Received request: %s\n"
             "[WARN] Unknown method: nope\n"
             % (path, lines[0], lines[1], lines[2], lines[3], path, connect_error, lines[4], path,
                connect_error, lines[5])).encode(),
            result.stderr)
        internal = '{"jsonrpc":"2.0","id":%d,"error":{"code":-32603,"message":"Internal error: %s"}}\n'
        self.assertEqual(
            initialize_response("1")
            + (internal % (2, connect_error.replace("\\", "\\\\"))).encode()
            + (internal % (3, connect_error.replace("\\", "\\\\"))).encode()
            + not_found("4", "nope"),
            result.stdout)
        self.assertEqual(0, result.status)

    def test_failures_are_only_logged_when_verbose(self):
        result = run(NO_PIPE, stdin=request(2, "tools/list") + "\n")
        self.assertEqual(b"", result.stderr)
        self.assertEqual(-32603, json.loads(result.stdout)["error"]["code"])

    @harness.needs_child
    def test_stdio_proxy_lines(self):
        stdin = request(1, "tools/list") + "\n" + request(2, "tools/call") + "\n"
        result = run(["-v", "-c", sys.executable, "-a", UPSTREAM], stdin=stdin)
        self.assertIn(b"[INFO] Proxying tools/list request to STDIO command\n", result.stderr)
        self.assertIn(b"[INFO] Proxying tools/call request to STDIO command\n", result.stderr)
        self.assertEqual(2, len(result.stdout.splitlines()), result)

    def test_http_proxy_lines_hide_the_password(self):
        url = "http://me:s3cret@127.0.0.1:%d/mcp" % closed_port()
        shown = url.replace("s3cret", "***")
        result = run(["-v", "-u", url], stdin=request(1, "tools/list") + "\n")
        self.assertNotIn(b"s3cret", result.stderr)
        self.assertIn(("[INFO] Proxying tools/list request to %s\n" % shown).encode(),
                      result.stderr)
        self.assertIn(b"[ERROR] tools/list request failed: Failed to send request to MCP server\n",
                      result.stderr)
        self.assertEqual(
            b'{"jsonrpc":"2.0","id":1,"error":{"code":-32603,'
            b'"message":"Internal error: Failed to send request to MCP server"}}\n',
            result.stdout)


class ClosedOutputTest(ProgramTest):
    def test_standard_output_closed_by_the_client_ends_the_run(self):
        proc = subprocess.Popen(harness.command(NO_PIPE), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdout.close()
        _, err = proc.communicate(((request(1, "initialize") + "\n") * 3).encode(), timeout=30)
        self.assertEqual(
            (b"Error: Failed to write response to stdout\n\nCaused by:\n    "
             + harness.OS_TEXTS["broken pipe"].encode() + b"\n", 1),
            (err, proc.returncode))


@harness.needs_child
class UpstreamAnswerTest(ProgramTest):
    """Answers of a scripted STDIO upstream, as the client receives them."""

    def exchange(self, replies, line):
        with Session(["-c", sys.executable, "-a", " ".join([UPSTREAM] + replies)]) as session:
            response = session.request(line)
            self.assertEqual((b"", b"", 0),
                             (lambda r: (r.stdout, r.stderr, r.status))(session.close()))
            return response

    def test_what_reaches_the_upstream(self):
        cases = [
            (request(5, "tools/list", {"cursor": "abc"}),
             '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}'),
            (request(6, "tools/call"),
             '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":null}'),
            ('{"jsonrpc":"2.0","id":7,"method":"tools/call","params":null}',
             '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":null}'),
            ('{"jsonrpc":"2.0","method":"tools/call","params":{"b":1,"a":[2,1E+2]}}',
             '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"a":[2,100.0],"b":1}}'),
        ]
        for line, upstream_line in cases:
            with self.subTest(line=line):
                response = json.loads(self.exchange(["ECHO"], line))
                self.assertEqual({"received": upstream_line}, response["result"])
                self.assertEqual(json.loads(line).get("id"), response["id"])

    def test_answers_become_results_or_errors(self):
        cases = [
            ('{"jsonrpc":"2.0","id":1,"result":{"tools":[]}}',
             '{"jsonrpc":"2.0","id":5,"result":{"tools":[]}}'),
            ('{"tools":[]}', '{"jsonrpc":"2.0","id":5,"result":{"tools":[]}}'),
            ('{"result":null}', '{"jsonrpc":"2.0","id":5,"result":null}'),
            ('{"jsonrpc":"2.0","id":99,"result":[1,"x"]}',
             '{"jsonrpc":"2.0","id":5,"result":[1,"x"]}'),
            # (A line that is no object, such as [1,2], is passed over unless the output ends
            # with it.)
            # An upstream error reaches the client as an error, unchanged, data included.
            ('{"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"bad","data":{"x":1}}}',
             '{"jsonrpc":"2.0","id":5,"error":{"code":-32602,"data":{"x":1},"message":"bad"}}'),
            ('{"error":{"message":"m","code":7}}',
             '{"jsonrpc":"2.0","id":5,"error":{"code":7,"message":"m"}}'),
            # Not an error object: the whole answer is the result.
            ('{"jsonrpc":"2.0","id":1,"error":{"code":1.5,"message":"m"}}',
             '{"jsonrpc":"2.0","id":5,"result":{"error":{"code":1.5,"message":"m"},"id":1,'
             '"jsonrpc":"2.0"}}'),
            ('{"error":{"code":1}}', '{"jsonrpc":"2.0","id":5,"result":{"error":{"code":1}}}'),
            ('{"error":"bad"}', '{"jsonrpc":"2.0","id":5,"result":{"error":"bad"}}'),
            # A result member wins over an error member.
            ('{"result":0,"error":{"code":1,"message":"m"}}', '{"jsonrpc":"2.0","id":5,"result":0}'),
        ]
        for reply, response in cases:
            with self.subTest(reply=reply):
                self.assertEqual(response.encode(),
                                 self.exchange([reply.replace(" ", "")], request(5, "tools/call")))

    def test_one_upstream_serves_the_whole_run(self):
        replies = ['{"result":%d}' % i for i in range(1, 4)]
        stdin = "".join(request(10 + i, "tools/list") + "\n" for i in range(3))
        result = run(["-c", sys.executable, "-a", " ".join([UPSTREAM] + replies)], stdin=stdin)
        self.assertEqual(
            b"".join(b'{"jsonrpc":"2.0","id":%d,"result":%d}\n' % (10 + i, i + 1)
                     for i in range(3)),
            result.stdout)


if __name__ == "__main__":
    unittest.main()
