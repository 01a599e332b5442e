"""Start-up: transport selection, the start-up lines, set-up failures and the error report."""

import http.server
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import harness
from harness import INITIALIZE, LIST, ProgramTest, fixture, run

NO_TRANSPORT = (b"Error: Must specify either -u/--url for HTTP, -c/--command for STDIO, "
                b"or -p/--pipe for named pipe transport\n")
UPSTREAM = fixture("loop_upstream.py")
INITIALIZE_RESPONSE = (
    b'{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"logging":{},"tools":{"listChanged":true}},'
    b'"protocolVersion":"2024-11-05","serverInfo":{"name":"tarnwick","version":"1.0.0"}}}\n')


def info(*lines):
    return b"".join(b"[INFO] " + line.encode() + b"\n" for line in lines)


def outputs(result):
    return (result.stdout, result.stderr, result.status)


def run_without(fd, args, stdin=b"", timeout=30):
    """Runs the program started without standard descriptor `fd` (0, 1 or 2)."""
    proc = subprocess.run(harness.command(args), input=stdin, capture_output=True, timeout=timeout,
                          preexec_fn=lambda: os.close(fd))
    return harness.Result(proc.stdout, proc.stderr, proc.returncode)


class TransportSelectionTest(ProgramTest):
    def test_no_target_option_is_an_error_before_anything_else(self):
        for args in ([], ["-a", "x"], ["-t", "5"], ["-v"], ["-v", "-a", "server.js", "-t", "1"]):
            with self.subTest(args=args):
                result = run(args, stdin=INITIALIZE + "\n")
                self.assertEqual((b"", NO_TRANSPORT, 1),
                                 (result.stdout, result.stderr, result.status))

    def test_start_up_lines_per_mode(self):
        cases = [
            (["-v", "-p", "mypipe"],
             info("Starting tarnwick", "Transport mode: NamedPipe",
                  "Target MCP named pipe: mypipe", "Timeout: 30 seconds")),
            (["-v", "-p", "\\\\.\\pipe\\x y"],
             info("Starting tarnwick", "Transport mode: NamedPipe",
                  "Target MCP named pipe: \\\\.\\pipe\\x y", "Timeout: 30 seconds")),
            (["-v", "-c", "true"],
             info("Starting tarnwick", "Transport mode: Stdio", "Target MCP command: true ",
                  "Timeout: 30 seconds")),
            (["-v", "-c", "true", "-a", "server.js  --stdio"],
             info("Starting tarnwick", "Transport mode: Stdio",
                  "Target MCP command: true server.js  --stdio", "Timeout: 30 seconds")),
            (["-v", "-t", "5", "-c", "true"],
             info("Starting tarnwick", "Transport mode: Stdio", "Target MCP command: true ",
                  "Timeout: 5 seconds")),
            (["-v", "-c", "true", "-p", "mypipe"],
             info("Starting tarnwick", "Transport mode: Stdio", "Target MCP command: true ",
                  "Timeout: 30 seconds")),
            (["-v", "-u", "http://127.0.0.1:9/mcp"],
             info("Starting tarnwick", "Transport mode: Http",
                  "Target MCP server: http://127.0.0.1:9/mcp", "Timeout: 30 seconds")),
            # A password in the url is not written to the log.
            (["-v", "-u", "http://me:s3cret@127.0.0.1:9/mcp", "-t", "0"],
             info("Starting tarnwick", "Transport mode: Http",
                  "Target MCP server: http://me:***@127.0.0.1:9/mcp", "Timeout: 0 seconds")),
        ]
        for args, lines in cases:
            if harness.starts_child(args):
                continue
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual((b"", lines, 0), (result.stdout, result.stderr, result.status))

    def test_quiet_start_up_writes_nothing(self):
        for args in (["-p", "mypipe"], ["-c", "true"], ["-u", "http://127.0.0.1:9/"]):
            if harness.starts_child(args):
                continue
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))

    def test_url_wins_and_the_command_is_never_started(self):
        with tempfile.TemporaryDirectory() as scratch:
            marker = os.path.join(scratch, "started")
            result = run(["-v", "-u", "http://127.0.0.1:9/", "-c", "touch", "-a", marker],
                         stdin=INITIALIZE + "\n")
            self.assertEqual(0, result.status)
            self.assertEqual(INITIALIZE_RESPONSE, result.stdout)
            self.assertIn(b"[INFO] Transport mode: Http\n", result.stderr)
            self.assertNotIn(b"touch", result.stderr)
            self.assertFalse(os.path.exists(marker))

    @harness.needs_child
    def test_the_child_starts_before_standard_input_is_read(self):
        with tempfile.TemporaryDirectory() as scratch:
            marker = os.path.join(scratch, "started")
            with harness.Session(["-c", "touch", "-a", marker]) as session:
                deadline = time.monotonic() + 10
                while not os.path.exists(marker) and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertTrue(os.path.exists(marker))
                self.assertEqual(INITIALIZE_RESPONSE[:-1], session.request(INITIALIZE))
                self.assertEqual((b"", b"", 0), outputs(session.close()))


