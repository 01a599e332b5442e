"""Upstreams of the 2026-07-28 revision over HTTP: the one refused request, the modern form
(its bytes and headers), the header refresh, and the answers that must leave today's behaviour
alone. The built program against a scripted modern-only upstream."""

import base64
import json
import sys
import threading

from harness import FIXTURES, ProgramTest, error_line
from test_http import forward, status_lines

sys.path.insert(0, FIXTURES)
from http_upstream import Answer, ScriptedUpstream, json_answer  # noqa: E402

MODERN = "2026-07-28"
META = {"io.modelcontextprotocol/clientCapabilities": {},
        "io.modelcontextprotocol/clientInfo": {"name": "tarnwick", "version": "1.0.0"},
        "io.modelcontextprotocol/protocolVersion": MODERN}
META_TEXT = json.dumps(META, separators=(",", ":"))
SWITCH_LINE = "[INFO] Upstream speaks MCP 2026-07-28 only; sending per-request metadata"
REFRESH_LINE = "[DEBUG] Upstream rejected request headers; refreshing tools/list"

# The tools the scripted server offers: `locate` wants its arguments as headers.
TOOLS = [
    {"name": "echo", "inputSchema": {"type": "object", "properties": {"text": {"type": "string"}}}},
    {"name": "locate", "inputSchema": {"type": "object", "properties": {
        "region": {"type": "string", "x-mcp-header": "Region"},
        "count": {"type": "integer", "x-mcp-header": "Count"},
        "fast": {"type": "boolean", "x-mcp-header": "Fast"},
        "where": {"type": "object", "properties": {
            "city": {"type": "string", "x-mcp-header": "City"}}}}}},
    {"name": "odd", "inputSchema": {"type": "object", "properties": {
        "n": {"type": "number", "x-mcp-header": "N"}}}},
]


def call(request_id, name, arguments, extra=""):
    return ('{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":%s,"arguments":%s%s}}'
            % (request_id, json.dumps(name), json.dumps(arguments), extra))


def list_request(request_id):
    return '{"jsonrpc":"2.0","id":%d,"method":"tools/list"}' % request_id


def error_body(code, message, data=None):
    error = {"code": code, "message": message}
    if data is not None:
        error["data"] = data
    return json.dumps({"jsonrpc": "2.0", "id": 1, "error": error}, separators=(",", ":"))


def sorted_json(value):
    """`value` as the program writes it: compact, object keys in order."""
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=True)


def result_line(request_id, result):
    return ('{"jsonrpc":"2.0","id":%d,"result":%s}' % (request_id, sorted_json(result))).encode()


def error_answer_line(request_id, code, message, data=None):
    error = {"code": code, "message": message}
    if data is not None:
        error["data"] = data
    return ('{"jsonrpc":"2.0","id":%d,"error":%s}' % (request_id, sorted_json(error))).encode()


UNSUPPORTED = error_body(-32022, "Unsupported protocol version: the request did not name a "
                         "protocol version", {"supported": [MODERN]})


def header_value(text):
    """How the server reads a header value: the Base64 form decoded."""
    if text.startswith("=?base64?") and text.endswith("?="):
        return base64.b64decode(text[9:-2]).decode()
    return text


def param_text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


