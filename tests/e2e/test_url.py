"""The url option read as the WHATWG URL Standard reads it, seen on the wire: through a
recording proxy that answers every request, so that any host name can be used."""

import base64
import sys
import unittest

import harness
from harness import DIRECT, FIXTURES, LIST, ProgramTest, run

sys.path.insert(0, FIXTURES)
from http_proxy import ScriptedProxy  # noqa: E402
from http_upstream import Answer, ScriptedUpstream, json_answer  # noqa: E402

ANSWER = b'{"jsonrpc":"2.0","id":1,"result":{"tools":[]}}'
RESULT = b'{"jsonrpc":"2.0","id":1,"result":{"tools":[]}}\n'
SEND_FAILURE = (b'{"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":'
                b'"Internal error: Failed to send request to MCP server"}}\n')


def basic(credentials):
    return "Basic " + base64.b64encode(credentials.encode()).decode()


def through_proxy(url):
    """Runs one tools/list against `url` with every proxy variable naming a recording proxy;
    gives the program's result and the requests the proxy saw."""
    with ScriptedProxy(answer=ANSWER) as proxy:
        env = harness.merged_env(DIRECT,
                                 {"HTTP_PROXY": proxy.address, "HTTPS_PROXY": proxy.address})
        result = run(["-u", url], stdin=LIST % 1 + "\n", env=env, timeout=60)
    return result, proxy.requests


class UrlOnTheWireTest(ProgramTest):
    def test_http_request_target_host_and_credentials(self):
        # url text -> absolute-form request target, Host header, Authorization header
        cases = [
            ("http://127.0.0.1:8080/a b", "http://127.0.0.1:8080/a%20b", "127.0.0.1:8080", None),
            ("http://@host/mcp", "http://host/mcp", "host", None),
            ("http://:@host/mcp", "http://host/mcp", "host", None),
            ("http://u:p@host/mcp", "http://host/mcp", "host", basic("u:p")),
            ("http://us%20er@host/", "http://host/", "host", basic("us er:")),
            ("http://:p%3Aw@host/", "http://host/", "host", basic(":p:w")),
            ("http://a@b:c@host/", "http://host/", "host", basic("a@b:c")),
            ("http://host/你好", "http://host/%E4%BD%A0%E5%A5%BD", "host", None),
            ("http://host/test?<\"'", "http://host/test?%3C%22%27", "host", None),
            ("http://host/a'b{c}?x=1 2", "http://host/a'b%7Bc%7D?x=1%202", "host", None),
            ("http://host/foo/%2e/bar", "http://host/foo/bar", "host", None),
            ("http://host/a/b/%2E%2e/./../c/", "http://host/c", "host", None),
            ("http:\\\\host\\a\\..\\b", "http://host/b", "host", None),
            ("  HTTP://HoSt:80/x#fragment\t", "http://host/x", "host", None),
            (" http://ho\tst/a\nb ", "http://host/ab", "host", None),
            ("http:host/x", "http://host/x", "host", None),
            ("http://host:0080/", "http://host/", "host", None),
            ("http://host:8080?q", "http://host:8080/?q", "host:8080", None),
            ("http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", None),
            ("http://0177.0.0.1:81/", "http://127.0.0.1:81/", "127.0.0.1:81", None),
            ("http://2130706433/", "http://127.0.0.1/", "127.0.0.1", None),
            ("http://0X7F.0.0.0X7G/", "http://0x7f.0.0.0x7g/", "0x7f.0.0.0x7g", None),
            ("http://[0:0::1]:8080/x", "http://[::1]:8080/x", "[::1]:8080", None),
            ("http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]", None),
            ("http://ｅｘａｍｐｌｅ.com/", "http://example.com/", "example.com", None),
            ("http://bücher.example/mcp", "http://xn--bcher-kva.example/mcp",
             "xn--bcher-kva.example", None),
            ("http://Faß.DE/", "http://xn--fa-hia.de/", "xn--fa-hia.de", None),
            ("http://%62%C3%BCcher.example/", "http://xn--bcher-kva.example/",
             "xn--bcher-kva.example", None),
            ("http://example\u3002com./", "http://example.com./", "example.com.", None),
            # An empty query stays; a fragment never goes.
            ("http://example.org/test?#", "http://example.org/test?", "example.org", None),
            ("http://u:p@host:81/?#x", "http://host:81/?", "host:81", basic("u:p")),
            # Host names the standard allows that a stricter parser would refuse.
            ("http://a*b/mcp", "http://a*b/mcp", "a*b", None),
            ("http://u:p@a!$&'()+,;=b:8080/?", "http://a!$&'()+,;=b:8080/?", "a!$&'()+,;=b:8080",
             basic("u:p")),
            ("http://{a}`b/", "http://{a}`b/", "{a}`b", None),
        ]
        for url, target, host, authorization in cases:
            with self.subTest(url=url):
                result, seen = through_proxy(url)
                self.assertEqual((RESULT, b"", 0), (result.stdout, result.stderr, result.status))
                self.assertEqual(1, len(seen))
                line, headers, _ = seen[0]
                self.assertEqual(f"POST {target} HTTP/1.1", line)
                self.assertEqual([host], [v for n, v in headers if n.lower() == "host"])
                self.assertEqual([authorization] if authorization else [],
                                 [v for n, v in headers if n.lower() == "authorization"])

    def test_https_connect_authority(self):
        cases = [
            ("https://bücher.example/mcp", "xn--bcher-kva.example:443"),
            ("https://HOST:443/", "host:443"),
            ("https://host:8443", "host:8443"),
            ("https://[0::1]:8443/", "[::1]:8443"),
            ("https://0x7f.1:444/", "127.0.0.1:444"),
            ("https://u:p@ｅｘａｍｐｌｅ.com/", "example.com:443"),
        ]
        for url, authority in cases:
            with self.subTest(url=url):
                result, seen = through_proxy(url)
                self.assertEqual((SEND_FAILURE, b"", 0),
                                 (result.stdout, result.stderr, result.status))
                self.assertEqual([f"CONNECT {authority} HTTP/1.1"], [line for line, _, _ in seen])
                self.assertEqual([authority], [v for n, v in seen[0][1] if n.lower() == "host"])

    def test_invalid_urls_reach_nobody(self):
        for url in ["https://xn--/", "https://256.0.0.1/", "https://%43%7C/", "http://1.2.3.4.5/",
                    "http://a.0x/", "http://a b/", "http://ho%00st/", "http://a<b/",
                    "http://host:65536/", "http://host:8a/", "http://[::1/", "http://[1::2::3]/",
                    "http://\u200d.com/", "http://xn--a.com/", "http://\u0300a/",
                    "http://0.0.0.0.5/", "http://u@/", "http:///", "ftp://host/", "//host/mcp",
                    "http://\u05d0\u05d1.1/", "http://1a.\u05d0\u05d1/", "http://x\u200cy/"]:
            with self.subTest(url=url):
                result, seen = through_proxy(url)
                self.assertEqual((SEND_FAILURE, b"", 0),
                                 (result.stdout, result.stderr, result.status))
                self.assertEqual([], seen)


