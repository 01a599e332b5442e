"""Upstream answers at the reader's limits (nesting, numbers, escapes) on every transport: an
answer passes or fails exactly as the reader reads it, however its result is laid out."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import DIRECT, FIXTURES, LIST, ProgramTest, error_line, fixture, run

sys.path.insert(0, FIXTURES)
from http_upstream import ScriptedUpstream, json_answer  # noqa: E402

WIN32_FIXTURES = os.environ.get("TARNWICK_WIN32_FIXTURES", "")


def nested(arrays, innermost):
    """A reply whose result is `innermost` inside `arrays` arrays: with the reply's own object,
    `arrays` + 1 levels around it."""
    return '{"jsonrpc":"2.0","id":1,"result":%s%s%s}' % ("[" * arrays, innermost, "]" * arrays)


# (answer, the result the client gets, or None when the answer fails to read)
CASES = [
    # The reader reads 127 levels: the reply's object, 126 arrays, and nothing inside them.
    (nested(126, "{}"), None),
    (nested(126, "[]"), None),
    (nested(126, '{"a":1}'), None),
    (nested(126, '{"b":1,"a":2}'), None),
    (nested(126, '{ "a":1}'), None),
    (nested(125, "{}"), "[" * 125 + "{}" + "]" * 125),
    (nested(125, '{"b":1,"a":2}'), "[" * 125 + '{"a":2,"b":1}' + "]" * 125),
    (nested(125, '{"b":[],"a":2}'), None),
    (nested(126, "1"), "[" * 126 + "1" + "]" * 126),
    # The key written with an escape goes to the reader alone, and fails as well.
    ('{"jsonrpc":"2.0","id":1,"\\u0072esult":%s%s%s}' % ("[" * 126, "{}", "]" * 126), None),
    # Numbers, escapes and characters at the reader's limits, in and below records.
    ('{"jsonrpc":"2.0","id":1,"result":{"n":1e400}}', None),
    ('{"jsonrpc":"2.0","id":1,"result":[{"a":1,"n":-1e309}]}', None),
    ('{"jsonrpc":"2.0","id":1,"result":{"n":1.7976931348623157e308}}',
     '{"n":1.7976931348623157e308}'),
    ('{"jsonrpc":"2.0","id":1,"result":[%s]}' % ("9" * 45), "[1e45]"),
    ('{"jsonrpc":"2.0","id":1,"result":{"t":"\\ud800"}}', None),
    ('{"jsonrpc":"2.0","id":1,"result":[{"t":"\\udc00\\ud800"}]}', None),
    ('{"jsonrpc":"2.0","id":1,"result":{"t":"\\ud83d\\ude00 \\u00e9"}}', '{"t":"\U0001F600 \u00e9"}'),
    ('{"jsonrpc":"2.0","id":1,"result":{"t":"\\x"}}', None),
    ('{"jsonrpc":"2.0","id":1,"result":{"\\ud800":1}}', None),
]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class ReadingLimitsTest(ProgramTest):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="tarnwick-limits-")
        self.addCleanup(shutil.rmtree, self.directory, True)
        self.answers = os.path.join(self.directory, "answers")
        with open(self.answers, "wb") as answers:
            answers.write(b"\n---\n".join(answer.encode() for answer, _ in CASES))

    def expected(self, failure_prefix):
        lines = []
        for n, (answer, result) in enumerate(CASES, 1):
            if result is None:
                lines.append(error_line(n, failure_prefix + answer))
            else:
                lines.append(('{"jsonrpc":"2.0","id":%d,"result":%s}' % (n, result)).encode())
        return lines

    def assert_answers(self, args, failure_prefix, env=None):
        stdin = "".join(LIST % n + "\n" for n in range(1, len(CASES) + 1))
        result = run(args, stdin, env=env, timeout=240)
        self.assertEqual((b"", 0), (result.stderr, result.status))
        outputs = result.stdout.splitlines()
        self.assertEqual(len(CASES), len(outputs))
        for n, (expected, output) in enumerate(zip(self.expected(failure_prefix), outputs), 1):
            with self.subTest(n=n, answer=CASES[n - 1][0][:80]):
                self.assertEqual(expected, output)

    def serve_http(self, body_of):
        answers = iter(CASES)
        return ScriptedUpstream(lambda request: json_answer(body_of(next(answers)[0])))

    def test_http_plain_json(self):
        with self.serve_http(lambda answer: answer) as upstream:
            self.assert_answers(["-u", upstream.url()],
                                "Failed to parse JSON response. Status: 200 OK, Body: ", DIRECT)

    def test_http_event_stream(self):
        with self.serve_http(lambda answer: "event: message\ndata: %s\n\n" % answer) as upstream:
            self.assert_answers(["-u", upstream.url()],
                                "Failed to parse SSE JSON data. Status: 200 OK, Data: ", DIRECT)

    def test_stdio(self):
        if harness.WINDOWS:
            self.assert_answers(["-c", os.path.join(WIN32_FIXTURES, "stdio_server.exe")],
                                "Failed to parse JSON response: ",
                                {"STDIO_SERVER_MODE": "lines",
                                 "STDIO_SERVER_LINES": windows_path(self.answers)})
        else:
            self.assert_answers(["-c", fixture("stdio_server.py"), "-a", "lines " + self.answers],
                                "Failed to parse JSON response: ")

    def test_pipe(self):
        log = os.path.join(self.directory, "connections.log")
        if harness.WINDOWS:
            pipe = "\\\\.\\pipe\\tarnwick-limits-%d" % os.getpid()
            server = [*harness.RUNNER, os.path.join(WIN32_FIXTURES, "pipe_server.exe"), pipe,
                      "lines", windows_path(log), windows_path(self.answers)]
        else:
            pipe = os.path.join(self.directory, "mcp.sock")
            server = [sys.executable, fixture("pipe_server.py"), pipe, "lines", log, self.answers]
        with subprocess.Popen(server, stdout=subprocess.PIPE) as process:
            try:
                self.assertEqual(b"ready\n", process.stdout.readline())
                self.assert_answers(["-p", pipe], "Failed to parse JSON response: ")
            finally:
                process.kill()


if __name__ == "__main__":
    unittest.main()
