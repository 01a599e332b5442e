"""The command line: help, every option error, exit statuses and the program's name."""

import os
import subprocess
import unittest

import harness
from harness import INITIALIZE, ProgramTest, run

HELP = """\
Usage: {name} [-u <url>] [-c <command>] [-a <args>] [-p <pipe>] [-t <timeout>] [-v] [-H <header>] [--auth <mode>] [--client-id <id>]

Tarnwick - Proxies MCP requests to remote HTTP-based or STDIO-based MCP servers

Options:
  -u, --url         URL of the remote HTTP-based MCP server to proxy requests to
  -c, --command     command to execute for STDIO-based MCP server
  -a, --args        arguments for the STDIO-based MCP server command
  -p, --pipe        path to named pipe for named pipe-based MCP server (Unix:
                    /path/to/pipe, Windows: pipename or \\\\.\\pipe\\pipename)
  -t, --timeout     timeout in seconds for HTTP requests (ignored for STDIO and
                    named pipe)
  -v, --verbose     enable verbose logging
  -H, --header      HTTP header "Name: value" for the MCP server; repeat for
                    more; ${{NAME}} in a value is read from the environment
  --auth            OAuth sign-in: auto (default: when the server asks), off,
                    login (sign in now, then exit), logout (forget, then exit)
  --client-id       OAuth client to use instead of registering one: a client
                    id, or the https URL of a client metadata document
  --help, help      display usage information

"""

RUN_HINT = "Run {name} --help for more information.\n"


def help_output(name=harness.PROGRAM_NAME):
    return HELP.format(name=name).encode()


def error_output(text, name=harness.PROGRAM_NAME):
    """An option error: its text, an empty line when the text ends in a line feed, the hint."""
    return (text + "\n" + RUN_HINT.format(name=name)).encode()


