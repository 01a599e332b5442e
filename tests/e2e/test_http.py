"""The HTTP transport end to end: the built program against scripted loopback upstreams."""

import base64
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import CALL, DIRECT, FIXTURES, LIST, ProgramTest, error_line, result_line, run

sys.path.insert(0, FIXTURES)
from http_proxy import ScriptedProxy  # noqa: E402
from http_upstream import Answer, ScriptedUpstream, json_answer  # noqa: E402

ANSWER = '{"jsonrpc":"2.0","id":1,"result":{"tools":[]}}'


def status_lines(status, body):
    return (f"[!] MCP server returned error: {status}\n[!] Response body: {body}\n").encode()


def forward(url, *lines, args=(), env=None, timeout=60):
    """Runs the program against `url` with the given input lines."""
    stdin = "".join(line + "\n" for line in lines)
    return run(["-u", url, *args], stdin=stdin, env=harness.merged_env(DIRECT, env or {}),
               timeout=timeout)


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class HttpTest(ProgramTest):
    def assert_run(self, result, stdout, stderr=b""):
        self.assertEqual((stdout, stderr, 0), (result.stdout, result.stderr, result.status))

    def answer_to(self, answer, request=LIST % 5, args=()):
        """The program's output line for one request answered by `answer`, and stderr."""
        with ScriptedUpstream(answer) as upstream:
            result = forward(upstream.url(), request, args=args)
        self.assertEqual(0, result.status, result)
        return result.stdout.rstrip(b"\n"), result.stderr


class RequestOnTheWireTest(HttpTest):
    def test_post_line_headers_and_body(self):
        with ScriptedUpstream(json_answer(ANSWER)) as upstream:
            result = forward(upstream.url(), CALL % 7, LIST % 8,
                             '{"jsonrpc":"2.0","id":9,"method":"tools/call"}')
        self.assert_run(result, result_line(7, {"tools": []}) + b"\n" + result_line(8, {"tools": []})
                        + b"\n" + result_line(9, {"tools": []}) + b"\n")
        bodies = [
            b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{"k":"v"},"name":"echo"}}',
            b'{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}',
            b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":null}',
        ]
        self.assertEqual(3, len(upstream.requests))
        for request, body in zip(upstream.requests, bodies):
            self.assertEqual("POST /mcp HTTP/1.1", request.request_line)
            self.assertEqual(sorted([
                ("accept", "application/json, text/event-stream"),
                ("content-length", str(len(body))),
                ("content-type", "application/json"),
                ("host", f"127.0.0.1:{upstream.port}"),
            ]), sorted((name.lower(), value) for name, value in request.headers))
            self.assertEqual(body, request.body)
        # One connection carries every request.
        self.assertEqual(1, len({request.port for request in upstream.requests}))

    def test_trailing_slashes_are_removed(self):
        cases = [("/mcp/", "/mcp"), ("/mcp///", "/mcp"), ("/a/b/", "/a/b"), ("/", "/"),
                 ("//", "/"), ("", "/"), ("/mcp?x=/", "/mcp?x=")]
        for path, posted in cases:
            with self.subTest(path=path), ScriptedUpstream(json_answer(ANSWER)) as upstream:
                self.assert_run(forward(upstream.url(path), LIST % 1),
                                result_line(1, {"tools": []}) + b"\n")
                self.assertEqual(f"POST {posted} HTTP/1.1", upstream.requests[0].request_line)

    def test_user_info_becomes_basic_credentials(self):
        cases = [("alice:s3cret@", b"alice:s3cret"), ("al%20ice:p%40ss%3A@", b"al ice:p@ss:"),
                 ("bob@", b"bob:"), (":only@", b":only")]
        for userinfo, credentials in cases:
            with self.subTest(userinfo=userinfo), ScriptedUpstream(json_answer(ANSWER)) as upstream:
                self.assert_run(forward(upstream.url(userinfo=userinfo), LIST % 1),
                                result_line(1, {"tools": []}) + b"\n")
                request = upstream.requests[0]
                self.assertEqual("POST /mcp HTTP/1.1", request.request_line)
                self.assertEqual("Basic " + base64.b64encode(credentials).decode(),
                                 request.header("Authorization"))

    def test_verbose_lines_hide_the_password(self):
        with ScriptedUpstream(json_answer(ANSWER)) as upstream:
            url = upstream.url(userinfo="alice:s3cret@")
            result = forward(url, LIST % 1, args=["-v"])
        shown = url.replace("s3cret", "***")
        self.assertEqual(0, result.status)
        self.assertNotIn(b"s3cret", result.stderr)
        self.assertIn(f"[INFO] Target MCP server: {shown}\n".encode(), result.stderr)
        self.assertIn(f"[INFO] Proxying tools/list request to {shown}\n".encode(), result.stderr)

    def test_multi_megabyte_body_is_sent_without_expect(self):
        text = "x" * (3 << 20)
        request = '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"t":"%s"}}' % text
        answer = json.dumps({"jsonrpc": "2.0", "id": 1, "result": {"echo": text}})
        with ScriptedUpstream(json_answer(answer)) as upstream:
            result = forward(upstream.url(), request)
        self.assert_run(result, result_line(2, {"echo": text}) + b"\n")
        sent = upstream.requests[0]
        self.assertIsNone(sent.header("Expect"))
        self.assertEqual(('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"t":"%s"}}'
                          % text).encode(), sent.body)


