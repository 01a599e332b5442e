"""The STDIO transport end to end: the built program against scripted child servers."""

import hashlib
import json
import os
import signal
import tempfile
import unittest

from harness import (CALL, CALL_UPSTREAM, LIST_UPSTREAM, LIST_WITH_CURSOR, ProgramTest, Session,
                     error_line, fixture, run)

SERVER = fixture("stdio_server.py")
CHATTY = fixture("chatty_stdio_server.py")
MB = 1 << 20
HANDSHAKE_UPSTREAM = [
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},'
    '"clientInfo":{"name":"tarnwick","version":"1.0.0"},"protocolVersion":"2025-03-26"}}\n',
    '{"jsonrpc":"2.0","method":"notifications/initialized"}\n',
]


def server_args(mode, *extra):
    return ["-c", SERVER, "-a", " ".join([mode, *extra])]


def compact(value, **options):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), **options).encode()


def text_of_size(size):
    """About `size` bytes of UTF-8 text with escapes and characters of every length."""
    unit = 'plain, "quoted" \\ back\nslash\t é€😀 <&> / '
    return unit * (size // len(unit.encode()) + 1)


def call_with_text(request_id, text):
    return compact({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                    "params": {"name": "echo", "arguments": {"text": text}}})


def chatty_answer(request_id, count, text):
    """The program's answer to call_with_text when the chatty child got the request intact."""
    upstream = compact({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                        "params": {"arguments": {"text": text}, "name": "echo"}}) + b"\n"
    result = {"count": count, "length": len(upstream),
              "sha256": hashlib.sha256(upstream).hexdigest(), "text": text}
    return b'{"jsonrpc":"2.0","id":%d,"result":%s}' % (request_id, compact(result, sort_keys=True))


def cpu_seconds(pid):
    """User and system time of a running process."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def server_huge_reply():
    """The reply line of the server's "huge" mode, without its line feed."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("stdio_server", SERVER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.huge_reply()


class StdioTest(ProgramTest):
    def result_of(self, line, request_id):
        response = json.loads(line)
        self.assertEqual({"jsonrpc", "id", "result"}, set(response), line)
        self.assertEqual(request_id, response["id"])
        return response["result"]

    def test_arguments_reach_the_child_split_at_white_space(self):
        cases = [
            (None, []),
            ("", []),
            (" \t\u3000 ", []),
            ("echo", ["echo"]),
            ("  echo a  b\tc\u00a0d\u3000e  ", ["echo", "a", "b", "c", "d", "e"]),
            ("echo --name 'a b' \"c\\d\"", ["echo", "--name", "'a", "b'", '"c\\d"']),
        ]
        for args, argv in cases:
            with self.subTest(args=args):
                options = ["-c", SERVER] + ([] if args is None else ["-a", args])
                with Session(options) as session:
                    result = self.result_of(session.request(LIST_WITH_CURSOR % 3), 3)
                    self.assertEqual(argv, result["argv"])
                    self.assertEqual(0, session.close().status)

    def test_the_child_reads_one_line_with_id_1_whatever_the_client_id(self):
        with Session(server_args("echo")) as session:
            first = self.result_of(session.request(CALL % 42), 42)
            second = self.result_of(session.request(LIST_WITH_CURSOR % 43), 43)
            self.assertEqual(CALL_UPSTREAM + "\n", first["raw"])
            self.assertEqual(LIST_UPSTREAM + "\n", second["raw"])
            # The handshake came first, once, and is all the child read besides the requests.
            self.assertEqual([HANDSHAKE_UPSTREAM] * 2, [first["handshake"], second["handshake"]])
            self.assertEqual([], second["answers"])
            self.assertEqual((1, 2), (first["count"], second["count"]))
            self.assertEqual(first["pid"], second["pid"])  # one child for the whole run
            closed = session.close()
            self.assertEqual((b"", b"", 0), (closed.stdout, closed.stderr, closed.status))

    def test_the_child_inherits_environment_and_working_directory(self):
        with Session(server_args("echo"), env={"STDIO_SERVER_MARK": "inherited"}) as session:
            result = self.result_of(session.request(LIST_WITH_CURSOR % 1), 1)
            self.assertEqual(("inherited", os.getcwd()), (result["mark"], result["cwd"]))

    def test_a_second_reply_line_answers_the_next_request(self):
        with Session(server_args("two-lines")) as session:
            replies = [self.result_of(session.request(LIST_WITH_CURSOR % n), n) for n in (1, 2, 3)]
            self.assertEqual([(1, None), (1, True), (2, None)],
                             [(r["count"], r.get("second")) for r in replies])

    def test_replies_of_any_length_and_line_ending(self):
        for mode in ("big", "crlf", "notify-first"):
            with self.subTest(mode=mode), Session(server_args(mode)) as session:
                for n in (1, 2):
                    result = self.result_of(session.request(CALL % n), n)
                    self.assertEqual(n, result["count"])
                    self.assertEqual(CALL_UPSTREAM + "\n", result["raw"])
                    if mode == "notify-first":
                        # Its roots/list request was answered; it replies without waiting, so
                        # the answer to this request's comes after the reply.
                        self.assertEqual(['{"jsonrpc":"2.0","id":9,"error":{"code":-32601,'
                                          '"message":"Method not found: roots/list"}}\n']
                                         * (n - 1), result["answers"])
                if mode == "big":
                    self.assertEqual(100000, len(json.dumps(
                        {"jsonrpc": "2.0", "id": 1, "result": result}).encode()))

    def test_replies_of_megabytes_come_out_whole_and_exact(self):
        with Session(server_args("huge")) as session:
            line = session.request(CALL % 4, timeout=60)
            self.assertEqual(0, session.close().status)
        upstream = json.loads(server_huge_reply())
        expected = '{"jsonrpc":"2.0","id":4,"result":%s}' % json.dumps(
            upstream["result"], sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        # Number forms this program writes its own way.
        expected = expected.replace('"forms":[100.0,0,0.5,1e-07,', '"forms":[100.0,-0.0,0.5,1e-7,')
        self.assertGreater(len(line), 2 << 20)
        self.assertEqual(expected.encode(), line)
        with Session(server_args("huge-broken")) as session:
            broken = server_huge_reply()[:-1].decode()
            self.assertEqual(error_line(5, "Failed to parse JSON response: " + broken),
                             session.request(CALL % 5, timeout=60))
            self.assertEqual(0, session.close().status)

    def test_results_in_the_written_form_pass_as_they_stand_and_others_are_rewritten(self):
        items = {"items": [{"c": i / 4, "b": "x\u00e9\n" * (i % 7), "a": i}
                           for i in range(120000)], "text": "y" * 100000}
        big = compact(items, sort_keys=True)
        self.assertGreater(len(big), 3 * MB)
        # The same result as other writers lay it out: keys in their own order, spaces,
        # non-ASCII characters and slashes escaped.
        unsorted = compact(items)
        spaced = json.dumps(items, ensure_ascii=False).encode()
        escaped = json.dumps(items).encode().replace(b"y", b"\\/")
        escaped_big = big.replace(b"y", b"/")
        broken = b'{"id":1,"result":{"a":1},"x":tru}'
        cases = [
            # (what the child answers, the result the client gets)
            (b'{"jsonrpc":"2.0","id":1,"result":{"a":[1.5,-0.25,0.0,-7,true,null],'
             b'"b":"q\\"\\\\\\n\\u001f"}}',
             b'{"a":[1.5,-0.25,0.0,-7,true,null],"b":"q\\"\\\\\\n\\u001f"}'),
            (b'{ "id" : 1 , "result" :{"x":"\xc3\xa9"} , "jsonrpc":"2.0"}', b'{"x":"\xc3\xa9"}'),
            (b'{"id":1,"result":{"b":1,"a":2}}', b'{"a":2,"b":1}'),
            (b'{"id":1,"result":{"a":1.50,"b":[-0,1E2,"\\/\\u0041"]}}',
             b'{"a":1.5,"b":[-0.0,100.0,"/A"]}'),
            (b'{"id":1,"result":{"a":1},"result":[2]}', b"[2]"),
            (b'{"id":1,"result":[2],"result":{"b":1, "a":2}}', b'{"a":2,"b":1}'),
            (b'{"method":"notify","result":{"a":1}}\n{"id":1,"result":"second line"}',
             b'"second line"'),
            (b'{"jsonrpc":"2.0","id":1,"result":' + big + b"}", big),
            (b'{"jsonrpc":"2.0","id":1,"result":' + unsorted + b"}", big),
            (b'{"jsonrpc":"2.0","id":1,"result":' + spaced + b"}", big),
            (b'{"jsonrpc":"2.0","id":1,"result":' + escaped + b"}", escaped_big),
            (b'{"id":1,"result":{"b":{"y":2,"x":[3, 4],"y":5},"a":1}}',
             b'{"a":1,"b":{"x":[3,4],"y":5}}'),
            (b'{"id":1,"result":{"caf\\u00e9":1.50,"b":{"\\u0061":2e0,"a\\/":3}}}',
             b'{"b":{"a":2.0,"a/":3},"caf\xc3\xa9":1.5}'),
            (broken, None),
        ]
        with tempfile.NamedTemporaryFile(suffix=".lines", delete=False) as lines:
            lines.write(b"\n---\n".join(answer for answer, _ in cases))
        self.addCleanup(os.unlink, lines.name)
        with Session(["-c", SERVER, "-a", "lines " + lines.name]) as session:
            for n, (_, result) in enumerate(cases, 1):
                with self.subTest(n=n):
                    line = session.request(CALL % n, timeout=60)
                    if result is None:
                        # Broken past a result in the written form: it fails as before.
                        self.assertEqual(
                            error_line(n, "Failed to parse JSON response: " + broken.decode()), line)
                    else:
                        self.assertEqual(b'{"jsonrpc":"2.0","id":%d,"result":%s}' % (n, result),
                                         line)
            self.assertEqual(0, session.close().status)

    def test_unusable_replies_fail_only_their_request(self):
        cases = [
            ("bad-utf8-first", "stream did not contain valid UTF-8"),
            ("blank", "Failed to parse JSON response: "),
            ("trailing-garbage",
             'Failed to parse JSON response: {"jsonrpc":"2.0","id":1,"result":{}} x'),
        ]
        for mode, message in cases:
            with self.subTest(mode=mode), Session(server_args(mode)) as session:
                self.assertEqual(error_line(7, message), session.request(LIST_WITH_CURSOR % 7))
                if mode == "bad-utf8-first":
                    self.assertEqual(2, self.result_of(session.request(LIST_WITH_CURSOR % 8), 8)["count"])
                self.assertEqual(0, session.close().status)

    def test_requests_after_the_child_has_exited_fail_without_hanging(self):
        with Session(server_args("exit-after-first")) as session:
            self.assertEqual(1, self.result_of(session.request(LIST_WITH_CURSOR % 1), 1)["count"])
            for n in (2, 3, 4):
                self.assertIn(session.request(CALL % n, timeout=10),
                              (error_line(n, "Broken pipe"),
                               error_line(n, "Failed to parse JSON response: ")))
            self.assertEqual(0, session.close().status)

    def test_megabytes_on_the_child_stderr_arrive_whole_and_never_stall_it(self):
        result = run(server_args("stderr-flood"), stdin=(LIST_WITH_CURSOR % 1) + "\n" + (LIST_WITH_CURSOR % 2) + "\n")
        self.assertEqual(0, result.status)
        lines = result.stdout.split(b"\n")
        self.assertEqual([1, 2], [self.result_of(lines[n], n + 1)["count"] for n in (0, 1)])
        expected = b"".join(b"stderr line %07d\n" % i
                            for count in (1, 2)
                            for _ in range(300)
                            for i in range(count * 1000, count * 1000 + 1000))
        self.assertEqual(len(expected), len(result.stderr))
        self.assertTrue(expected == result.stderr)

    def test_the_run_ends_without_waiting_for_a_child_that_lingers(self):
        for mode in ("linger", "linger-chatty"):
            with self.subTest(mode=mode), Session(server_args(mode)) as session:
                pid = self.result_of(session.request(LIST_WITH_CURSOR % 1), 1)["pid"]
                try:
                    self.assertEqual(0, session.close(timeout=20).status)
                finally:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass

    def assert_same_bytes(self, expected, actual):
        # Lines of megabytes: report where they part instead of printing them.
        if expected != actual:
            at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
                      min(len(expected), len(actual)))
            self.fail("%d bytes expected, %d got; first difference at %d: %r" % (
                len(expected), len(actual), at, actual[max(0, at - 40):at + 40]))

    def test_a_child_that_writes_while_it_reads_gets_the_whole_request_and_answers(self):
        # The child's echoes and notifications carry "method", so they are passed over.
        # (child mode, request size, requests): one request byte by byte, which takes seconds.
        cases = [
            ("echo 1", MB, 1),
            ("echo 65536", 20 * MB, 2),
            ("notify-first", MB, 2),
            ("notify-first", 20 * MB, 2),
        ]
        for mode, size, requests in cases:
            text = text_of_size(size)
            with self.subTest(mode=mode, size=size), \
                    Session(["-c", CHATTY, "-a", mode]) as session:
                for n in range(1, requests + 1):
                    line = session.request(call_with_text(n + 40, text), timeout=180)
                    self.assert_same_bytes(chatty_answer(n + 40, n, text), line)
                closed = session.close(timeout=60)
                self.assertEqual((b"", b"", 0), (closed.stdout, closed.stderr, closed.status))

    def test_waiting_on_a_child_that_stops_reading_or_writing_costs_no_cpu(self):
        text = text_of_size(MB)
        cases = [
            ("sleepy", chatty_answer(5, 1, text)),
            ("close-stdout", error_line(5, "Failed to parse JSON response: ")),
            ("exit-early", error_line(5, "Broken pipe")),
        ]
        for mode, answer in cases:
            with self.subTest(mode=mode), Session(["-c", CHATTY, "-a", mode]) as session:
                self.assert_same_bytes(answer, session.request(call_with_text(5, text), 60))
                # The child sat still for 2 s of the request at most; waiting must not spin.
                self.assertLess(cpu_seconds(session.proc.pid), 0.5)
                self.assertEqual(0, session.close(timeout=30).status)

    def test_a_program_that_cannot_start_ends_the_run(self):
        cases = [
            ("tarnwick-no-such-program", "No such file or directory"),
            ("/nonexistent/tarnwick/server", "No such file or directory"),
            (os.path.dirname(SERVER), "Permission denied"),
        ]
        for command, cause in cases:
            with self.subTest(command=command):
                result = run(["-c", command, "-a", "x"], stdin=(LIST_WITH_CURSOR % 1) + "\n")
                self.assertEqual(
                    (b"", ("Error: Failed to spawn MCP server process\n\nCaused by:\n    %s\n"
                           % cause).encode(), 1),
                    (result.stdout, result.stderr, result.status))


if __name__ == "__main__":
    unittest.main()