class HelpTest(ProgramTest):
    def test_help_words_print_the_help_and_start_nothing(self):
        cases = [
            ["--help"],
            ["help"],
            ["help", "help"],
            ["-u", "x", "--help"],
            ["-v", "help", "--"],
            # Options given before the help word are not acted on: no child is started.
            ["-c", "/nonexistent/tarnwick-program", "--help"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run(args, stdin=INITIALIZE + "\n")
                self.assertEqual((help_output(), b"", 0),
                                 (result.stdout, result.stderr, result.status))

    def test_help_text_layout(self):
        text = run(["--help"]).stdout.decode()
        lines = text.split("\n")
        self.assertEqual(["", ""], lines[-2:], "the help ends with an empty line")
        for line in lines[5:-2]:
            self.assertTrue(line.startswith("  "), line)
            self.assertEqual(" ", line[19], line)
            self.assertNotEqual(" ", line[20], line)


    @harness.posix_only("closes a POSIX descriptor; test_windows starts without a handle")
    def test_help_that_cannot_be_written_is_a_failure(self):
        proc = subprocess.run(harness.command(["--help"]), stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1), timeout=30)
        self.assertEqual(
            (b"Error: Failed to write help to stdout\n\nCaused by:\n    Bad file descriptor\n", 1),
            (proc.stderr, proc.returncode))


class OptionErrorTest(ProgramTest):
    def test_every_fault_is_reported_with_the_hint(self):
        cases = [
            (["foo"], "Unrecognized argument: foo\n"),
            ([""], "Unrecognized argument: \n"),
            (["--", "help"], "Unrecognized argument: help\n"),
            (["--", "-u"], "Unrecognized argument: -u\n"),
            (["--help", "foo"], "Unrecognized argument: foo\n"),
            (["--verbos"], 'Unrecognized argument: "--verbos". Did you mean "--verbose"?\n'),
            (["--time"], 'Unrecognized argument: "--time". Did you mean "--timeout"?\n'),
            (["--URL"], 'Unrecognized argument: "--URL". Did you mean "--url"?\n'),
            (["--url=x"], 'Unrecognized argument: "--url=x". Did you mean "--url"?\n'),
            (["-h"], 'Unrecognized argument: "-h". Did you mean "-u"?\n'),
            (["-x"], 'Unrecognized argument: "-x". Did you mean "-u"?\n'),
            (["--hlep"], 'Unrecognized argument: "--hlep". Did you mean "--help"?\n'),
            (["-vt", "5"], 'Unrecognized argument: "-vt". Did you mean "-v"?\n'),
            (["--heder"], 'Unrecognized argument: "--heder". Did you mean "--header"?\n'),
            (["--headers", "A: b"],
             'Unrecognized argument: "--headers". Did you mean "--header"?\n'),
            (["-u"], "No value provided for option '-u'.\n"),
            (["-c", "x", "--timeout"], "No value provided for option '--timeout'.\n"),
            (["-t", "abc"], "Error parsing option '-t' with value 'abc': invalid digit found in string\n"),
            (["-t", ""], "Error parsing option '-t' with value '': cannot parse integer from empty string\n"),
            (["-t", "-5"], "Error parsing option '-t' with value '-5': invalid digit found in string\n"),
            (["--timeout", "18446744073709551616"],
             "Error parsing option '--timeout' with value '18446744073709551616': "
             "number too large to fit in target type\n"),
            (["-u", "a", "--url", "b"],
             "Error parsing option '--url' with value 'b': duplicate values provided\n"),
            (["-t", "5", "-t", "abc"],
             "Error parsing option '-t' with value 'abc': duplicate values provided\n"),
            (["-p", "a", "-p", "a"],
             "Error parsing option '-p' with value 'a': duplicate values provided\n"),
            # The first fault wins.
            (["-x", "-t", "abc"], 'Unrecognized argument: "-x". Did you mean "-u"?\n'),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                result = run(args, stdin=INITIALIZE + "\n")
                self.assertEqual((b"", error_output(text), 1),
                                 (result.stdout, result.stderr, result.status))

    def test_header_values_that_are_refused(self):
        def refused(option, value, reason):
            return f"Error parsing option '{option}' with value '{value}': {reason}\n"
        own = "header is set by tarnwick"
        cases = [
            (["-H"], "No value provided for option '-H'.\n"),
            (["-H", "A: b", "--header"], "No value provided for option '--header'.\n"),
            (["-H", "X-Api-Key"], refused("-H", "X-Api-Key", 'expected "Name: value"')),
            (["-H", "X Api: k"], refused("-H", "X Api: k", 'expected "Name: value"')),
            (["-H", ": k"], refused("-H", ": k", 'expected "Name: value"')),
            (["-H", ""], refused("-H", "", 'expected "Name: value"')),
            (["--header", "X-Api-Key : k"],
             refused("--header", "X-Api-Key : k", 'expected "Name: value"')),
            *[(["-H", f"{name}: x"], refused("-H", f"{name}: x", own)) for name in (
                "Host", "content-length", "Content-Type", "TRANSFER-ENCODING", "Connection",
                "Accept", "Mcp-Session-Id", "mcp-protocol-version", "Mcp-Method", "Mcp-Name",
                "Mcp-Param-Region")],
            (["-H", "X-Api-Key: a", "--header", "x-api-key: b"],
             refused("--header", "x-api-key: b", "duplicate header")),
            # The value as typed, never the value of a variable that is set.
            (["-H", "Authorization: Bearer ${TARNWICK_UNSET}"],
             refused("-H", "Authorization: Bearer ${TARNWICK_UNSET}",
                     "environment variable TARNWICK_UNSET is not set")),
            (["-H", "X-Key: ${TARNWICK_SET}-${TARNWICK_UNSET}"],
             refused("-H", "X-Key: ${TARNWICK_SET}-${TARNWICK_UNSET}",
                     "environment variable TARNWICK_UNSET is not set")),
            (["-H", "X-Key: ${TARNWICK_TWO_LINES}"],
             refused("-H", "X-Key: ${TARNWICK_TWO_LINES}",
                     "header value holds a line break or NUL")),
            (["-H", "X-Key: a\rb"],
             refused("-H", "X-Key: a\rb", "header value holds a line break or NUL")),
            # Checked whatever the transport, before anything starts.
            (["-p", "x", "-H", "Accept: */*"], refused("-H", "Accept: */*", own)),
            (["-H", "Accept: */*", "-x"], refused("-H", "Accept: */*", own)),
            (["-x", "-H", "Accept: */*"], 'Unrecognized argument: "-x". Did you mean "-u"?\n'),
        ]
        env = {"TARNWICK_SET": "s3cr3t-value", "TARNWICK_TWO_LINES": "one\ntwo"}
        for args, text in cases:
            with self.subTest(args=args):
                result = run(args, stdin=INITIALIZE, env=env)
                self.assertEqual((b"", error_output(text), 1),
                                 (result.stdout, result.stderr, result.status))

    def test_sign_in_options_that_are_refused(self):
        def refused(option, value, reason):
            return f"Error parsing option '{option}' with value '{value}': {reason}\n"
        modes = "expected auto, off, login or logout"
        cases = [
            (["--auth"], "No value provided for option '--auth'.\n"),
            (["-u", "x", "--client-id"], "No value provided for option '--client-id'.\n"),
            (["--auth", "on"], refused("--auth", "on", modes)),
            (["--auth", "OFF"], refused("--auth", "OFF", modes)),
            (["--auth", ""], refused("--auth", "", modes)),
            (["--auth", "log in"], refused("--auth", "log in", modes)),
            (["--auth", "login", "--auth", "login"],
             refused("--auth", "login", "duplicate values provided")),
            (["--client-id", "a", "--client-id", "b"],
             refused("--client-id", "b", "duplicate values provided")),
            (["--client-id", ""], refused("--client-id", "", "expected a client id")),
            # Checked whatever the transport, before anything starts.
            (["-c", "/nonexistent/tarnwick-program", "--auth", "never"],
             refused("--auth", "never", modes)),
            (["--ath", "off"], 'Unrecognized argument: "--ath". Did you mean "--auth"?\n'),
            (["--auth=off"], 'Unrecognized argument: "--auth=off". Did you mean "--auth"?\n'),
            (["--clientid", "x"],
             'Unrecognized argument: "--clientid". Did you mean "--client-id"?\n'),
            (["--client_id", "x"],
             'Unrecognized argument: "--client_id". Did you mean "--client-id"?\n'),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                result = run(args, stdin=INITIALIZE)
                self.assertEqual((b"", error_output(text), 1),
                                 (result.stdout, result.stderr, result.status))

    def test_an_option_after_help_has_the_hint_directly_below(self):
        result = run(["--help", "-u", "x"])
        self.assertEqual(
            (b"", b"Trailing arguments are not allowed after `help`.\n"
                  + RUN_HINT.format(name=harness.PROGRAM_NAME).encode(), 1),
            (result.stdout, result.stderr, result.status))

    def test_values_are_taken_whatever_they_look_like(self):
        # -u --help is a url, not a request for help; the run then serves standard input.
        for args in (["-u", "--help"], ["-p", "--"], ["-p", "-v", "-v", "-v", "--verbose"]):
            with self.subTest(args=args):
                result = run(args, stdin=INITIALIZE + "\n")
                self.assertEqual(0, result.status, result)
                self.assertIn(b'"protocolVersion":"2024-11-05"', result.stdout)

    def test_timeouts_that_read(self):
        for value, shown in (("+7", "7"), ("0", "0"), ("18446744073709551615", "18446744073709551615")):
            with self.subTest(value=value):
                result = run(["-v", "-p", "x", "-t", value])
                self.assertIn(("[INFO] Timeout: %s seconds\n" % shown).encode(), result.stderr)
                self.assertEqual(0, result.status)


@harness.posix_only("Wine chooses the program name; test_windows sets whole command lines")
class ProgramNameTest(ProgramTest):
    def test_usage_and_hint_name_the_final_path_component(self):
        cases = [
            ("/opt/bin/tool.exe", "tool.exe"),
            ("relative/dir/mcp-bridge", "mcp-bridge"),
            ("tool/", "tool"),
            ("bin/..", "bin/.."),
            ("/", "/"),
            ("C:\\bin\\tool.exe", "C:\\bin\\tool.exe"),
        ]
        for argv0, name in cases:
            with self.subTest(argv0=argv0):
                result = run(["--help"], argv0=argv0)
                self.assertEqual((help_output(name), 0), (result.stdout, result.status))
                result = run(["foo"], argv0=argv0)
                self.assertEqual(error_output("Unrecognized argument: foo\n", name), result.stderr)


@harness.posix_only("Wine turns invalid bytes into U+FFFD; test_windows passes lone surrogates")
class InvalidUtf8Test(ProgramTest):
    def test_an_argument_that_is_not_utf8_is_shown_with_replacements(self):
        cases = [
            ([b"-u", b"a\xffb"], b"Invalid utf8: a\xef\xbf\xbdb\n"),
            ([b"-c", b"\xc3("], b"Invalid utf8: \xef\xbf\xbd(\n"),
            # Checked before parsing: an earlier unknown option does not hide it.
            ([b"-x", b"\xed\xa0\x80"], b"Invalid utf8: \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\n"),
            ([b"--help", b"\xe2\x82"], b"Invalid utf8: \xef\xbf\xbd\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(args, stdin=INITIALIZE + "\n")
                self.assertEqual((b"", message, 1), (result.stdout, result.stderr, result.status))

    def test_a_program_name_that_is_not_utf8(self):
        result = run(["--help"], argv0=b"/bin/tool\xff")
        self.assertEqual((b"", b"Invalid utf8: /bin/tool\xef\xbf\xbd\n", 1),
                         (result.stdout, result.stderr, result.status))


if __name__ == "__main__":
    unittest.main()
