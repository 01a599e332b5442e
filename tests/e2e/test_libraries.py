"""The Linux program needs no library beyond glibc: HTTP and HTTPS work where the system's
libcurl, OpenSSL and nghttp2 cannot be read, and an old libcurl first on the library path is
never loaded."""

import glob
import os
import shlex
import ssl
import sys
import tempfile
import unittest

import harness
import mount_namespace
from harness import DIRECT, LIST, ProgramTest, result_line
from mount_namespace import needs_mount_namespace
from test_http import ANSWER, forward

sys.path.insert(0, harness.FIXTURES)
import certificates  # noqa: E402
from http_upstream import ScriptedUpstream, json_answer  # noqa: E402

# Where an incompatible libcurl.so.4 was built (tests/e2e/fixtures/old_libcurl.cc).
OLD_LIBCURL_DIR = os.environ.get("TARNWICK_OLD_LIBCURL_DIR", "")
LIBRARIES = ("libcurl.so*", "libcurl-*.so*", "libssl.so*", "libcrypto.so*", "libnghttp2.so*")
LIBRARY_DIRS = ("/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib")


def system_libraries():
    """The files of the system's libcurl, OpenSSL and nghttp2 shared libraries."""
    files = set()
    for directory in LIBRARY_DIRS:
        for pattern in LIBRARIES:
            for name in (*glob.glob(os.path.join(directory, pattern)),
                         *glob.glob(os.path.join(directory, "*", pattern))):
                files.add(os.path.realpath(name))
    return sorted(files)


def hiding_system_libraries():
    """Shell lines that bind /dev/null over each system library, and check they took."""
    return "".join(f"mount --bind /dev/null {shlex.quote(f)}\ntest ! -s {shlex.quote(f)}\n"
                   for f in system_libraries())


@harness.posix_only("the Linux program's libraries")
class SystemLibrariesTest(ProgramTest):
    @needs_mount_namespace
    def test_http_and_https_work_with_the_system_libraries_unreadable(self):
        with tempfile.TemporaryDirectory() as directory:
            root_key, root = certificates.make_root(directory)
            key, cert = certificates.make_server_certificate(directory, root_key, root)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            for scheme, tls in (("http", None), ("https", context)):
                with self.subTest(scheme), \
                        ScriptedUpstream(json_answer(ANSWER), tls_context=tls) as upstream:
                    result = mount_namespace.run(
                        hiding_system_libraries(), ["-u", upstream.url(scheme=scheme)],
                        LIST % 1 + "\n", {**DIRECT, "SSL_CERT_FILE": root})
                    self.assertEqual((result_line(1, {"tools": []}) + b"\n", b"", 0),
                                     (result.stdout, result.stderr, result.status))
                    self.assertEqual(1, len(upstream.requests))

    @unittest.skipUnless(OLD_LIBCURL_DIR, "TARNWICK_OLD_LIBCURL_DIR names no old libcurl")
    def test_an_old_libcurl_on_the_library_path_is_not_loaded(self):
        self.assertTrue(os.path.exists(os.path.join(OLD_LIBCURL_DIR, "libcurl.so.4")))
        with ScriptedUpstream(json_answer(ANSWER)) as upstream:
            result = forward(upstream.url(), LIST % 1,
                             env={"LD_LIBRARY_PATH": OLD_LIBCURL_DIR})
        self.assertEqual((result_line(1, {"tools": []}) + b"\n", b"", 0),
                         (result.stdout, result.stderr, result.status))


if __name__ == "__main__":
    unittest.main()
