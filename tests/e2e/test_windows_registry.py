"""Windows only: proxies from the current user's Internet Settings, set with `wine reg`."""

import subprocess
import sys
import unittest

import harness
from harness import LIST, result_line
from test_http import ANSWER, HttpTest, forward

sys.path.insert(0, harness.FIXTURES)
from http_proxy import ScriptedProxy  # noqa: E402
from http_upstream import ScriptedUpstream, json_answer  # noqa: E402

KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"


def reg(*args):
    subprocess.run([*harness.RUNNER, "reg", *args], check=True, capture_output=True, timeout=60)


@unittest.skipUnless(harness.WINDOWS, "tarnwick.exe only")
class RegistryProxyTest(HttpTest):
    def tearDown(self):
        for value in ("ProxyEnable", "ProxyServer"):
            subprocess.run([*harness.RUNNER, "reg", "delete", KEY, "/v", value, "/f"],
                           capture_output=True, timeout=60)

    def set_values(self, enable, server):
        if enable is not None:
            kind, data = enable
            reg("add", KEY, "/v", "ProxyEnable", "/t", kind, "/d", data, "/f")
        if server is not None:
            reg("add", KEY, "/v", "ProxyServer", "/t", "REG_SZ", "/d", server, "/f")

    def proxies_seen(self, enable, server, env=None):
        """Sets the registry, forwards one request, gives the (upstream, proxy) request counts."""
        with ScriptedUpstream(json_answer(ANSWER)) as upstream, ScriptedProxy() as proxy:
            self.set_values(enable, server and server.replace("PROXY", proxy.address))
            result = forward(upstream.url(), LIST % 1, env=env)
            self.tearDown()
        self.assert_run(result, result_line(1, {"tools": []}) + b"\n")
        return len(upstream.requests), len(proxy.requests)

    def test_registry_proxies_when_the_environment_names_none(self):
        one = ("REG_DWORD", "1")
        cases = [
            ("enabled, one address", one, "PROXY", (1, 1)),
            ("enabled, with a scheme", one, "http://PROXY", (1, 1)),
            ("enabled, a list", one, "https=127.0.0.1:9;http=PROXY", (1, 1)),
            ("enabled, a list without http", one, "https=PROXY", (1, 0)),
            ("enabled, a malformed list", one, "http=PROXY;https", (1, 0)),
            ("disabled", ("REG_DWORD", "0"), "PROXY", (1, 0)),
            ("enable not a 32-bit value", ("REG_SZ", "1"), "PROXY", (1, 0)),
            ("enable of 2", ("REG_DWORD", "2"), "PROXY", (1, 0)),
            ("no server", one, None, (1, 0)),
            ("no enable", None, "PROXY", (1, 0)),
        ]
        for name, enable, server, counts in cases:
            with self.subTest(name):
                self.assertEqual(counts, self.proxies_seen(enable, server))

    def test_https_targets_use_the_registry_proxy(self):
        with ScriptedProxy() as proxy:
            self.set_values(("REG_DWORD", "1"), proxy.address)
            forward("https://127.0.0.1:9/mcp", LIST % 1)
        self.assertEqual(["CONNECT 127.0.0.1:9 HTTP/1.1"],
                         [line for line, _, _ in proxy.requests])

    def test_the_environment_wins(self):
        with ScriptedUpstream(json_answer(ANSWER)) as upstream, \
                ScriptedProxy() as registry_proxy, ScriptedProxy() as env_proxy:
            self.set_values(("REG_DWORD", "1"), registry_proxy.address)
            cases = [
                ({"HTTP_PROXY": "http://" + env_proxy.address}, (0, 1)),
                # NO_PROXY names no proxy: the registry's is used, the environment's list
                # still applies.
                ({"NO_PROXY": "example.com"}, (1, 0)),
                ({"NO_PROXY": "127.0.0.1"}, (0, 0)),
            ]
            for env, counts in cases:
                with self.subTest(env=env):
                    before = (len(registry_proxy.requests), len(env_proxy.requests))
                    result = forward(upstream.url(), LIST % 1, env=env)
                    self.assert_run(result, result_line(1, {"tools": []}) + b"\n")
                    self.assertEqual(counts, (len(registry_proxy.requests) - before[0],
                                              len(env_proxy.requests) - before[1]))


if __name__ == "__main__":
    unittest.main()
