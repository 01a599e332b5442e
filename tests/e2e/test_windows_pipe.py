"""Windows only: the named-pipe client under Wine, against a Windows pipe server."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import (CALL, CALL_UPSTREAM, LIST_UPSTREAM, LIST_WITH_CURSOR, ProgramTest, Session,
                     error_line, result_line, run)

FIXTURES = os.environ.get("TARNWICK_WIN32_FIXTURES", "")
PREFIX = "\\\\.\\pipe\\"


def reply_line(request_id, connection, request):
    """The program's answer when the fixture server's connection `connection` carried
    `request`."""
    return result_line(request_id, {"connection": connection, "request": request})


@unittest.skipUnless(harness.WINDOWS, "tarnwick.exe only")
class WindowsPipeTest(ProgramTest):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="tarnwick-win-pipe-")
        self.log = os.path.join(self.directory, "connections.log")
        # Pipe names are shared by every process of the Wine prefix: one per test.
        self.name = "tarnwick-test-%d-%s" % (os.getpid(), self.id().rsplit(".", 1)[-1])
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.kill()
            self.server.wait()
            self.server.stdout.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def start_server(self, mode, path=None):
        self.server = subprocess.Popen(
            [*harness.RUNNER, os.path.join(FIXTURES, "pipe_server.exe"),
             path or PREFIX + self.name, mode, self.log],
            stdout=subprocess.PIPE)
        self.assertEqual(b"ready\n", self.server.stdout.readline())

    def connections(self):
        """The request line each connection carried, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as log:
            return log.read().splitlines()

    def exchange(self, pipe, lines, timeout=120):
        result = run(["-p", pipe], "".join(line + "\n" for line in lines), timeout=timeout)
        self.assertEqual((b"", 0), (result.stderr, result.status))
        return result.stdout.splitlines()


class NamedPipeTest(WindowsPipeTest):
    def test_a_bare_name_and_the_full_path_reach_the_server_one_connection_per_request(self):
        self.start_server("answer")
        self.assertEqual([reply_line(1, 1, LIST_UPSTREAM), reply_line(2, 2, CALL_UPSTREAM)],
                         self.exchange(self.name, [LIST_WITH_CURSOR % 1, CALL % 2]))
        self.assertEqual([reply_line(3, 3, LIST_UPSTREAM)],
                         self.exchange(PREFIX + self.name, [LIST_WITH_CURSOR % 3]))
        self.assertEqual(["1: " + LIST_UPSTREAM, "2: " + CALL_UPSTREAM, "3: " + LIST_UPSTREAM],
                         self.connections())

    def test_the_prefix_in_other_letter_case_is_put_in_front_once_more(self):
        upper = "\\\\.\\PIPE\\" + self.name
        doubled = PREFIX + upper
        self.assertEqual(
            [error_line(4, "Failed to connect to Windows named pipe: " + doubled)],
            self.exchange(upper, [LIST_WITH_CURSOR % 4]))
        # A server on the doubled name is the one reached.
        self.start_server("answer", doubled)
        self.assertEqual([reply_line(5, 1, LIST_UPSTREAM)], self.exchange(upper, [LIST_WITH_CURSOR % 5]))

    def test_replies_as_the_server_shapes_them(self):
        cases = [
            # The second line is dropped with the connection.
            ("two-lines", [reply_line(1, 1, LIST_UPSTREAM), reply_line(2, 2, LIST_UPSTREAM)]),
            # The server's close ends the reply.
            ("no-newline", [reply_line(1, 1, LIST_UPSTREAM), reply_line(2, 2, LIST_UPSTREAM)]),
            ("close", [error_line(1, "Failed to parse JSON response: "),
                       error_line(2, "Failed to parse JSON response: ")]),
        ]
        for mode, answers in cases:
            with self.subTest(mode=mode):
                self.name += "-" + mode
                self.start_server(mode)
                self.assertEqual(answers, self.exchange(self.name, [LIST_WITH_CURSOR % 1, LIST_WITH_CURSOR % 2]))
                self.server.kill()
                self.server.wait()
                self.server.stdout.close()
                self.server = None

    def test_a_server_request_is_answered_and_the_handshake_given_when_refused(self):
        handshake = [
            '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},'
            '"clientInfo":{"name":"tarnwick","version":"1.0.0"},"protocolVersion":"2025-03-26"}}',
            '{"jsonrpc":"2.0","method":"notifications/initialized"}',
        ]
        upstream = LIST_UPSTREAM.rstrip("\n")
        cases = [
            ("ask", [reply_line(1, 1, LIST_UPSTREAM), reply_line(2, 2, LIST_UPSTREAM)],
             ["1: " + upstream, '1: {"jsonrpc":"2.0","id":5,"result":{}}',
              "2: " + upstream, '2: {"jsonrpc":"2.0","id":5,"result":{}}']),
            # Refused without the handshake: once more with it, and so every later connection.
            ("python", [reply_line(1, 2, LIST_UPSTREAM), reply_line(2, 3, LIST_UPSTREAM)],
             ["1: " + upstream]
             + ["%d: %s" % (n, line) for n in (2, 3) for line in handshake + [upstream]]),
        ]
        for mode, answers, log in cases:
            with self.subTest(mode=mode):
                self.name += "-" + mode
                self.start_server(mode)
                try:
                    self.assertEqual(answers, self.exchange(
                        self.name, [LIST_WITH_CURSOR % 1, LIST_WITH_CURSOR % 2]))
                    self.assertEqual(log, self.connections())
                finally:
                    self.server.kill()
                    self.server.wait()
                    self.server.stdout.close()
                    self.server = None
                    if os.path.exists(self.log):
                        os.unlink(self.log)

    def test_a_missing_or_busy_pipe_fails_every_request_at_once(self):
        missing = PREFIX + self.name + "-missing"
        self.assertEqual(
            [error_line(n, "Failed to connect to Windows named pipe: " + missing)
             for n in (1, 2)],
            self.exchange(missing, [LIST_WITH_CURSOR % 1, CALL % 2]))
        self.start_server("busy")
        started = time.monotonic()
        with Session(["-p", self.name]) as session:
            for n in (3, 4):
                self.assertEqual(
                    error_line(n, "Failed to connect to Windows named pipe: " + PREFIX + self.name),
                    session.request(LIST_WITH_CURSOR % n, timeout=60))
            self.assertEqual(0, session.close(timeout=60).status)
        # Nothing waited for the instance to become free: it never does.
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual([], self.connections())

    def test_a_server_that_never_answers_holds_the_request(self):
        self.start_server("silent")
        with Session(["-p", self.name]) as session:
            session.send(LIST_WITH_CURSOR % 1)
            with self.assertRaises(TimeoutError):
                session.read_line(timeout=5)
        self.assertEqual(["1: " + LIST_UPSTREAM], self.connections())


if __name__ == "__main__":
    unittest.main()
