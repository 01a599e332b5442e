"""Runs the built program for end-to-end tests: whole outputs and exit statuses."""

import json
import os
import select
import shlex
import subprocess
import time
import unittest

BIN = os.environ.get("TARNWICK_BIN", "")
# What runs the program: nothing for a native build, "wine" for tarnwick.exe.
RUNNER = shlex.split(os.environ.get("TARNWICK_RUNNER", ""))
WINDOWS = BIN.lower().endswith(".exe")
# The program's name in its usage line and hints: the final component of its path.
PROGRAM_NAME = os.path.basename(BIN) or "tarnwick"
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
PYTHON = os.environ.get("PYTHON", "python3")

# Whether the tests may start Linux programs (python3, touch, ...) as the STDIO child: not
# from tarnwick.exe, whose children are Windows programs (test_windows_stdio.py has those).
CHILD_PROCESSES = not WINDOWS

# Texts of the operating system's errors, as each platform words them (on Windows, as Wine
# words them: Windows' own texts for the same failures differ).
OS_TEXTS = {
    "broken pipe": "Pipe not connected." if WINDOWS else "Broken pipe",
    "read a directory": "Invalid function." if WINDOWS else "Is a directory",
}


# The client's requests. The cursor of tools/list is not sent upstream.
INITIALIZE = '{"jsonrpc":"2.0","id":1,"method":"initialize"}'
LIST = '{"jsonrpc":"2.0","id":%d,"method":"tools/list"}'
LIST_WITH_CURSOR = '{"jsonrpc":"2.0","id":%d,"method":"tools/list","params":{"cursor":"abc"}}'
CALL = '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"echo","arguments":{"k":"v"}}}'
# What the program sends upstream for LIST and CALL, without a line end.
LIST_UPSTREAM = '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}'
CALL_UPSTREAM = '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{"k":"v"},"name":"echo"}}'

# The proxy variables of HTTP. Empty values count as unset, so with DIRECT the caller's own
# proxy settings cannot leak into a test.
PROXY_VARIABLES = ("HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                   "all_proxy", "NO_PROXY", "no_proxy")
DIRECT = {name: "" for name in PROXY_VARIABLES}


def result_line(request_id, result):
    """The program's answer to request `request_id` whose result is `result`, written as the
    program writes it (compact, UTF-8 unescaped); keys in the order given."""
    return json.dumps({"jsonrpc": "2.0", "id": request_id, "result": result},
                      separators=(",", ":"), ensure_ascii=False).encode()


def error_line(request_id, message):
    """The program's error answer to request `request_id` for a forwarding that failed with
    `message`."""
    text = json.dumps("Internal error: " + message, ensure_ascii=False)
    return ('{"jsonrpc":"2.0","id":%d,"error":{"code":-32603,"message":%s}}'
            % (request_id, text)).encode()


def merged_env(base, overrides):
    """`base` updated with `overrides`. Windows' environment names ignore case, so there a
    name of `overrides` also replaces the names of `base` that differ from it only in case."""
    if WINDOWS:
        names = {name.upper() for name in overrides}
        base = {name: value for name, value in base.items() if name.upper() not in names}
    return {**base, **overrides}


def command(args):
    """The command line that runs the program with `args`."""
    return [*RUNNER, BIN, *args]


def posix_only(reason):
    """Skips a test of the Windows program: it is about something Windows does not have."""
    return unittest.skipIf(WINDOWS, reason)


def needs_child(test):
    """Skips a test whose STDIO child is a Linux program when the program is tarnwick.exe."""
    return unittest.skipUnless(CHILD_PROCESSES, "the STDIO child is a Linux program")(test)


def starts_child(args):
    """Whether `args` start a Linux program as the STDIO child of tarnwick.exe."""
    return not CHILD_PROCESSES and "-c" in args


class Result:
    def __init__(self, stdout, stderr, status):
        self.stdout = stdout
        self.stderr = stderr
        self.status = status

    def __repr__(self):
        return f"Result(status={self.status}, stdout={self.stdout!r}, stderr={self.stderr!r})"


def run(args, stdin=b"", env=None, timeout=60, argv0=None):
    """Runs the program to its end with `stdin` (bytes or str) and gives its outputs."""
    if isinstance(stdin, str):
        stdin = stdin.encode()
    full_env = merged_env(os.environ, env or {})
    if argv0 is not None and RUNNER:
        raise unittest.SkipTest("the program name cannot be chosen through " + RUNNER[0])
    proc = subprocess.run(
        [argv0 or BIN, *args] if not RUNNER else command(args),
        executable=BIN if not RUNNER else None,
        input=stdin,
        capture_output=True,
        env=full_env,
        timeout=timeout,
    )
    return Result(proc.stdout, proc.stderr, proc.returncode)


def fixture(name):
    return os.path.join(FIXTURES, name)


class Session:
    """The program running with piped streams, for exchanges one line at a time."""

    def __init__(self, args, env=None):
        full_env = merged_env(os.environ, env or {})
        self.proc = subprocess.Popen(
            command(args),
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=full_env,
        )
        self._out = b""

    def send(self, line):
        if isinstance(line, str):
            line = line.encode()
        self.proc.stdin.write(line + b"\n")
        self.proc.stdin.flush()

    def read_line(self, timeout=30):
        """The next line of standard output without its line feed; fails on timeout."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self._out:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no response line")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 1 << 20)
                if not chunk:
                    raise EOFError("standard output closed")
                self._out += chunk
        line, self._out = self._out.split(b"\n", 1)
        return line

    def request(self, line, timeout=30):
        self.send(line)
        return self.read_line(timeout)

    def close(self, timeout=30):
        """Ends standard input; gives (rest of stdout, stderr, exit status)."""
        out, err = self.proc.communicate(timeout=timeout)
        return Result(self._out + out, err, self.proc.returncode)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass


class ProgramTest(unittest.TestCase):
    """Base class: checks that the program was built and named."""

    @classmethod
    def setUpClass(cls):
        if not BIN or not os.access(BIN, os.X_OK):
            raise RuntimeError("TARNWICK_BIN must name the built program")