class ModernScript:
    """A server of the 2026-07-28 revision only: a request without the metadata gets `refusal`
    (400 -32022 by default); a modern one must carry the headers that match its body, else
    400 -32020. tools/list gives TOOLS (or `tools`); a call runs (kept in `ran` with the
    Mcp-Param headers it came with) and is answered with `result` or "ran {name}"."""

    def __init__(self, refusal=None, tools=None, result=None, declared=None):
        self.refusal = refusal or json_answer(UNSUPPORTED, status=400)
        self.tools = TOOLS if tools is None else tools
        self.result = result
        # The headers the server expects, per tool and argument (it knows its own schemas).
        self.declared = declared if declared is not None else {
            "locate": {"region": "Region", "count": "Count", "fast": "Fast"}}
        self.ran = []
        self.lock = threading.Lock()

    def __call__(self, request):
        with self.lock:
            return self.answer(request)

    def answer(self, request):
        message = json.loads(request.body)
        params = message.get("params")
        meta = params.get("_meta") if isinstance(params, dict) else None
        if not isinstance(meta, dict) or "io.modelcontextprotocol/protocolVersion" not in meta:
            return self.refusal
        mismatch = self.header_mismatch(request, message)
        if mismatch:
            return json_answer(error_body(-32020, "Bad Request: " + mismatch), status=400)
        if message["method"] == "tools/list":
            return self.ok({"tools": self.tools, "resultType": "complete"})
        self.ran.append((params["name"], {
            name: value for name, value in request.headers if name.lower().startswith("mcp-param-")}))
        return self.ok(self.result or {"content": [{"type": "text", "text": "ran " + params["name"]}],
                                       "resultType": "complete"})

    def header_mismatch(self, request, message):
        if request.header("MCP-Protocol-Version") != MODERN:
            return "protocol version header"
        if request.header("Mcp-Method") != message["method"]:
            return "method header"
        if message["method"] != "tools/call":
            return None
        params = message["params"]
        name = request.header("Mcp-Name")
        if name is None or header_value(name) != params["name"]:
            return "name header"
        for argument, header in self.declared.get(params["name"], {}).items():
            value = params.get("arguments", {}).get(argument)
            sent = request.header("Mcp-Param-" + header)
            if value is None:
                continue
            if sent is None or header_value(sent) != param_text(value):
                return "Mcp-Param-" + header
        return None

    @staticmethod
    def ok(result):
        return json_answer(json.dumps({"jsonrpc": "2.0", "id": 1, "result": result},
                                      separators=(",", ":")))


def methods(upstream):
    """Each request as "method modern|legacy"."""
    out = []
    for request in upstream.requests:
        message = json.loads(request.body)
        params = message.get("params")
        modern = isinstance(params, dict) and "_meta" in params
        out.append(f"{message['method']} {'modern' if modern else 'legacy'}")
    return out


def ran(request_id, name):
    return result_line(request_id, {"content": [{"type": "text", "text": "ran " + name}],
                                    "resultType": "complete"})


class EraTest(ProgramTest):
    def run_lines(self, script, *lines, args=()):
        with ScriptedUpstream(script) as upstream:
            result = forward(upstream.url(), *lines, args=args)
        self.assertEqual(0, result.status, result)
        return upstream, result


