"""Child and socket servers that follow the MCP lifecycle: the handshake, lines that are no
message, and the requests such servers send while a call runs."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import ProgramTest, Session, error_line, fixture, needs_child

SERVER = fixture("lifecycle_server.py")
INITIALIZE = '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{}}'
LIST = '{"jsonrpc":"2.0","id":%d,"method":"tools/list"}'
CALL = '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"add","arguments":{}}}'
HANDSHAKE = [
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},'
    '"clientInfo":{"name":"tarnwick","version":"1.0.0"},"protocolVersion":"2025-03-26"}}\n',
    '{"jsonrpc":"2.0","method":"notifications/initialized"}\n',
]
LIST_UPSTREAM = '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}\n'
CALL_UPSTREAM = ('{"jsonrpc":"2.0","id":1,"method":"tools/call",'
                 '"params":{"arguments":{},"name":"add"}}\n')
SKIPPED = b"[DEBUG] Skipped a line from the MCP server that is not a response\n"


def modern(line):
    """`line` (an upstream request and its line feed) in the 2026-07-28 form."""
    request = json.loads(line)
    request["params"]["_meta"] = {
        "io.modelcontextprotocol/clientCapabilities": {},
        "io.modelcontextprotocol/clientInfo": {"name": "tarnwick", "version": "1.0.0"},
        "io.modelcontextprotocol/protocolVersion": "2026-07-28"}
    params = json.dumps(request["params"], separators=(",", ":"), sort_keys=True)
    return '{"jsonrpc":"2.0","id":1,"method":"%s","params":%s}\n' % (request["method"], params)


def tool_result(request_id, runs, method, answers=()):
    result = {"answers": list(answers), "method": method, "runs": runs}
    return ('{"jsonrpc":"2.0","id":%d,"result":%s}'
            % (request_id, json.dumps(result, separators=(",", ":"), sort_keys=True))).encode()


def refused(request_id, method):
    return ('{"jsonrpc":"2.0","id":%s,"error":{"code":-32601,"message":"Method not found: %s"}}'
            % (json.dumps(request_id), method))


# The server's own requests, before its reply: (case, lines it sends, answers it gets back).
ASKED = [
    ("sampling, string id",
     ['{"jsonrpc":"2.0","id":"s-1","method":"sampling/createMessage","params":{"messages":[]}}'],
     [refused("s-1", "sampling/createMessage")]),
    ("elicitation, number id",
     ['{"jsonrpc":"2.0","id":7,"method":"elicitation/create","params":{}}'],
     [refused(7, "elicitation/create")]),
    ("roots", ['{"jsonrpc":"2.0","id":0,"method":"roots/list"}'], [refused(0, "roots/list")]),
    ("ping", ['{"jsonrpc":"2.0","id":"p","method":"ping"}'], ['{"jsonrpc":"2.0","id":"p","result":{}}']),
    ("unknown method", ['{"jsonrpc":"2.0","id":-3,"method":"x/unknown"}'],
     [refused(-3, "x/unknown")]),
    ("a request before a notification",
     ['{"jsonrpc":"2.0","id":1,"method":"roots/list"}',
      '{"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info"}}'],
     [refused(1, "roots/list")]),
    ("two in a row",
     ['{"jsonrpc":"2.0","id":1,"method":"ping"}',
      '{"jsonrpc":"2.0","id":2,"method":"sampling/createMessage"}'],
     ['{"jsonrpc":"2.0","id":1,"result":{}}', refused(2, "sampling/createMessage")]),
]


class LifecycleTest(ProgramTest):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="tarnwick-lifecycle-")
        self.log = os.path.join(self.directory, "server.log")
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.kill()
            self.server.wait()
            self.server.stdout.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def plan(self, **plan):
        path = os.path.join(self.directory, "plan.json")
        with open(path, "w") as file:
            json.dump(plan, file)
        if os.path.exists(self.log):
            os.unlink(self.log)
        return path

    def child_args(self, **plan):
        return ["-c", sys.executable, "-a", "%s stdio %s %s" % (SERVER, self.plan(**plan), self.log)]

    def socket_args(self, **plan):
        if self.server:
            self.tearDown()
            self.setUp()
        path = os.path.join(self.directory, "mcp.sock")
        self.server = subprocess.Popen(
            [sys.executable, SERVER, "socket", path, self.plan(**plan), self.log],
            stdout=subprocess.PIPE)
        self.assertEqual(b"ready\n", self.server.stdout.readline())
        return ["-p", path]

    def received(self):
        """What reached the server, in order: ("line", connection, text) and ("ran", connection,
        method)."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            entries = [json.loads(line) for line in log]
        return [("line", e["conn"], e["line"]) if "line" in e else ("ran", e["conn"], e["ran"])
                for e in entries]

    def exchange(self, args, requests, verbose=False):
        """Sends `requests` one at a time; gives the answer lines and the run's Result."""
        with Session((["-v"] if verbose else []) + args) as session:
            answers = [session.request(line, timeout=20) for line in requests]
            closed = session.close()
        self.assertEqual((b"", 0), (closed.stdout, closed.status))
        return answers, closed

    @needs_child
    def test_children_that_need_the_handshake_get_it_once_first(self):
        kinds = ["plain", "python", "python-exit", "go", "rust"]
        shapes = [  # (case, plan, lines the server writes to its stdout besides messages)
            ("", {}, 0),
            (" logging before every reply", {"log": "[server] Executing add tool ..."}, 3),
            (" logging at start-up", {"banner": ["server v1 starting", "", "  \t"]}, 3),
        ]
        for kind in kinds:
            for name, extra, stray in shapes:
                with self.subTest(kind + name):
                    args = self.child_args(kind=kind, **extra)
                    answers, closed = self.exchange(
                        args, [INITIALIZE, LIST % 1, CALL % 2, CALL % 3], verbose=True)
                    self.assertEqual(b'{"jsonrpc":"2.0","id":0,"result":', answers[0][:33])
                    self.assertEqual([tool_result(1, 1, "tools/list"),
                                      tool_result(2, 2, "tools/call"),
                                      tool_result(3, 3, "tools/call")], answers[1:])
                    self.assertEqual(
                        [("line", 0, HANDSHAKE[0]), ("line", 0, HANDSHAKE[1]),
                         ("line", 0, LIST_UPSTREAM), ("ran", 0, "tools/list"),
                         ("line", 0, CALL_UPSTREAM), ("ran", 0, "tools/call"),
                         ("line", 0, CALL_UPSTREAM), ("ran", 0, "tools/call")],
                        self.received())
                    self.assertEqual(stray, closed.stderr.count(SKIPPED))
                    self.assertNotIn(b"initialize:", closed.stderr)

    @needs_child
    def test_a_child_that_refuses_the_handshake_is_used_as_without_it(self):
        # Refused and gone: each call fails on its own, nothing hangs.
        args = self.child_args(kind="refuse-exit")
        answers, closed = self.exchange(args, [LIST % 1, CALL % 2], verbose=True)
        for n, answer in zip((1, 2), answers):
            self.assertIn(answer, (error_line(n, "Broken pipe"),
                                   error_line(n, "Failed to parse JSON response: ")))
        self.assertIn(b"[DEBUG] Child server refused initialize: no initialize here\n",
                      closed.stderr)
        self.assertEqual([("line", 0, HANDSHAKE[0])], self.received())
        # A 2026-07-28-only server: no notifications/initialized; every request goes in the
        # modern form at once, none is refused.
        args = self.child_args(kind="modern")
        answers, closed = self.exchange(args, [LIST % 1, CALL % 2], verbose=True)
        self.assertEqual([tool_result(1, 1, "tools/list"), tool_result(2, 2, "tools/call")],
                         answers)
        self.assertEqual([("line", 0, HANDSHAKE[0]), ("line", 0, modern(LIST_UPSTREAM)),
                          ("ran", 0, "tools/list"), ("line", 0, modern(CALL_UPSTREAM)),
                          ("ran", 0, "tools/call")], self.received())
        self.assertNotIn(b"refused initialize", closed.stderr)
        self.assertEqual(1, closed.stderr.count(b"[INFO] Upstream speaks MCP 2026-07-28 only"))

    def test_a_socket_server_that_needs_the_handshake_gets_it_on_every_later_connection(self):
        for kind in ("python", "go"):
            with self.subTest(kind):
                args = self.socket_args(kind=kind)
                answers, closed = self.exchange(args, [LIST % 1, CALL % 2])
                # Each connection is a session of its own: one tool run in each.
                self.assertEqual([tool_result(1, 1, "tools/list"), tool_result(2, 1, "tools/call")],
                                 answers)
                received = self.received()
                self.assertEqual(
                    [("line", 1, LIST_UPSTREAM),
                     ("line", 2, HANDSHAKE[0]), ("line", 2, HANDSHAKE[1]),
                     ("line", 2, LIST_UPSTREAM), ("ran", 2, "tools/list"),
                     ("line", 3, HANDSHAKE[0]), ("line", 3, HANDSHAKE[1]),
                     ("line", 3, CALL_UPSTREAM), ("ran", 3, "tools/call")],
                    received)
        # A server that needs none sees one line per connection, as ever.
        args = self.socket_args(kind="plain")
        answers, _ = self.exchange(args, [LIST % 1, CALL % 2])
        self.assertEqual([tool_result(1, 1, "tools/list"), tool_result(2, 1, "tools/call")], answers)
        self.assertEqual([("line", 1, LIST_UPSTREAM), ("ran", 1, "tools/list"),
                          ("line", 2, CALL_UPSTREAM), ("ran", 2, "tools/call")], self.received())

    def server_requests_are_answered(self, args_for):
        for name, asked, expected in ASKED:
            with self.subTest(name):
                args = args_for(ask=asked)
                answers, closed = self.exchange(args, [CALL % 1, LIST % 2, CALL % 3], verbose=True)
                parsed = [json.loads(line) for line in expected]
                self.assertEqual([json.loads(tool_result(n, runs, method, parsed))
                                  for n, runs, method in answers_expected(args)],
                                 [json.loads(line) for line in answers])
                refusals = [line for line in expected if '"error"' in line]
                self.assertEqual(3 * len(refusals),
                                 closed.stderr.count(b"[DEBUG] Refused a request from the MCP server"))

    @needs_child
    def test_a_child_gets_an_answer_to_each_of_its_requests(self):
        self.server_requests_are_answered(self.child_args)

    def test_a_socket_server_gets_an_answer_on_the_same_connection(self):
        self.server_requests_are_answered(self.socket_args)


def answers_expected(args):
    """(client id, tool runs so far, method) of the three requests of server_requests_are_answered:
    a child counts its runs, a socket server each connection's."""
    child = args[0] == "-c"
    return [(1, 1, "tools/call"), (2, 2 if child else 1, "tools/list"),
            (3, 3 if child else 1, "tools/call")]


if __name__ == "__main__":
    unittest.main()