class AnswerDecodingTest(HttpTest):
    def test_plain_json_and_event_streams(self):
        response = '{"jsonrpc":"2.0","id":1,"result":{"n":1}}'
        notice = '{"jsonrpc":"2.0","method":"notifications/progress","params":{"p":1}}'
        cases = [
            ("plain", response, "application/json"),
            ("plain with trailing white space", response + " \r\n\n", "application/json"),
            ("event stream", f"event: message\ndata: {response}\n\n", "text/event-stream"),
            ("CRLF", f"event: message\r\ndata: {response}\r\n\r\n", "text/event-stream"),
            ("two events", f"data: {response}\n\ndata: {{\"result\":2}}\n\n", "text/event-stream"),
            ("notification first", f"event: message\ndata: {notice}\n\nevent: message\n"
                                   f"data: {response}\n\n", "text/event-stream"),
            ("data without space", f"data:{response}\n\n", "text/event-stream"),
            ("data split over lines", 'data: {"jsonrpc":"2.0","id":1,\ndata: "result":{"n":1}}\n\n',
             "text/event-stream"),
            ("stream labelled JSON", f"data: {response}\n\n", "application/json"),
        ]
        for name, body, content_type in cases:
            with self.subTest(name):
                line, stderr = self.answer_to(json_answer(body, content_type=content_type))
                self.assertEqual((result_line(5, {"n": 1}), b""), (line, stderr))

    def test_data_inside_a_json_string_is_plain_json(self):
        body = '{"jsonrpc":"2.0","id":1,"result":{"s":"x data: y\\ndata:z"}}'
        line, _ = self.answer_to(json_answer(body))
        self.assertEqual(result_line(5, {"s": "x data: y\ndata:z"}), line)

    def test_failures_name_status_and_text(self):
        cases = [
            (200, "", "Empty response body from MCP server"),
            (202, " \r\n\t\u00a0\u3000", "Empty response body from MCP server"),
            (200, "event: message\n\n", "No data found in SSE response"),
            (200, "data: \n\ndata:\n\n", "No data found in SSE response"),
            (200, "data: {bad\n\n", "Failed to parse SSE JSON data. Status: 200 OK, Data: {bad"),
            (200, '{"a":1} x', 'Failed to parse JSON response. Status: 200 OK, Body: {"a":1} x'),
        ]
        for status, body, message in cases:
            for content_type in ("application/json", "text/event-stream"):
                with self.subTest(body=body, content_type=content_type):
                    line, stderr = self.answer_to(
                        Answer(status=status, body=body.encode(), content_type=content_type))
                    self.assertEqual((error_line(5, message), b""), (line, stderr))

    def test_charsets(self):
        cases = [
            ("latin-1 label is windows-1252", b'{"result":"\x80\xe9"}',
             "application/json; charset=ISO-8859-1", "\u20ac\u00e9"),
            ("no charset is UTF-8", '{"result":"\u20ac"}'.encode(), "application/json", "\u20ac"),
            ("malformed UTF-8", b'{"result":"a\xffb"}', "application/json", "a\ufffdb"),
            ("UTF-16LE byte-order mark", b"\xff\xfe" + '{"result":"\u00e9"}'.encode("utf-16-le"),
             "application/json; charset=utf-8", "\u00e9"),
            ("UTF-16BE byte-order mark", b"\xfe\xff" + '{"result":"\u00e9"}'.encode("utf-16-be"),
             "application/json", "\u00e9"),
            ("UTF-8 byte-order mark", b'\xef\xbb\xbf{"result":"\xc3\xa9"}',
             "application/json; charset=windows-1252", "\u00e9"),
        ]
        for name, body, content_type, text in cases:
            with self.subTest(name):
                line, stderr = self.answer_to(Answer(body=body, content_type=content_type))
                self.assertEqual((result_line(5, text), b""), (line, stderr))

    def test_characters_split_between_reads(self):
        # The body comes in two halves with a pause between them; the halves meet inside
        # the bytes under test, which must read the same as in one piece.
        cases = [
            ("euro sign", b"\xe2\x82\xac", "\u20ac"),
            ("four-byte character", b"\xf0\x9f\x98\x80", "\U0001f600"),
            ("truncated sequence", b"\xe2\x82x", "\ufffdx"),
            ("surrogate", b"\xed\xa0\x80", "\ufffd\ufffd\ufffd"),
        ]
        for name, middle, text in cases:
            for cut in range(1, len(middle)):
                with self.subTest(name, cut=cut):
                    head = b'{"result":"' + b"a" * 100
                    # As many b as put the half of the body `cut` bytes into `middle`.
                    bees = 2 * (len(head) + cut) - len(head) - len(middle) - 2
                    body = head + middle + b"b" * bees + b'"}'
                    self.assertEqual(len(head) + cut, len(body) // 2)
                    line, stderr = self.answer_to(Answer(body=body, body_delay=0.2))
                    expected = "a" * 100 + text + "b" * bees
                    self.assertEqual((result_line(5, expected), b""), (line, stderr))


class FailureStatusTest(HttpTest):
    def test_json_rpc_error_with_500_reaches_the_client(self):
        body = '{"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"boom","data":[1]}}'
        line, stderr = self.answer_to(json_answer(body, status=500), request=CALL % 4)
        self.assertEqual(
            b'{"jsonrpc":"2.0","id":4,"error":{"code":-32000,"data":[1],"message":"boom"}}', line)
        self.assertEqual(status_lines("500 Internal Server Error", body), stderr)

    def test_result_with_unknown_status_is_a_success(self):
        body = '{"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"a\\nb"}]}}'
        line, stderr = self.answer_to(json_answer(body, status=599))
        self.assertEqual(result_line(5, {"content": [{"text": "a\\nb", "type": "text"}]}), line)
        self.assertEqual(status_lines("599 <unknown status code>", body), stderr)

    def test_non_json_rpc_body_with_failure_status_fails(self):
        # A 401 whose WWW-Authenticate has no Bearer challenge asks for no sign-in.
        cases = [(401, "401 Unauthorized", '{"detail":"Unauthorized"}'),
                 (404, "404 Not Found", '{"error":"no such endpoint"}'),
                 (503, "503 Service Unavailable", "data: {\"error\":{\"code\":\"x\"}}\n\n")]
        for status, shown, body in cases:
            with self.subTest(status=status):
                line, stderr = self.answer_to(json_answer(
                    body, status=status, headers=[("WWW-Authenticate", 'Basic realm="mcp"')]))
                self.assertEqual(error_line(5, f"MCP server returned error: {shown}"), line)
                self.assertEqual(status_lines(shown, body), stderr)

    def test_unauthorized_without_a_challenge_looks_for_a_sign_in_first(self):
        # A 401 without WWW-Authenticate may be a server that signs users in: its metadata is
        # looked for (here every address answers the same 401), then the answer is the same.
        body = '{"detail":"Unauthorized"}'
        with tempfile.TemporaryDirectory() as state:
            with ScriptedUpstream(json_answer(body, status=401)) as upstream:
                result = forward(upstream.url(), LIST % 5, env={"XDG_STATE_HOME": state})
            self.assertEqual([], os.listdir(state))
        self.assertEqual(0, result.status)
        self.assertEqual(error_line(5, "MCP server returned error: 401 Unauthorized") + b"\n",
                         result.stdout)
        origin = f"http://127.0.0.1:{upstream.port}"
        self.assertEqual(
            f"[!] Sign-in not possible: no authorization server metadata at {origin}/\n".encode()
            + status_lines("401 Unauthorized", body), result.stderr)
        self.assertEqual(["POST /mcp HTTP/1.1",
                          "GET /.well-known/oauth-protected-resource/mcp HTTP/1.1",
                          "GET /.well-known/oauth-protected-resource HTTP/1.1",
                          "GET /.well-known/oauth-authorization-server HTTP/1.1",
                          "GET /.well-known/openid-configuration HTTP/1.1"],
                         [request.request_line for request in upstream.requests])

    def test_html_page_with_502_fails_to_parse_without_status_lines(self):
        body = "<html>\n<body>Bad gateway</body>\n</html>\n"
        line, stderr = self.answer_to(Answer(status=502, body=body.encode(),
                                             content_type="text/html"))
        self.assertEqual(
            error_line(5, f"Failed to parse JSON response. Status: 502 Bad Gateway, Body: {body}"),
            line)
        self.assertEqual(b"", stderr)

    def test_status_lines_show_the_body_before_escaping(self):
        body = '{"result":{"content":[{"text":"<\'>"}]}}'
        line, stderr = self.answer_to(json_answer(body, status=400))
        self.assertEqual(result_line(5, {"content": [{"text": "\\u003C\\u0027\\u003E"}]}), line)
        self.assertEqual(status_lines("400 Bad Request", body), stderr)


class ResultEscapingTest(HttpTest):
    def test_texts_of_result_content_items_only(self):
        upstream_result = {
            "content": [
                {"type": "text", "text": "It's"},
                {"type": "text", "text": "<b>"},
                {"type": "text", "text": 'say"hi"'},
                {"type": "text", "text": "`ls`"},
                {"type": "text", "text": "one\ntwo"},
                {"type": "text", "text": "\r\n"},
                {"type": "text", "text": "\\u0027'"},
                {"type": "text", "text": ""},
                {"type": "image", "text": "<img>", "data": "<x>"},
                {"type": "text", "text": 5},
                {"type": "resource", "resource": {"text": "<'>"}},
            ],
            "other": "<'>",
        }
        expected = json.loads(json.dumps(upstream_result))
        replaced = ["It\\u0027s", "\\u003Cb\\u003E", "say\\u0022hi\\u0022", "\\u0060ls\\u0060",
                    "one\\ntwo", "\r\\n", "\\u0027\\u0027", "", "\\u003Cimg\\u003E"]
        for item, text in zip(expected["content"], replaced):
            item["text"] = text
        answer = json.dumps({"jsonrpc": "2.0", "id": 1, "result": upstream_result})
        line, _ = self.answer_to(json_answer(answer), request=CALL % 3)
        self.assertEqual(expected, json.loads(line)["result"])

    def test_other_shapes_are_unchanged(self):
        results = [[{"text": "<'>"}], {"content": {"text": "<'>"}}, "<'>"]
        for result in results:
            with self.subTest(result=result):
                answer = json.dumps({"jsonrpc": "2.0", "id": 1, "result": result})
                line, _ = self.answer_to(json_answer(answer))
                self.assertEqual(result, json.loads(line)["result"])

    def test_exact_bytes_of_escaped_results(self):
        # (the upstream's result as it stands, the result the response carries), as JSON bodies
        # and as event streams: one event, one after a notification, one over two data lines.
        cases = [
            (r'{"content":[{"type":"text","text":"It' + "'" + r's <b>\"hi\"</b> `ls`\nend"}]}',
             r'{"content":[{"text":"It\\u0027s \\u003Cb\\u003E\\u0022hi\\u0022\\u003C/b\\u003E'
             r' \\u0060ls\\u0060\\nend","type":"text"}]}'),
            (r'{"content":[{"text":"\u0027\u0022\u000a\u003c\u0060\u003E\u00e9\u000D"}]}',
             r'{"content":[{"text":"\\u0027\\u0022\\n\\u003C\\u0060\\u003E' + "\u00e9" + r'\r"}]}'),
            (r'{"content":[{"text":"a\\b \\\" \\n\t\u0001\/"}]}',
             r'{"content":[{"text":"a\\b \\\\u0022 \\n\t\u0001/"}]}'),
            (r'{"content":[{"text":"' + "'" + r'","text":"<x>"}]}',
             r'{"content":[{"text":"\\u003Cx\\u003E"}]}'),
            (r'{"content":[{"text":"<"}],"content":[{"text":"' + "'" + r'"}]}',
             r'{"content":[{"text":"\\u0027"}]}'),
            (r'{"content":[{"text":5},{"text":null},{"text":["<"]},"<",["<"],{"text":{"text":"<"}}]}',
             r'{"content":[{"text":5},{"text":null},{"text":["<"]},"<",["<"],{"text":{"text":"<"}}]}'),
            (r'{"structuredContent":{"content":[{"text":"<"}]},"content":[{"type":"resource",'
             r'"resource":{"text":"<","content":[{"text":"<"}]}}],"_meta":{"text":"<"}}',
             r'{"_meta":{"text":"<"},"content":[{"resource":{"content":[{"text":"<"}],"text":"<"},'
             r'"type":"resource"}],"structuredContent":{"content":[{"text":"<"}]}}'),
            ('{ "isError" : false ,\n "content" : [ { "type" : "text" , "text" : ">" } ] }',
             r'{"content":[{"text":"\\u003E","type":"text"}],"isError":false}'),
            (r'{"content":[{"text":"plain é \\u0027"}]}', r'{"content":[{"text":"plain é \\u0027"}]}'),
            (r'{"n":1,"content":[{"text":5},{"text":null},1.5,true,{"text":false},{"text":"<"}]}',
             r'{"content":[{"text":5},{"text":null},1.5,true,{"text":false},{"text":"\\u003C"}],"n":1}'),
            (r'{"content":{"text":"<"}}', r'{"content":{"text":"<"}}'),
            (r'"<\n>"', r'"<\n>"'),
            (r'[{"content":[{"text":"<"}]}]', r'[{"content":[{"text":"<"}]}]'),
            (r'{"content":[{"text":"\ud800<"}]}', None),  # the tree path's error
        ]
        # A long text: the scans' blocks and their ends.
        long_text = "".join(f"{i}{chr(34) if i % 7 == 0 else ''}<'`\n>" + "x" * (i % 40)
                            for i in range(3000))
        escaped = long_text
        for char, replacement in [("'", "\\u0027"), ("`", "\\u0060"), ('"', "\\u0022"),
                                  ("<", "\\u003C"), (">", "\\u003E"), ("\n", "\\n")]:
            escaped = escaped.replace(char, replacement)
        cases.append(('{"content":[{"text":%s}]}' % json.dumps(long_text),
                      '{"content":[{"text":%s}]}' % json.dumps(escaped, ensure_ascii=False)))
        notification = 'data: {"jsonrpc":"2.0","method":"notifications/progress","params":{}}\n\n'
        for upstream_result, expected in cases:
            body = '{"jsonrpc":"2.0","id":1,"result":%s}' % upstream_result
            split = body.replace('"id":1,', '"id":1,\ndata: ', 1)
            answers = {"json": json_answer(body),
                       "event": Answer(body=f"event: message\ndata: {body}\n\n".encode(),
                                       content_type="text/event-stream"),
                       "after notification": Answer(body=f"{notification}data: {body}\n\n".encode(),
                                                    content_type="text/event-stream"),
                       "two data lines": Answer(body=f"data: {split}\n\n".encode(),
                                                content_type="text/event-stream")}
            for kind, answer in answers.items():
                if "\n" in body and kind != "json":
                    continue
                with self.subTest(result=upstream_result[:80], kind=kind):
                    line, stderr = self.answer_to(answer, request=CALL % 5)
                    if expected is None and kind == "after notification":
                        # No event reads as a response: the first one that reads is the answer.
                        self.assertEqual(b'{"jsonrpc":"2.0","id":5,"result":{"jsonrpc":"2.0",'
                                         b'"method":"notifications/progress","params":{}}}', line)
                    elif expected is None:
                        self.assertTrue(line.startswith(b'{"jsonrpc":"2.0","id":5,"error":'), line)
                    else:
                        self.assertEqual(
                            ('{"jsonrpc":"2.0","id":5,"result":%s}' % expected).encode(), line)
                    self.assertEqual(b"", stderr)


def redirect(location, status=302):
    return Answer(status=status, headers=[("Location", location)], content_type="text/plain",
                  body=b"moved")


class RedirectTest(HttpTest):
    def chain(self, hops, final=ANSWER):
        """An upstream that redirects /r/N to /r/N-1 ... and answers at /r/0."""
        def script(request):
            number = int(request.path.rsplit("/", 1)[1])
            return redirect(f"/r/{number - 1}") if number else json_answer(final)
        return ScriptedUpstream(script)

    def test_ten_redirects_are_followed_and_eleven_fail(self):
        for hops, expected in [(10, result_line(1, {"tools": []})),
                               (11, error_line(1, "Failed to send request to MCP server"))]:
            with self.subTest(hops=hops), self.chain(hops) as upstream:
                self.assert_run(forward(upstream.url(f"/r/{hops}"), LIST % 1), expected + b"\n")
                self.assertEqual(min(hops, 10) + 1, len(upstream.requests))

    def test_one_deadline_covers_every_hop(self):
        def script(request):
            number = int(request.path.rsplit("/", 1)[1])
            if number:
                return Answer(status=307, headers=[("Location", f"/r/{number - 1}")],
                              head_delay=0.4)
            return json_answer(ANSWER)
        with ScriptedUpstream(script) as upstream:
            result = forward(upstream.url("/r/4"), LIST % 1, args=["-t", "1"])
        self.assert_run(result, error_line(1, "Failed to send request to MCP server") + b"\n")
        # A deadline per hop would reach all five; a slow start (Wine, a loaded machine) may
        # leave time for only two hops.
        self.assertIn(len(upstream.requests), (2, 3))

    def test_see_other_and_found_become_get_without_body(self):
        for status in (301, 302, 303):
            def script(request, status=status):
                return redirect("/final", status) if request.path == "/mcp" else json_answer(ANSWER)
            with self.subTest(status=status), ScriptedUpstream(script) as upstream:
                self.assert_run(forward(upstream.url(), CALL % 1, CALL % 2),
                                result_line(1, {"tools": []}) + b"\n"
                                + result_line(2, {"tools": []}) + b"\n")
                first, second, third, _ = upstream.requests
                self.assertEqual("POST /mcp HTTP/1.1", first.request_line)
                self.assertEqual("GET /final HTTP/1.1", second.request_line)
                self.assertEqual(b"", second.body)
                self.assertEqual(["host", "accept"], second.header_names())
                # The next request is a POST again, with all of its headers.
                self.assertEqual((first.request_line, first.headers, first.body),
                                 (third.request_line, third.headers, third.body))

    def test_temporary_redirect_repeats_the_post(self):
        for status in (307, 308):
            def script(request, status=status):
                return redirect("/final", status) if request.path == "/mcp" else json_answer(ANSWER)
            with self.subTest(status=status), ScriptedUpstream(script) as upstream:
                forward(upstream.url(), CALL % 1)
                first, second = upstream.requests
                self.assertEqual("POST /final HTTP/1.1", second.request_line)
                self.assertEqual(first.body, second.body)
                self.assertEqual(first.headers[1:], second.headers[1:])

    def test_credentials_stay_with_their_host(self):
        with ScriptedUpstream(json_answer(ANSWER)) as other:
            def script(request):
                if request.path == "/mcp":
                    return redirect("/same", 307)
                return redirect(other.url("/other"), 307)
            with ScriptedUpstream(script) as upstream:
                result = forward(upstream.url(userinfo="alice:s3cret@"), LIST % 1)
            self.assert_run(result, result_line(1, {"tools": []}) + b"\n")
        auth = "Basic " + base64.b64encode(b"alice:s3cret").decode()
        self.assertEqual([auth, auth], [r.header("Authorization") for r in upstream.requests])
        self.assertIsNone(other.requests[0].header("Authorization"))

    def test_redirect_to_another_scheme_fails(self):
        with ScriptedUpstream(redirect("file:///etc/passwd")) as upstream:
            self.assert_run(forward(upstream.url(), LIST % 1),
                            error_line(1, "Failed to send request to MCP server") + b"\n")


class SendFailureTest(HttpTest):
    def test_head_later_than_timeout_fails_to_send(self):
        answer = json_answer(ANSWER, head_delay=3)
        line, _ = self.answer_to(answer, args=["-t", "1"])
        self.assertEqual(error_line(5, "Failed to send request to MCP server"), line)

    def test_body_later_than_timeout_fails_to_read(self):
        answer = json_answer(ANSWER, body_delay=3)
        line, _ = self.answer_to(answer, args=["-t", "1"])
        self.assertEqual(error_line(5, "Failed to read response body"), line)

    def test_next_request_after_a_timeout_is_served(self):
        answers = iter([json_answer(ANSWER, body_delay=3), json_answer(ANSWER, head_delay=3),
                        json_answer(ANSWER)])
        with ScriptedUpstream(lambda request: next(answers)) as upstream:
            result = forward(upstream.url(), LIST % 1, LIST % 2, LIST % 3, args=["-t", "1"])
        self.assert_run(result, error_line(1, "Failed to read response body") + b"\n"
                        + error_line(2, "Failed to send request to MCP server") + b"\n"
                        + result_line(3, {"tools": []}) + b"\n")

    def test_huge_timeout_means_no_limit(self):
        for timeout in ("18446744073709551615", "4000001", "86400"):
            with self.subTest(timeout=timeout):
                line, _ = self.answer_to(json_answer(ANSWER), args=["-t", timeout])
                self.assertEqual(result_line(5, {"tools": []}), line)

    def test_zero_timeout_fails_without_traffic(self):
        with ScriptedUpstream(json_answer(ANSWER)) as upstream:
            result = forward(upstream.url(), LIST % 1, args=["-t", "0"])
        self.assert_run(result, error_line(1, "Failed to send request to MCP server") + b"\n")
        self.assertEqual([], upstream.requests)

    def test_other_schemes_and_bad_urls_touch_nothing(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.settimeout(0.2)
        port = listener.getsockname()[1]
        try:
            for url in (f"ftp://127.0.0.1:{port}/x", "file:///etc/passwd", f"ws://127.0.0.1:{port}",
                        "127.0.0.1/mcp", "not a url", f"http://127.0.0.1:{port}:{port}/"):
                with self.subTest(url=url):
                    self.assert_run(forward(url, LIST % 1),
                                    error_line(1, "Failed to send request to MCP server") + b"\n")
                    with self.assertRaises(socket.timeout):
                        listener.accept()
        finally:
            listener.close()

    def test_unreachable_port(self):
        port = free_port()
        self.assert_run(forward(f"http://127.0.0.1:{port}/mcp", LIST % 1, CALL % 2),
                        error_line(1, "Failed to send request to MCP server") + b"\n"
                        + error_line(2, "Failed to send request to MCP server") + b"\n")


class NoResendTest(HttpTest):
    """A request that reached the upstream is never written again, even on a connection kept
    alive from an earlier request that dies before the answer."""

    def calls(self, count):
        return [CALL.replace('"k":"v"', '"k":"%d"' % n) % n for n in range(1, count + 1)]

    def test_connection_lost_after_the_request_fails_that_call_alone(self):
        cases = [
            ("closed once the request is read", Answer(drop="close"),
             "Failed to send request to MCP server"),
            ("reset once the request is read", Answer(drop="reset"),
             "Failed to send request to MCP server"),
            ("closed inside the body", json_answer(ANSWER, drop="cut"),
             "Failed to read response body"),
        ]
        for name, dropped, message in cases:
            with self.subTest(name):
                # The second call goes out on the connection of the first, and is lost.
                answers = iter([json_answer(ANSWER), dropped, json_answer(ANSWER)])
                with ScriptedUpstream(lambda request: next(answers)) as upstream:
                    result = forward(upstream.url(), *self.calls(3))
                self.assert_run(result, result_line(1, {"tools": []}) + b"\n"
                                + error_line(2, message) + b"\n"
                                + result_line(3, {"tools": []}) + b"\n")
                sent = [json.loads(request.body)["params"]["arguments"]["k"]
                        for request in upstream.requests]
                self.assertEqual(["1", "2", "3"], sent)
                first, second, third = upstream.requests
                self.assertEqual(first.port, second.port)
                self.assertNotEqual(second.port, third.port)

    def test_connection_closed_while_idle_is_replaced(self):
        # The upstream closes the kept-alive connection after its answer; the next call finds
        # it closed before sending anything and goes out once, on a new connection.
        answers = iter([json_answer(ANSWER, close_after=True), json_answer(ANSWER)])
        with ScriptedUpstream(lambda request: next(answers)) as upstream:
            with harness.Session(["-u", upstream.url()], env=DIRECT) as session:
                first, second = self.calls(2)
                self.assertEqual(result_line(1, {"tools": []}), session.request(first))
                time.sleep(0.5)
                self.assertEqual(result_line(2, {"tools": []}), session.request(second))
                closed = session.close()
                self.assertEqual((b"", b"", 0), (closed.stdout, closed.stderr, closed.status))
        self.assertEqual(2, len(upstream.requests))
        self.assertNotEqual(upstream.requests[0].port, upstream.requests[1].port)


class TlsTest(HttpTest):
    def certificate(self, directory, name):
        key, cert = os.path.join(directory, "key.pem"), os.path.join(directory, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", cert, "-days", "1", "-subj", f"/CN={name}", "-addext",
                        f"subjectAltName={name}"], check=True, capture_output=True)
        return key, cert

    def test_self_signed_certificate_is_refused(self):
        with tempfile.TemporaryDirectory() as directory:
            key, cert = self.certificate(directory, "IP:127.0.0.1")
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            with ScriptedUpstream(json_answer(ANSWER), tls_context=context) as upstream:
                result = forward(upstream.url(scheme="https"), LIST % 1)
        self.assert_run(result, error_line(1, "Failed to send request to MCP server") + b"\n")
        self.assertEqual([], upstream.requests)

    def test_client_hello_offers_h2_tls_1_2_and_up_and_names_the_server(self):
        port = free_port()
        with tempfile.TemporaryDirectory() as directory:
            key, cert = self.certificate(directory, "DNS:localhost")
            server = subprocess.Popen(
                ["openssl", "s_server", "-accept", f"127.0.0.1:{port}", "-cert", cert, "-key", key,
                 "-alpn", "h2,http/1.1", "-trace", "-naccept", "1"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            try:
                for line in server.stdout:
                    if line.strip() == b"ACCEPT":
                        break
                else:
                    self.fail("openssl s_server did not start")
                result = forward(f"https://localhost:{port}/mcp", LIST % 1)
                trace = server.communicate(timeout=10)[0].decode(errors="replace")
            finally:
                if server.poll() is None:
                    server.kill()
                    server.communicate()
        self.assert_run(result, error_line(1, "Failed to send request to MCP server") + b"\n")
        hello = trace[trace.index("ClientHello"):trace.index("ServerHello")]
        lines = [line.strip() for line in hello.splitlines()]
        self.assertIn("localhost", hello[hello.index("server_name"):])
        if harness.WINDOWS:
            # Schannel as libcurl drives it offers TLS 1.2 alone (1.3 too on Windows 11), and
            # libcurl leaves ALPN out when it finds itself under Wine.
            self.assertIn("client_version=0x303 (TLS 1.2)", lines)
            self.assertFalse(any("supported_versions" in line for line in lines))
            return
        alpn = lines.index(next(l for l in lines if "application_layer_protocol_negotiation" in l))
        self.assertEqual(["h2", "http/1.1"], lines[alpn + 1:alpn + 3])
        versions = lines.index(next(l for l in lines if "supported_versions" in l))
        self.assertEqual(["TLS 1.3 (772)", "TLS 1.2 (771)"], lines[versions + 1:versions + 3])
        self.assertFalse(lines[versions + 3].startswith("TLS 1."))


class ProxyTest(HttpTest):
    def through_proxy(self, env, userinfo=""):
        with ScriptedUpstream(json_answer(ANSWER)) as upstream, ScriptedProxy() as proxy:
            env = {name: value.replace("PROXY", userinfo + proxy.address)
                   for name, value in env.items()}
            result = forward(upstream.url(), LIST % 1, env=env)
        self.assert_run(result, result_line(1, {"tools": []}) + b"\n")
        self.assertEqual(1, len(upstream.requests))
        return upstream, proxy.requests

    def test_http_proxy_carries_http_requests(self):
        for name in ("HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"):
            with self.subTest(name):
                upstream, seen = self.through_proxy({name: "http://PROXY"})
                self.assertEqual(1, len(seen))
                self.assertEqual(f"POST http://127.0.0.1:{upstream.port}/mcp HTTP/1.1", seen[0][0])
                self.assertEqual(upstream.requests[0].body, seen[0][2])
                self.assertEqual(sorted([("Host", f"127.0.0.1:{upstream.port}"),
                                         ("Content-Type", "application/json"),
                                         ("Accept", "application/json, text/event-stream"),
                                         ("Content-Length", str(len(seen[0][2])))]),
                                 sorted(seen[0][1]))

    def test_proxy_credentials_are_basic_proxy_authorization(self):
        _, seen = self.through_proxy({"HTTP_PROXY": "PROXY"}, userinfo="p%40x:pw@")
        headers = dict((n.lower(), v) for n, v in seen[0][1])
        self.assertEqual("Basic " + base64.b64encode(b"p@x:pw").decode(),
                         headers["proxy-authorization"])

    def test_proxy_values_beyond_ascii_are_read_as_written(self):
        # On Windows too: the wide environment, not one narrowed through the ANSI code page.
        cases = [("us\u00e9r:p\u00e4\u20ac@", "us\u00e9r:p\u00e4\u20ac"),
                 ("\u65e5\u672c:\U0001F600@", "\u65e5\u672c:\U0001F600")]
        for userinfo, credentials in cases:
            with self.subTest(userinfo=userinfo):
                _, seen = self.through_proxy({"HTTP_PROXY": "http://PROXY"}, userinfo=userinfo)
                headers = dict((n.lower(), v) for n, v in seen[0][1])
                self.assertEqual("Basic " + base64.b64encode(credentials.encode()).decode(),
                                 headers["proxy-authorization"])

    def test_https_proxy_carries_https_requests(self):
        for name in ("HTTPS_PROXY", "https_proxy", "ALL_PROXY"):
            with self.subTest(name), ScriptedProxy() as proxy:
                url = "https://127.0.0.1:9/mcp"
                result = forward(url, LIST % 1, env={name: "http://u:p@" + proxy.address})
                self.assert_run(result,
                                error_line(1, "Failed to send request to MCP server") + b"\n")
                self.assertEqual(1, len(proxy.requests))
                line, headers, _ = proxy.requests[0]
                self.assertEqual("CONNECT 127.0.0.1:9 HTTP/1.1", line)
                self.assertIn(("Proxy-Authorization", "Basic dTpw"), headers)

    def test_proxy_is_bypassed_or_ignored(self):
        cases = [
            {"HTTP_PROXY": "PROXY", "NO_PROXY": "127.0.0.1"},
            {"HTTP_PROXY": "PROXY", "no_proxy": "example.com, 127.0.0.0/8"},
            {"ALL_PROXY": "PROXY", "NO_PROXY": "*"},
            {"HTTP_PROXY": "PROXY", "http_proxy": "PROXY", "REQUEST_METHOD": "GET"},
            {"HTTPS_PROXY": "PROXY"},
        ]
        for env in cases:
            with self.subTest(env=env):
                _, seen = self.through_proxy(env)
                self.assertEqual([], seen)


if __name__ == "__main__":
    unittest.main()