class SwitchTest(EraTest):
    def test_one_refused_request_then_the_modern_form_only(self):
        script = ModernScript()
        upstream, result = self.run_lines(script, list_request(3), call(4, "echo", {"text": "hi"}),
                                          call(5, "echo", {"text": "again"}))
        self.assertEqual(result_line(3, {"tools": TOOLS, "resultType": "complete"}) + b"\n"
                         + ran(4, "echo") + b"\n" + ran(5, "echo") + b"\n", result.stdout)
        self.assertEqual(b"", result.stderr)
        self.assertEqual(["tools/list legacy", "tools/list modern", "tools/call modern",
                          "tools/call modern"], methods(upstream))
        self.assertEqual([("echo", {}), ("echo", {})], script.ran)

    def test_bytes_of_the_modern_requests(self):
        upstream, _ = self.run_lines(ModernScript(), call(1, "echo", {"text": "hi"}),
                                     list_request(2))
        host = ("Host", f"127.0.0.1:{upstream.port}")
        post = [("Content-Type", "application/json"),
                ("Accept", "application/json, text/event-stream")]
        legacy = b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{"text":"hi"},"name":"echo"}}'
        modern = (b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"_meta":'
                  + META_TEXT.encode() + b',"arguments":{"text":"hi"},"name":"echo"}}')
        listed = (b'{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":'
                  + META_TEXT.encode() + b'}}')

        def length(body):
            return [("Content-Length", str(len(body)))]
        self.assertEqual([
            ("POST /mcp HTTP/1.1", [host, *post, *length(legacy)], legacy),
            ("POST /mcp HTTP/1.1", [host, *post, ("MCP-Protocol-Version", MODERN),
                                    ("Mcp-Method", "tools/call"), ("Mcp-Name", "echo"),
                                    *length(modern)], modern),
            ("POST /mcp HTTP/1.1", [host, *post, ("MCP-Protocol-Version", MODERN),
                                    ("Mcp-Method", "tools/list"), *length(listed)], listed),
        ], [(r.request_line, r.headers, r.body) for r in upstream.requests])

    def test_signals(self):
        signals = [
            ("-32022 naming the revision", UNSUPPORTED),
            ("-32022 without data", error_body(-32022, "Unsupported protocol version")),
            ("-32022 with other versions too", error_body(
                -32022, "Unsupported protocol version", {"supported": ["2025-11-25", MODERN]})),
            ("-32020", error_body(-32020, "Bad Request: missing header")),
        ]
        for name, body in signals:
            with self.subTest(name):
                script = ModernScript(refusal=json_answer(body, status=400))
                upstream, result = self.run_lines(script, call(1, "echo", {}))
                self.assertEqual((ran(1, "echo") + b"\n", b""), (result.stdout, result.stderr))
                self.assertEqual(["tools/call legacy", "tools/call modern"], methods(upstream))

    def test_event_stream_refusal_is_a_signal(self):
        refusal = Answer(status=400, content_type="text/event-stream",
                         body=("event: message\ndata: " + UNSUPPORTED + "\n\n").encode())
        upstream, result = self.run_lines(ModernScript(refusal=refusal), call(1, "echo", {}))
        self.assertEqual((ran(1, "echo") + b"\n", b""), (result.stdout, result.stderr))
        self.assertEqual(["tools/call legacy", "tools/call modern"], methods(upstream))

    def test_non_signals_are_handled_as_today(self):
        older = error_body(-32022, "Unsupported protocol version", {"supported": ["2025-06-18"]})
        cases = [
            ("-32602 at 400", error_body(-32602, "Invalid params"), 400, "400 Bad Request"),
            ("-32021 at 400", error_body(-32021, "Missing capability"), 400, "400 Bad Request"),
            ("-32022 naming older versions only", older, 400, "400 Bad Request"),
            ("-32022 at 200", UNSUPPORTED, 200, None),
            ("-32022 at 500", UNSUPPORTED, 500, "500 Internal Server Error"),
            ("-32601 at 404", error_body(-32601, "Method not found"), 404, "404 Not Found"),
        ]
        for name, body, status, status_text in cases:
            with self.subTest(name):
                script = ModernScript(refusal=json_answer(body, status=status))
                upstream, result = self.run_lines(script, call(1, "echo", {}))
                error = json.loads(body)["error"]
                self.assertEqual(error_answer_line(1, error["code"], error["message"],
                                                   error.get("data")) + b"\n", result.stdout)
                self.assertEqual(status_lines(status_text, body) if status_text else b"",
                                 result.stderr)
                self.assertEqual(["tools/call legacy"], methods(upstream))
                self.assertEqual([], script.ran)

    def test_a_failing_resend_is_not_sent_again(self):
        again = error_body(-32022, "Unsupported protocol version: 2026-07-28",
                           {"supported": ["2027-01-01"]})
        cases = [
            ("reset", Answer(drop="reset"),
             error_line(1, "Failed to send request to MCP server") + b"\n", b""),
            ("refused once more", json_answer(UNSUPPORTED, status=400),
             error_answer_line(1, -32022, json.loads(UNSUPPORTED)["error"]["message"],
                               {"supported": [MODERN]}) + b"\n",
             status_lines("400 Bad Request", UNSUPPORTED)),
            ("refused for another revision", json_answer(again, status=400),
             error_answer_line(1, -32022, "Unsupported protocol version: 2026-07-28",
                               {"supported": ["2027-01-01"]}) + b"\n",
             status_lines("400 Bad Request", again)),
            ("empty 200", Answer(status=200, content_type=None),
             error_line(1, "Empty response body from MCP server") + b"\n", b""),
        ]
        for name, resend, stdout, stderr in cases:
            with self.subTest(name):
                answers = iter([json_answer(UNSUPPORTED, status=400), resend])
                with ScriptedUpstream(lambda request: next(answers)) as upstream:
                    result = forward(upstream.url(), call(1, "echo", {}))
                self.assertEqual((stdout, stderr, 0), (result.stdout, result.stderr, result.status))
                self.assertEqual(["tools/call legacy", "tools/call modern"], methods(upstream))

    def test_once_modern_a_refusal_is_an_answer(self):
        answers = iter([json_answer(UNSUPPORTED, status=400),
                        ModernScript.ok({"content": [], "resultType": "complete"}),
                        json_answer(UNSUPPORTED, status=400)])
        with ScriptedUpstream(lambda request: next(answers)) as upstream:
            result = forward(upstream.url(), call(1, "echo", {}), call(2, "echo", {}))
        self.assertEqual(result_line(1, {"content": [], "resultType": "complete"}) + b"\n"
                         + error_answer_line(2, -32022, json.loads(UNSUPPORTED)["error"]["message"],
                                             {"supported": [MODERN]}) + b"\n", result.stdout)
        self.assertEqual(status_lines("400 Bad Request", UNSUPPORTED), result.stderr)
        self.assertEqual(["tools/call legacy", "tools/call modern", "tools/call modern"],
                         methods(upstream))

    def test_client_metadata_is_kept(self):
        upstream, result = self.run_lines(
            ModernScript(), call(1, "echo", {"text": "x"}, ',"_meta":{"progressToken":"p-1",'
                                 '"io.modelcontextprotocol/protocolVersion":"2025-06-18"}'))
        self.assertEqual(ran(1, "echo") + b"\n", result.stdout)
        sent = [json.loads(request.body)["params"]["_meta"] for request in upstream.requests]
        self.assertEqual([{"progressToken": "p-1",
                           "io.modelcontextprotocol/protocolVersion": "2025-06-18"},
                          {**META, "progressToken": "p-1"}], sent)

    def test_input_required_is_a_forwarding_failure(self):
        asking = {"resultType": "input_required",
                  "inputRequests": {"ok": {"method": "elicitation/create", "params": {}}}}
        _, result = self.run_lines(ModernScript(result=asking), call(1, "echo", {}),
                                   call(2, "echo", {}), args=["-v"])
        failure = error_line(1, "MCP server asked for client input, which is not relayed")
        self.assertEqual(failure + b"\n" + failure.replace(b'"id":1', b'"id":2') + b"\n",
                         result.stdout)
        self.assertIn(b"[ERROR] tools/call request failed: MCP server asked for client input, "
                      b"which is not relayed\n", result.stderr)

    def test_verbose_lines(self):
        script = ModernScript()
        with ScriptedUpstream(script) as upstream:
            url = upstream.url()
            result = forward(url, call(1, "locate", {"region": "eu"}), call(2, "echo", {}),
                             args=["-v"])
        first, second = call(1, "locate", {"region": "eu"}), call(2, "echo", {})
        self.assertEqual(ran(1, "locate") + b"\n" + ran(2, "echo") + b"\n", result.stdout)
        self.assertEqual("".join(line + "\n" for line in [
            "[INFO] Starting tarnwick",
            "[INFO] Transport mode: Http",
            f"[INFO] Target MCP server: {url}",
            "[INFO] Timeout: 30 seconds",
            f"[DEBUG] Received request: {first}",
            f"[INFO] Proxying tools/call request to {url}",
            SWITCH_LINE,
            REFRESH_LINE,
            "[DEBUG] Tool odd has invalid x-mcp-header annotations",
            f"[DEBUG] Received request: {second}",
            f"[INFO] Proxying tools/call request to {url}",
        ]).encode(), result.stderr)


