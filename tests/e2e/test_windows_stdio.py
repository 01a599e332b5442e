"""Windows only: the STDIO child under Wine: program lookup, argument quoting, batch files
run through cmd.exe, and the child's pipes. The fixtures are Windows programs."""

import json
import os
import select
import shutil
import tempfile
import unittest

import harness
from harness import LIST, ProgramTest, Session, error_line, run

FIXTURES = os.environ.get("TARNWICK_WIN32_FIXTURES", "")
SERVER = os.path.join(FIXTURES, "stdio_server.exe")
BATCH = os.path.join(FIXTURES, "print_args.bat")
UPSTREAM = '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}'


# Wine's texts for Windows' error codes (Windows words them differently, for instance "The
# pipe is being closed." for ERROR_NO_DATA).
WINE_TEXTS = {
    "path not found": "Path not found.",  # ERROR_PATH_NOT_FOUND
    "pipe closed": "Pipe closed.",  # ERROR_NO_DATA: a write to a pipe nobody reads
}


def windows_path(path):
    """The path of a Linux file as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def answer(request_id, argv, program):
    """The program's answer when the fixture server, started as `program` with `argv`,
    got the usual upstream request."""
    result = {"argv": argv, "program": program, "request": UPSTREAM}
    return ('{"jsonrpc":"2.0","id":%d,"result":%s}'
            % (request_id, json.dumps(result, ensure_ascii=False, separators=(",", ":"),
                                      sort_keys=True))).encode()


def run_program(program, args, stdin, env):
    """Runs another copy of the program: `program` in place of the built one."""
    built = harness.BIN
    harness.BIN = program
    try:
        return run(args, stdin, env=env, timeout=120)
    finally:
        harness.BIN = built


def spawn_failure(cause):
    return ("Error: Failed to spawn MCP server process\n\nCaused by:\n    %s\n" % cause).encode()


@unittest.skipUnless(harness.WINDOWS, "tarnwick.exe only")
class WindowsStdioTest(ProgramTest):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="tarnwick-win-stdio-")

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def place(self, source, *parts):
        """Copies `source` to the path `parts` under the test's directory."""
        target = os.path.join(self.directory, *parts)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)
        return target

    def list_once(self, args, env=None, request_id=7):
        return run(args, LIST % request_id + "\n", env=env, timeout=120)


class ProgramLookupTest(WindowsStdioTest):
    def test_a_bare_name_is_searched_with_exe_appended(self):
        # WINEPATH puts directories in front of the Windows PATH, which Wine makes itself.
        own_copy = self.place(harness.BIN, "own", "tarnwick.exe")
        in_own = self.place(SERVER, "own", "mcp-server.exe")
        first = self.place(SERVER, "first", "mcp-server.exe")
        second = self.place(SERVER, "second", "only-here.exe")
        path = ";".join(["", windows_path(os.path.dirname(first)), "",
                         windows_path(os.path.dirname(second))])
        cases = [
            # Our own directory wins over PATH.
            (own_copy, "mcp-server", in_own),
            (harness.BIN, "mcp-server", first),
            # Empty PATH entries are passed over.
            (harness.BIN, "only-here", second),
            (own_copy, "only-here.exe", second),
        ]
        for program, command, found in cases:
            with self.subTest(program=program, command=command):
                result = run_program(program, ["-c", command], LIST % 7 + "\n",
                                     env={"WINEPATH": path})
                self.assertEqual((answer(7, [], windows_path(found)) + b"\n", b"", 0),
                                 (result.stdout, result.stderr, result.status))

    def test_the_system_directory_comes_before_path(self):
        # A hostname.exe on PATH loses to the system's, which prints the host name.
        fake = self.place(SERVER, "path", "hostname.exe")
        result = self.list_once(["-c", "hostname"],
                                env={"WINEPATH": windows_path(os.path.dirname(fake))})
        self.assertEqual(0, result.status)
        reply = json.loads(result.stdout)
        # The system's program prints its name and exits, maybe before the request is
        # written to it; either way it is not the server, which would answer.
        message = reply["error"]["message"]
        self.assertTrue(message.startswith("Internal error: Failed to parse JSON response: ")
                        or message == "Internal error: Pipe closed.", reply)

    def test_a_directory_part_is_used_as_given_with_the_exe_fallback(self):
        server = self.place(SERVER, "dir", "server.exe")
        plain = self.place(SERVER, "dir", "plain")  # a program file without an extension
        without_exe = os.path.join(os.path.dirname(server), "server")
        cases = [
            (windows_path(without_exe), windows_path(server)),
            (windows_path(server), windows_path(server)),
            (windows_path(plain), windows_path(plain)),
            # Forward slashes count as a directory part too.
            (windows_path(without_exe).replace("\\", "/"), windows_path(server)),
        ]
        for command, program in cases:
            with self.subTest(command=command):
                result = self.list_once(["-c", command])
                self.assertEqual((answer(7, [], program) + b"\n", b"", 0),
                                 (result.stdout, result.stderr, result.status))

    def test_a_program_that_cannot_be_found_ends_the_run(self):
        cases = [
            (["-c", "tarnwick-no-such-server"], "program not found"),
            # Only a name without a dot gets ".exe".
            (["-c", "stdio_server"], "program not found"),
            (["-c", "dotted.name"], "program not found"),
            (["-c", ""], "program path has no file name"),
            (["-c", windows_path(self.directory) + "\\"], "program path has no file name"),
            # A directory part is used as given: the system reports what is missing.
            (["-c", windows_path(os.path.join(self.directory, "missing", "server"))],
             WINE_TEXTS["path not found"]),
        ]
        self.place(SERVER, "first", "dotted.name.exe")
        env = {"WINEPATH": windows_path(os.path.join(self.directory, "first"))}
        for args, cause in cases:
            with self.subTest(args=args):
                result = self.list_once(args, env=env)
                self.assertEqual((b"", spawn_failure(cause), 1),
                                 (result.stdout, result.stderr, result.status))


