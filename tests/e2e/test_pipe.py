"""The named-pipe transport end to end: the built program against a scripted Unix-socket
server. The socket path is the pipe path after the \\\\.\\pipe\\ prefix."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from harness import (CALL, CALL_UPSTREAM, INITIALIZE, LIST_UPSTREAM, LIST_WITH_CURSOR, ProgramTest,
                     Session, error_line, fixture, result_line)

PREFIX = "\\\\.\\pipe\\"

class PipeTest(ProgramTest):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="tarnwick-pipe-")
        self.socket = os.path.join(self.directory, "mcp.sock")
        self.log = os.path.join(self.directory, "connections.log")
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.kill()
            self.server.wait()
            self.server.stdout.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def start_server(self, mode):
        self.server = subprocess.Popen(
            [sys.executable, fixture("pipe_server.py"), self.socket, mode, self.log],
            stdout=subprocess.PIPE)
        self.assertEqual(b"ready\n", self.server.stdout.readline())

    def connections(self):
        """The request line each connection carried, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            return [json.loads(line)["request"] for line in log]

    def test_bare_and_prefixed_paths_reach_the_same_socket(self):
        self.start_server("echo")
        # A relative path resolves against the working directory, which the program inherits.
        relative = os.path.relpath(self.socket)
        pipes = [self.socket, PREFIX + self.socket, relative, PREFIX + relative]
        for number, pipe in enumerate(pipes, start=1):
            with self.subTest(pipe=pipe), Session(["-p", pipe]) as session:
                self.assertEqual(result_line(5, {"connection": number}),
                                 session.request(LIST_WITH_CURSOR % 5))
                self.assertEqual(0, session.close().status)
        self.assertEqual([LIST_UPSTREAM + "\n"] * 4, self.connections())

    def test_a_server_with_a_full_backlog_fails_at_once(self):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        waiting = []
        try:
            listener.bind(self.socket)
            listener.listen(0)
            while True:  # fill the backlog; the listener never accepts
                client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                client.setblocking(False)
                waiting.append(client)
                try:
                    client.connect(self.socket)
                except BlockingIOError:
                    break
            with Session(["-p", self.socket]) as session:
                message = ("Failed to connect to Windows named pipe: " + PREFIX + self.socket)
                self.assertEqual(error_line(1, message), session.request(LIST_WITH_CURSOR % 1, timeout=10))
                self.assertEqual(0, session.close().status)
        finally:
            for client in waiting:
                client.close()
            listener.close()

    def test_each_request_has_a_connection_of_its_own(self):
        self.start_server("echo")
        with Session(["-p", self.socket]) as session:
            self.assertEqual(result_line(42, {"connection": 1}), session.request(CALL % 42))
            self.assertEqual(result_line(43, {"connection": 2}), session.request(LIST_WITH_CURSOR % 43))
            closed = session.close()
            self.assertEqual((b"", b"", 0), (closed.stdout, closed.stderr, closed.status))
        self.assertEqual([CALL_UPSTREAM + "\n", LIST_UPSTREAM + "\n"], self.connections())

    def test_replies_read_up_to_the_first_line_end_or_the_close(self):
        cases = [
            ("two-lines", [result_line(1, {"connection": 1}), result_line(2, {"connection": 2})]),
            ("no-line-feed", [result_line(1, {"connection": 1}), result_line(2, {"connection": 2})]),
            ("unread-no-line-feed",
             [result_line(1, {"connection": 1}), result_line(2, {"connection": 2})]),
            ("notify-first", [result_line(1, {"connection": 1}), result_line(2, {"connection": 2})]),
            ("close-silently", [error_line(1, "Failed to parse JSON response: "),
                                error_line(2, "Failed to parse JSON response: ")]),
            ("bad-utf8", [error_line(1, "stream did not contain valid UTF-8"),
                          error_line(2, "stream did not contain valid UTF-8")]),
        ]
        for mode, expected in cases:
            with self.subTest(mode=mode):
                self.tearDown()
                self.setUp()
                self.start_server(mode)
                with Session(["-p", self.socket]) as session:
                    self.assertEqual(expected, [session.request(LIST_WITH_CURSOR % n) for n in (1, 2)])
                    self.assertEqual(0, session.close().status)
                self.assertEqual([LIST_UPSTREAM + "\n"] * 2, self.connections())

    def test_a_reply_of_a_megabyte(self):
        self.start_server("big")
        with Session(["-p", self.socket]) as session:
            line = session.request(CALL % 1)
            self.assertEqual(result_line(1, {"text": "y" * 1_000_000}), line)

    def test_without_a_server_start_up_succeeds_and_forwarded_requests_fail(self):
        missing = os.path.join(self.directory, "nobody.sock")
        cases = [
            (missing, PREFIX + missing),
            (PREFIX + missing, PREFIX + missing),
            # A prefix in other letter case is not the prefix: it is put in front once more.
            ("\\\\.\\PIPE\\" + missing, PREFIX + "\\\\.\\PIPE\\" + missing),
            ("mcp-server", PREFIX + "mcp-server"),
        ]
        for pipe, full_path in cases:
            with self.subTest(pipe=pipe), Session(["-p", pipe]) as session:
                initialized = json.loads(session.request(INITIALIZE))
                self.assertEqual((1, True), (initialized["id"], "result" in initialized))
                message = "Failed to connect to Windows named pipe: " + full_path
                self.assertEqual(error_line(1, message), session.request(LIST_WITH_CURSOR % 1))
                self.assertEqual(error_line(2, message), session.request(CALL % 2))
                self.assertEqual(0, session.close().status)


if __name__ == "__main__":
    unittest.main()