class ParamHeaderTest(EraTest):
    def test_argument_values_as_headers(self):
        cases = [
            ("plain", {"region": "eu-west"}, {"Mcp-Param-Region": "eu-west"}),
            ("integer and boolean", {"region": "eu", "count": 12, "fast": False},
             {"Mcp-Param-Region": "eu", "Mcp-Param-Count": "12", "Mcp-Param-Fast": "false"}),
            ("negative integer, true", {"region": "eu", "count": -3, "fast": True},
             {"Mcp-Param-Region": "eu", "Mcp-Param-Count": "-3", "Mcp-Param-Fast": "true"}),
            ("absent and null", {"region": "eu", "count": None}, {"Mcp-Param-Region": "eu"}),
            ("non-ASCII", {"region": "Z\u00fcrich"}, {"Mcp-Param-Region": "=?base64?WsO8cmljaA==?="}),
            ("padded", {"region": " eu "}, {"Mcp-Param-Region": "=?base64?IGV1IA==?="}),
            ("nested", {"region": "eu", "where": {"city": "Oslo"}},
             {"Mcp-Param-Region": "eu", "Mcp-Param-City": "Oslo"}),
            ("too large an integer", {"region": "eu", "count": 2 ** 53},
             {"Mcp-Param-Region": "eu"}),
        ]
        for name, arguments, headers in cases:
            with self.subTest(name):
                script = ModernScript(declared={})
                _, result = self.run_lines(script, list_request(1), call(2, "locate", arguments))
                self.assertEqual(ran(2, "locate"), result.stdout.splitlines()[1])
                self.assertEqual([("locate", headers)], script.ran)

    def test_a_tool_with_invalid_annotations_gets_no_headers(self):
        script = ModernScript(declared={})
        _, result = self.run_lines(script, list_request(1), call(2, "odd", {"n": 1.5}),
                                   args=["-v"])
        self.assertEqual([("odd", {})], script.ran)
        self.assertIn(b"[DEBUG] Tool odd has invalid x-mcp-header annotations\n", result.stderr)

    def test_a_call_before_any_list_refreshes_the_headers_once(self):
        script = ModernScript()
        upstream, result = self.run_lines(script, call(1, "locate", {"region": "eu", "count": 2}),
                                          call(2, "locate", {"region": "us"}))
        self.assertEqual(ran(1, "locate") + b"\n" + ran(2, "locate") + b"\n", result.stdout)
        self.assertEqual(b"", result.stderr)
        self.assertEqual(["tools/call legacy", "tools/call modern", "tools/list modern",
                          "tools/call modern", "tools/call modern"], methods(upstream))
        self.assertEqual([("locate", {"Mcp-Param-Count": "2", "Mcp-Param-Region": "eu"}),
                          ("locate", {"Mcp-Param-Region": "us"})], script.ran)

    def test_a_refresh_that_changes_nothing_gives_the_refusal(self):
        # The server wants a header that no tools/list declares.
        script = ModernScript(declared={"echo": {"text": "Text"}})
        upstream, result = self.run_lines(script, call(1, "echo", {"text": "hi"}))
        refusal = error_body(-32020, "Bad Request: Mcp-Param-Text")
        self.assertEqual(error_answer_line(1, -32020, "Bad Request: Mcp-Param-Text") + b"\n",
                         result.stdout)
        self.assertEqual(status_lines("400 Bad Request", refusal), result.stderr)
        self.assertEqual(["tools/call legacy", "tools/call modern", "tools/list modern"],
                         methods(upstream))
        self.assertEqual([], script.ran)

    def test_a_failed_refresh_gives_the_refusal(self):
        refusal = error_body(-32020, "Bad Request: Mcp-Param-Region")
        answers = iter([json_answer(UNSUPPORTED, status=400), json_answer(refusal, status=400),
                        Answer(drop="reset")])
        with ScriptedUpstream(lambda request: next(answers)) as upstream:
            result = forward(upstream.url(), call(1, "locate", {"region": "eu"}))
        self.assertEqual(error_answer_line(1, -32020, "Bad Request: Mcp-Param-Region") + b"\n",
                         result.stdout)
        self.assertEqual(status_lines("400 Bad Request", refusal), result.stderr)
        self.assertEqual(["tools/call legacy", "tools/call modern", "tools/list modern"],
                         methods(upstream))