class ArgumentTest(WindowsStdioTest):
    def test_the_child_sees_exactly_the_split_arguments(self):
        cases = [
            ("--port 8080 --name 'a b'", ["--port", "8080", "--name", "'a", "b'"]),
            ('say "hello world"', ["say", '"hello', 'world"']),
            ('\\ \\\\ a\\ \\"b "\\ \\\\"', ["\\", "\\\\", "a\\", '\\"b', '"\\', '\\\\"']),
            ('"" """ x""y', ['""', '"""', 'x""y']),
            ("é€😀 a&b|c <x> %PATH% ^!", ["é€😀", "a&b|c", "<x>", "%PATH%", "^!"]),
            ("  \t ", []),
        ]
        for args, argv in cases:
            with self.subTest(args=args):
                result = self.list_once(["-c", SERVER, "-a", args])
                self.assertEqual((answer(7, argv, windows_path(SERVER)) + b"\n", b"", 0),
                                 (result.stdout, result.stderr, result.status))


class BatchFileTest(WindowsStdioTest):
    HOSTILE = [
        "&echo,INJECTED>pwned1.txt",
        "|echo,INJECTED>pwned2.txt",
        "^&echo,INJECTED>pwned3.txt",
        ">pwned4.txt",
        "(echo,INJECTED)>pwned5.txt",
        "a&&echo,INJECTED>pwned6.txt",
        "x||echo,INJECTED>pwned7.txt",
        "!PATH!",
        "trailing\\",
    ]

    def batch_run(self, command, args):
        # The working directory is the test's directory: an injected command would write
        # its file there. A bare name is found on PATH.
        cwd = os.getcwd()
        os.chdir(self.directory)
        try:
            return self.list_once(["-c", command, "-a", " ".join(args)],
                                  env={"WINEPATH": windows_path(FIXTURES)})
        finally:
            os.chdir(cwd)

    def test_hostile_arguments_reach_the_batch_file_as_text_and_nothing_else_runs(self):
        plain = ["plain", "-y", "@scope/pkg", "C:\\dir\\"]
        self.place(SERVER, "stdio_server.exe")
        commands = [BATCH, "print_args.bat", self.place(BATCH, "UPPER.CMD"),
                    self.place(BATCH, "Mixed.Bat")]
        for command in commands:
            with self.subTest(command=command):
                result = self.batch_run(command, plain + self.HOSTILE[:5])
                self.assertEqual(0, result.status, result)
                # The batch file sees each argument whole, the special ones in quotes.
                seen = ["[%s]" % a for a in plain] + ['["%s"]' % a for a in self.HOSTILE[:5]]
                self.assertEqual(seen, result.stderr.decode().splitlines())
                # A program it hands %* to gets them back exactly.
                self.assertEqual(plain + self.HOSTILE[:5],
                                 json.loads(result.stdout)["result"]["argv"])
        result = self.batch_run(BATCH, self.HOSTILE[5:])
        self.assertEqual(0, result.status, result)
        self.assertEqual(self.HOSTILE[5:], json.loads(result.stdout)["result"]["argv"])
        # A backslash is nothing special to the interpreter: that argument is not quoted.
        self.assertEqual(['["%s"]' % a for a in self.HOSTILE[5:-1]] + ["[trailing\\]"]
                         + ["[]"] * 5, result.stderr.decode().splitlines())
        self.assertEqual([], sorted(n for n in os.listdir(self.directory)
                                    if n.startswith("pwned")))

    def test_arguments_that_cannot_pass_the_interpreter_safely_are_refused(self):
        for arg in ["%PATH%", "100%", 'a"b', '"&echo,INJECTED>pwned.txt&"', "%%cd%%"]:
            with self.subTest(arg=arg):
                result = self.batch_run(BATCH, ["fine", arg])
                self.assertEqual((b"", spawn_failure("batch file arguments are invalid"), 1),
                                 (result.stdout, result.stderr, result.status))
        self.assertEqual([], os.listdir(self.directory))


