"""An HTTP upstream that sends requests of its own in the event stream of an answer and waits
for their answers, which the program POSTs back at once."""

import json
import sys
import threading
import unittest

from harness import CALL, FIXTURES, LIST, ProgramTest, result_line
from test_http import forward
from test_lifecycle import ASKED

sys.path.insert(0, FIXTURES)
from http_upstream import Answer, ScriptedUpstream, json_answer  # noqa: E402

SESSION = "sid-5e2a"
VERSION = "2025-06-18"


def events(*messages):
    return b"".join(b"event: message\ndata: %s\n\n" % m.encode() for m in messages)


# How the upstream answers the POST of an answer: the program ignores it either way.
ACKNOWLEDGEMENTS = [
    Answer(status=202, content_type=None),
    json_answer('{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"huh"}}',
                status=400),
    Answer(body=events('{"jsonrpc":"2.0","method":"notifications/message"}'),
           content_type="text/event-stream"),
]


class AskingUpstream:
    """Answers each forwarded request with an event stream that holds `asked` and then, once
    as many answers as `asked` has requests have been POSTed back, the reply. With `session`
    it wants a session first, as stateful servers do."""

    def __init__(self, asked, session, acknowledgement):
        self.asked = asked
        self.session = session
        self.acknowledgement = acknowledgement
        self.expected = sum('"id"' in line for line in asked)
        self.answers = []  # (body, Mcp-Session-Id, MCP-Protocol-Version) of each answer POST
        self.runs = 0
        self.lock = threading.Lock()
        self.answered = None

    def __call__(self, request):
        if request.request_line.startswith("DELETE "):
            return Answer(status=200, content_type=None)
        message = json.loads(request.body)
        method = message.get("method")
        if self.session and method == "initialize":
            return json_answer(json.dumps({"jsonrpc": "2.0", "id": 1, "result": {
                "protocolVersion": VERSION, "capabilities": {}, "serverInfo": {"name": "s"}}}),
                headers=[("Mcp-Session-Id", SESSION)])
        if self.session and request.header("Mcp-Session-Id") != SESSION:
            return json_answer('{"jsonrpc":"2.0","id":null,"error":{"code":-32000,'
                               '"message":"Bad Request: Server not initialized"}}', status=400)
        if method is None:
            with self.lock:
                self.answers.append((request.body.decode(), request.header("Mcp-Session-Id"),
                                     request.header("MCP-Protocol-Version")))
                if len(self.answers) % self.expected == 0:
                    self.answered.set()
            return self.acknowledgement
        if method.startswith("notifications/"):
            return Answer(status=202, content_type=None)
        with self.lock:
            self.runs += 1
            self.answered = threading.Event()
            reply = json.dumps({"jsonrpc": "2.0", "id": 1, "result": {"ran": self.runs}})
            return Answer(body=events(*self.asked), body_after=events(reply),
                          content_type="text/event-stream", wait=self.answered)


class ServerRequestTest(ProgramTest):
    def test_each_request_of_the_upstream_is_answered_by_a_post_at_once(self):
        # The requests of the child and socket servers' table, in an event stream.
        n = 0
        for name, asked, expected in ASKED:
            for session in (False, True):
                acknowledgement = ACKNOWLEDGEMENTS[n % len(ACKNOWLEDGEMENTS)]
                n += 1
                with self.subTest(name, session=session, acknowledgement=n % 3):
                    script = AskingUpstream(asked, session, acknowledgement)
                    with ScriptedUpstream(script) as upstream:
                        result = forward(upstream.url(), CALL % 1, LIST % 2, args=["-v"],
                                         timeout=30)
                    self.assertEqual(0, result.status, result)
                    self.assertEqual(result_line(1, {"ran": 1}) + b"\n"
                                     + result_line(2, {"ran": 2}) + b"\n", result.stdout)
                    headers = (SESSION, VERSION) if session else (None, None)
                    self.assertEqual([(line, *headers) for line in expected] * 2, script.answers)
                    refusals = sum('"error"' in line for line in expected)
                    self.assertEqual(2 * refusals, result.stderr.count(
                        b"[DEBUG] Refused a request from the MCP server: "))
                    self.assertNotIn(b"[!]", result.stderr)


if __name__ == "__main__":
    unittest.main()