class SetUpFailureTest(ProgramTest):
    @harness.needs_child
    def test_a_program_that_cannot_start_ends_the_run_before_reading(self):
        result = run(["-v", "-c", "/nonexistent/tarnwick-server", "-a", "x y"],
                     stdin=INITIALIZE + "\n")
        self.assertEqual(
            (b"",
             info("Starting tarnwick", "Transport mode: Stdio",
                  "Target MCP command: /nonexistent/tarnwick-server x y", "Timeout: 30 seconds")
             + b"Error: Failed to spawn MCP server process\n\nCaused by:\n"
               b"    No such file or directory\n",
             1),
            (result.stdout, result.stderr, result.status))

    def test_a_pipe_that_does_not_exist_still_starts(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "absent.sock")
            with harness.Session(["-p", path]) as session:
                self.assertEqual(INITIALIZE_RESPONSE[:-1], session.request(INITIALIZE))
                reply = json.loads(session.request(LIST % 2))
                self.assertEqual(
                    {"jsonrpc": "2.0", "id": 2,
                     "error": {"code": -32603, "message":
                               "Internal error: Failed to connect to Windows named pipe: "
                               "\\\\.\\pipe\\" + path}},
                    reply)
                self.assertEqual((b"", b"", 0), outputs(session.close()))


class ErrorReportTest(ProgramTest):
    def test_unreadable_standard_input(self):
        directory = os.open("/", os.O_RDONLY)
        try:
            proc = subprocess.run(harness.command(["-p", "x"]), stdin=directory, capture_output=True,
                                  timeout=30)
        finally:
            os.close(directory)
        self.assertEqual(
            (b"", b"Error: Failed to read line from stdin\n\nCaused by:\n    "
                  + harness.OS_TEXTS["read a directory"].encode() + b"\n", 1),
            (proc.stdout, proc.stderr, proc.returncode))

    def test_invalid_utf8_on_standard_input(self):
        result = run(["-p", "x"], stdin=INITIALIZE.encode() + b"\n\xc0\xaf\n" + INITIALIZE.encode())
        self.assertEqual(
            (INITIALIZE_RESPONSE,
             b"Error: Failed to read line from stdin\n\nCaused by:\n"
             b"    stream did not contain valid UTF-8\n",
             1),
            (result.stdout, result.stderr, result.status))