class EmptyQueryTest(ProgramTest):
    def test_the_request_target_keeps_an_empty_query(self):
        def script(request):
            if request.path == "/test?":
                return Answer(status=307, headers=[("Location", "/next?#fragment")])
            return json_answer(ANSWER)
        with ScriptedUpstream(script) as upstream:
            env = DIRECT
            result = run(["-u", upstream.url("/test?#")], stdin=LIST % 1 + "\n", env=env, timeout=60)
        self.assertEqual((RESULT, b"", 0), (result.stdout, result.stderr, result.status))
        self.assertEqual(["/test?", "/next?"], [r.path for r in upstream.requests])


class RedirectLocationTest(ProgramTest):
    def test_locations_resolve_against_the_current_url(self):
        def script(request):
            hops = {
                "/a/b/mcp": "../c/d?x=1 2",
                "/a/c/d?x=1%202": "//127.0.0.1:%d/e/./f/%%2e%%2e/g" % upstream.port,
                "/e/g": "?q=\u00c3\u00a9",  # the UTF-8 bytes of é
                "/e/g?q=%C3%A9": "h\\i#fragment",
                "/e/h/i": " \thttp://127.0.0.1:%d/final " % upstream.port,
            }
            if request.path in hops:
                return Answer(status=307, headers=[("Location", hops[request.path])])
            return json_answer(ANSWER)
        with ScriptedUpstream(script) as upstream:
            env = DIRECT
            result = run(["-u", upstream.url("/a/b/mcp")], stdin=LIST % 1 + "\n", env=env, timeout=60)
        self.assertEqual((RESULT, b"", 0), (result.stdout, result.stderr, result.status))
        self.assertEqual(["/a/b/mcp", "/a/c/d?x=1%202", "/e/g", "/e/g?q=%C3%A9", "/e/h/i",
                          "/final"], [r.path for r in upstream.requests])

    def test_invalid_location_fails_the_call(self):
        for location in ["http://a b/", "https://256.0.0.1/", "http://[::1/", "mailto:x@y"]:
            def script(request, location=location):
                if request.path == "/mcp":
                    return Answer(status=307, headers=[("Location", location)])
                return json_answer(ANSWER)
            with self.subTest(location=location), ScriptedUpstream(script) as upstream:
                env = DIRECT
                result = run(["-u", upstream.url("/mcp")], stdin=LIST % 1 + "\n", env=env, timeout=60)
                self.assertEqual((SEND_FAILURE, b"", 0),
                                 (result.stdout, result.stderr, result.status))
                self.assertEqual(["/mcp"], [r.path for r in upstream.requests])


if __name__ == "__main__":
    unittest.main()
