"""Windows only: tarnwick.exe's command line, program name, byte streams and trust roots."""

import os
import ssl
import struct
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import LIST, ProgramTest, Result, error_line, result_line
from test_http import ANSWER, HttpTest, forward

sys.path.insert(0, harness.FIXTURES)
import certificates  # noqa: E402
from http_upstream import ScriptedUpstream, json_answer  # noqa: E402

HELPER = os.environ.get("TARNWICK_WINE_HELPER", "")
PROGRAM = "tarnwick.exe"


def windows_path(path):
    """The path of a Linux file as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_command_line(command_line, stdin=b"", missing=""):
    """Runs the program with exactly `command_line` (lone surrogates allowed) as its
    Windows command line, without the standard handles that `missing` names ("0", "1", "2")."""
    data = command_line.encode("utf-16-le", "surrogatepass")
    units = struct.unpack("<%dH" % (len(data) // 2), data)
    proc = subprocess.run(
        [*harness.RUNNER, HELPER, "run", windows_path(harness.BIN),
         "".join("%04x" % unit for unit in units), *([missing] if missing else [])],
        input=stdin, capture_output=True, timeout=60)
    return Result(proc.stdout, proc.stderr, proc.returncode)


def pipe_lines(value):
    return ("[INFO] Starting tarnwick\n[INFO] Transport mode: NamedPipe\n"
            "[INFO] Target MCP named pipe: %s\n[INFO] Timeout: 30 seconds\n" % value).encode()


@unittest.skipUnless(harness.WINDOWS, "tarnwick.exe only")
class WindowsTest(ProgramTest):
    pass


class CommandLineTest(WindowsTest):
    def test_arguments_are_split_by_the_windows_rules(self):
        cases = [
            ('"a b"', "a b"),
            ('a" "b', "a b"),
            ('a"b c"d', "ab cd"),
            ('a\\"b', 'a"b'),
            ('"a\\"b"', 'a"b'),
            ("a\\\\b", "a\\\\b"),
            ("a\\b\\", "a\\b\\"),
            ('"a\\\\"', "a\\"),
            ('"a\\\\\\\\"', "a\\\\"),
            ('"a\\\\\\"b"', 'a\\"b'),
            ("\\\\.\\pipe\\x", "\\\\.\\pipe\\x"),
            ('""', ""),
            ("\t x \t", "x"),
            ('"é€😀"', "é€😀"),
        ]
        for tail, value in cases:
            with self.subTest(tail=tail):
                result = run_command_line(f"{PROGRAM} -v -p {tail}")
                self.assertEqual((b"", pipe_lines(value), 0),
                                 (result.stdout, result.stderr, result.status))

    def test_each_argument_after_the_value_is_its_own(self):
        result = run_command_line(PROGRAM + ' -p "x y" "a b"')
        self.assertEqual(
            (b"Unrecognized argument: a b\n\nRun tarnwick.exe --help for more information.\n", 1),
            (result.stderr, result.status))

    def test_an_unpaired_surrogate_is_invalid_unicode(self):
        cases = [
            (PROGRAM + " -p a\ud800b", "Invalid utf8: a\ufffdb\n"),
            (PROGRAM + " -x \udc00\ud800", "Invalid utf8: \ufffd\ufffd\n"),
            (PROGRAM + " -p \U0001F600 --help \udfff", "Invalid utf8: \ufffd\n"),
            ("tool\udc00.exe --help", "Invalid utf8: tool\ufffd.exe\n"),
        ]
        for command_line, message in cases:
            with self.subTest(command_line=command_line.encode("utf-8", "surrogatepass")):
                result = run_command_line(command_line)
                self.assertEqual((b"", message.encode(), 1),
                                 (result.stdout, result.stderr, result.status))

    def test_program_name_splits_at_both_slashes(self):
        cases = [
            ("C:\\bin\\tool.exe", "tool.exe"),
            ("C:/bin/tool.exe", "tool.exe"),
            ('"C:\\Program Files\\My Tools\\tool.exe"', "tool.exe"),
            ("tool", "tool"),
            ("bin\\..", "bin\\.."),
        ]
        for argv0, name in cases:
            with self.subTest(argv0=argv0):
                result = run_command_line(argv0 + " --help")
                self.assertEqual(0, result.status, result)
                self.assertTrue(result.stdout.startswith(f"Usage: {name} [-u <url>]".encode()),
                                result.stdout)
                result = run_command_line(argv0 + " foo")
                self.assertEqual(
                    (f"Unrecognized argument: foo\n\nRun {name} --help for more information.\n"
                     .encode(), 1),
                    (result.stderr, result.status))


class MissingStandardHandleTest(WindowsTest):
    INITIALIZE = b'{"jsonrpc":"2.0","id":1,"method":"initialize"}\n'

    def test_a_missing_handle_is_held_on_nul(self):
        # Without standard input the run ends at once; without standard output the first
        # response fails; without standard error the answers still come.
        denied = b"\n\nCaused by:\n    Access denied.\n"
        cases = [
            ("0", PROGRAM + " -v -p x", 0, pipe_lines("x"), 0),
            ("1", PROGRAM + " -p x", 0, b"Error: Failed to write response to stdout" + denied, 1),
            ("1", PROGRAM + " --help", 0, b"Error: Failed to write help to stdout" + denied, 1),
            ("2", PROGRAM + " -v -p x", 2, b"", 0),
            ("012", PROGRAM + " -v -p x", 0, b"", 0),
        ]
        for missing, command_line, answers, stderr, status in cases:
            with self.subTest(missing=missing, command_line=command_line):
                result = run_command_line(command_line, stdin=self.INITIALIZE * 2, missing=missing)
                self.assertEqual((stderr, status), (result.stderr, result.status))
                self.assertEqual([b'{"jsonrpc":"2.0","id":1,"result":{'] * answers,
                                 [line[:34] for line in result.stdout.splitlines()])


class ByteStreamTest(WindowsTest, HttpTest):
    TEXT = "é€😀 ü"

    def test_utf8_passes_the_streams_unchanged(self):
        line = '{"jsonrpc":"2.0","id":1,"method":"%s"}\r\n' % self.TEXT
        result = harness.run(["-p", "x"], stdin=line.encode())
        self.assertEqual(
            (('{"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: %s"}}\n'
              % self.TEXT).encode(), b"", 0),
            (result.stdout, result.stderr, result.status))

    def test_utf8_reaches_the_upstream_and_comes_back_unchanged(self):
        call = ('{"jsonrpc":"2.0","id":3,"method":"tools/call",'
                '"params":{"name":"%s","arguments":{}}}' % self.TEXT)
        answer = '{"jsonrpc":"2.0","id":1,"result":{"echo":"%s"}}' % self.TEXT
        with ScriptedUpstream(json_answer(answer.encode())) as upstream:
            result = forward(upstream.url(), call)
        self.assert_run(result, result_line(3, {"echo": self.TEXT}) + b"\n")
        self.assertEqual(('{"jsonrpc":"2.0","id":1,"method":"tools/call",'
                          '"params":{"arguments":{},"name":"%s"}}' % self.TEXT).encode(),
                         upstream.requests[0].body)


class TrustRootTest(WindowsTest, HttpTest):
    def test_a_root_in_either_windows_store_is_trusted(self):
        for store in ("user", "machine"):
            with self.subTest(store), tempfile.TemporaryDirectory() as directory:
                root_key, root = certificates.make_root(directory, f"Tarnwick Test Root ({store})")
                key, cert = certificates.make_server_certificate(directory, root_key, root)
                der = os.path.join(directory, "ca.der")
                certificates.der_of(root, der)
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(cert, key)
                with ScriptedUpstream(json_answer(ANSWER), tls_context=context) as upstream:
                    url = f"https://localhost:{upstream.port}/mcp"
                    before = forward(url, LIST % 1)
                    trusted = subprocess.run([*harness.RUNNER, HELPER, "trust-root", store,
                                              windows_path(der)], capture_output=True)
                    self.assertEqual(0, trusted.returncode, trusted.stderr)
                    after = forward(url, LIST % 2)
                self.assert_run(before, error_line(1, "Failed to send request to MCP server") + b"\n")
                self.assert_run(after, result_line(2, {"tools": []}) + b"\n")
                self.assertEqual(1, len(upstream.requests))


if __name__ == "__main__":
    unittest.main()