@harness.posix_only("closes POSIX descriptors; test_windows starts without handles")
class MissingStandardDescriptorTest(ProgramTest):
    def test_no_standard_input_is_an_empty_one(self):
        # In STDIO mode the child's pipes must not take descriptor 0 and be read as input.
        for args in (["-p", "x"], ["-c", sys.executable, "-a", UPSTREAM]):
            with self.subTest(args=args):
                result = run_without(0, args)
                self.assertEqual((b"", b"", 0), (result.stdout, result.stderr, result.status))

    def test_no_standard_output_ends_the_run_at_the_first_response(self):
        result = run_without(1, ["-p", "x"], stdin=(INITIALIZE + "\n").encode() * 2)
        self.assertEqual(
            (b"Error: Failed to write response to stdout\n\nCaused by:\n"
             b"    Bad file descriptor\n", 1),
            (result.stderr, result.status))

    def test_a_missing_standard_error_is_not_reused_for_connections(self):
        # Diagnostics written to descriptor 2 would otherwise land in a pipe or socket that
        # the HTTP client or a transport opened after start-up.
        class Upstream(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                self.rfile.read(int(self.headers["Content-Length"]))
                body = b'{"jsonrpc":"2.0","id":1,"result":{}}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Upstream)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        cases = [
            ["-u", "http://127.0.0.1:%d/mcp" % server.server_address[1]],
            ["-c", sys.executable, "-a", UPSTREAM],
            ["-p", "/nonexistent/tarnwick.sock"],
        ]
        for args in cases:
            with self.subTest(args=args):
                proc = subprocess.Popen(harness.command(["-v", *args]), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, preexec_fn=lambda: os.close(2))
                try:
                    proc.stdin.write((LIST % 1 + "\n").encode())
                    proc.stdin.flush()
                    self.assertIn(b'"id":1', proc.stdout.readline())
                    try:
                        held_by = os.readlink("/proc/%d/fd/2" % proc.pid)
                    except FileNotFoundError:
                        held_by = "nothing"
                    self.assertFalse(held_by.startswith(("socket:", "pipe:")), held_by)
                finally:
                    proc.stdin.close()
                    self.assertEqual(0, proc.wait(timeout=30))
                    proc.stdout.close()


@harness.posix_only("signal dispositions and file size limits are POSIX")
class SignalDispositionTest(ProgramTest):
    """SIGPIPE and SIGXFSZ as the program sets them, whether it was started with them at their
    default actions (from a shell) or ignored (execve from node)."""

    DISPOSITIONS = (signal.SIG_DFL, signal.SIG_IGN)
    IGNORED_BITS = (1 << (signal.SIGPIPE - 1)) | (1 << (signal.SIGXFSZ - 1))

    @staticmethod
    def started_with(disposition, size_limit=None):
        def prepare():
            signal.signal(signal.SIGPIPE, disposition)
            signal.signal(signal.SIGXFSZ, disposition)
            if size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))
        return prepare

    def test_output_past_the_file_size_limit_is_a_write_error(self):
        for disposition in self.DISPOSITIONS:
            with self.subTest(disposition=disposition), tempfile.TemporaryFile() as output:
                proc = subprocess.run(harness.command(["-p", "x"]), input=(INITIALIZE + "\n").encode(),
                                      stdout=output, stderr=subprocess.PIPE, timeout=30,
                                      preexec_fn=self.started_with(disposition, size_limit=64))
                self.assertEqual(
                    (b"Error: Failed to write response to stdout\n\nCaused by:\n"
                     b"    File too large\n", 1),
                    (proc.stderr, proc.returncode))
                output.seek(0)
                self.assertEqual(INITIALIZE_RESPONSE[:64], output.read())

    @harness.needs_child
    def test_the_stdio_child_starts_with_both_at_their_default_actions(self):
        args = ["-c", "/bin/sh", "-a", fixture("report_ignored_signals.sh")]
        for disposition in self.DISPOSITIONS:
            with self.subTest(disposition=disposition):
                proc = subprocess.run(harness.command(args), input=(LIST % 1 + "\n").encode(),
                                      capture_output=True, timeout=30,
                                      preexec_fn=self.started_with(disposition))
                self.assertEqual((b'{"jsonrpc":"2.0","id":1,"result":{"tools":[]}}\n', 0),
                                 (proc.stdout, proc.returncode), proc.stderr)
                name, mask = proc.stderr.split()
                self.assertEqual(b"SigIgn:", name)
                self.assertEqual(0, int(mask, 16) & self.IGNORED_BITS, proc.stderr)


if __name__ == "__main__":
    unittest.main()