class SessionInterplayTest(EraTest):
    def test_inside_a_session_the_refusal_is_an_answer(self):
        from test_http_session import HANDSHAKE, IDS, StatefulScript, calls, summary
        script = StatefulScript(faults={1: json_answer(UNSUPPORTED, status=400)})
        with ScriptedUpstream(script) as upstream:
            result = forward(upstream.url(), *calls(2))
        self.assertEqual(0, result.status)
        self.assertEqual(error_answer_line(1, -32022, json.loads(UNSUPPORTED)["error"]["message"],
                                           {"supported": [MODERN]}) + b"\n"
                         + result_line(2, {"ran": 2}) + b"\n", result.stdout)
        self.assertEqual(status_lines("400 Bad Request", UNSUPPORTED), result.stderr)
        self.assertEqual(HANDSHAKE + [f"POST tools/call {IDS[0]}"] * 2 + [f"DELETE {IDS[0]}"],
                         summary(upstream))
        self.assertNotIn(b"_meta", b"".join(request.body for request in upstream.requests))

    def test_a_modern_upstream_gets_no_session(self):
        # Its refusal speaks of a session, which must not start one.
        refusal = json_answer(error_body(-32022, "Unsupported protocol version (no session)",
                                         {"supported": [MODERN]}), status=400)
        upstream, result = self.run_lines(ModernScript(refusal=refusal), call(1, "echo", {}),
                                          call(2, "echo", {}))
        self.assertEqual(ran(1, "echo") + b"\n" + ran(2, "echo") + b"\n", result.stdout)
        self.assertEqual(["tools/call legacy", "tools/call modern", "tools/call modern"],
                         methods(upstream))
        for request in upstream.requests:
            self.assertNotIn("mcp-session-id", request.header_names())