class ChildPipesTest(WindowsStdioTest):
    def test_the_childs_stderr_is_copied_and_replies_are_read_in_turn(self):
        env = {"STDIO_SERVER_MODE": "stderr"}
        result = run(["-c", SERVER], "".join(LIST % n + "\n" for n in (1, 2, 3)), env=env,
                     timeout=120)
        self.assertEqual(b"".join(answer(n, [], windows_path(SERVER)) + b"\n" for n in (1, 2, 3)),
                         result.stdout)
        self.assertEqual(b"stderr of request 1\nstderr of request 2\nstderr of request 3\n",
                         result.stderr)
        self.assertEqual(0, result.status)

    def test_a_reply_ending_in_crlf_is_trimmed(self):
        result = self.list_once(["-c", SERVER], env={"STDIO_SERVER_MODE": "crlf"})
        self.assertEqual((answer(7, [], windows_path(SERVER)) + b"\n", b"", 0),
                         (result.stdout, result.stderr, result.status))

    def test_every_request_fails_after_the_child_has_exited(self):
        with Session(["-c", SERVER], env={"STDIO_SERVER_MODE": "exit"}) as session:
            self.assertEqual(answer(1, [], windows_path(SERVER)), session.request(LIST % 1, 120))
            for n in (2, 3):
                line = session.request(LIST % n, 120)
                # The write meets the closed pipe, or the reply is the empty end of stream.
                self.assertIn(line, [error_line(n, WINE_TEXTS["pipe closed"]),
                                     error_line(n, "Failed to parse JSON response: ")])
            self.assertEqual((b"", b"", 0), (lambda r: (r.stdout, r.stderr, r.status))(
                session.close(timeout=120)))

    def test_a_child_that_writes_while_it_reads_a_long_request_gets_all_of_it(self):
        # The child answers every read with 16 KiB of notifications: its stdout pipe is full
        # long before the request is, and both sides would wait for ever unless the program
        # reads while it writes. The notifications are passed over; the reply is the length.
        for size in (1 << 20, 8 << 20):
            params = {"arguments": {"text": "x" * size}, "name": "echo"}
            call = json.dumps({"jsonrpc": "2.0", "id": 9, "method": "tools/call",
                               "params": params}, separators=(",", ":"))
            upstream = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                                   "params": params}, separators=(",", ":")) + "\n"
            with self.subTest(size=size), \
                    Session(["-c", SERVER], env={"STDIO_SERVER_MODE": "chatty"}) as session:
                for _ in range(2):
                    self.assertEqual(b'{"jsonrpc":"2.0","id":9,"result":{"length":%d}}'
                                     % len(upstream), session.request(call, timeout=180))
                self.assertEqual(0, session.close(timeout=60).status)

    def test_a_child_that_outlives_the_run_holds_up_nothing(self):
        # The child keeps running for 20 s after its stdin ends: the program neither waits
        # for it nor lets it hold the program's own standard output (a handle of ours that
        # leaked into the child would keep it open). Wine gives every process it starts the
        # parent's Unix standard error for its diagnostics, so that one stays open here.
        with Session(["-c", SERVER], env={"STDIO_SERVER_MODE": "linger"}) as session:
            self.assertEqual(answer(7, [], windows_path(SERVER)), session.request(LIST % 7, 120))
            session.proc.stdin.close()
            self.assertEqual(0, session.proc.wait(timeout=15))
            stdout = session.proc.stdout.fileno()
            self.assertEqual(([stdout], [], []), select.select([stdout], [], [], 10))
            self.assertEqual(b"", os.read(stdout, 1))

class LifecycleTest(WindowsStdioTest):
    def test_children_get_the_handshake_and_their_requests_answered(self):
        sampling = ('{"jsonrpc":"2.0","id":"s","error":{"code":-32601,'
                    '"message":"Method not found: sampling/createMessage"}}')
        cases = [  # (mode, extra members of each result)
            ("python", {}),
            ("log", {}),
            ("ask", {"answer": sampling}),
        ]
        for mode, extra in cases:
            with self.subTest(mode=mode):
                with Session(["-c", SERVER], env={"STDIO_SERVER_MODE": mode}) as session:
                    for n in (1, 2, 3):
                        reply = json.loads(session.request(LIST % n, 120))
                        self.assertEqual({"argv": [], "program": windows_path(SERVER),
                                          "request": UPSTREAM, **extra}, reply["result"])
                        self.assertEqual(n, reply["id"])
                    closed = session.close(timeout=60)
                self.assertEqual((b"", b"", 0), (closed.stdout, closed.stderr, closed.status))


if __name__ == "__main__":
    unittest.main()
