"""Which roots the Linux program trusts: SSL_CERT_FILE, else the first bundle of the list that
exists, and SSL_CERT_DIR; the built-in set only when the system has no bundle. Each case runs
in a mount namespace whose /etc/ssl and /usr/lib/ssl are empty and whose /etc is an overlay,
with a test root, or another root, placed where the case says."""

import os
import shlex
import shutil
import ssl
import sys
import tempfile
import unittest

import harness
import mount_namespace
from harness import DIRECT, LIST, ProgramTest, error_line, result_line
from mount_namespace import needs_mount_namespace
from test_http import ANSWER

sys.path.insert(0, harness.FIXTURES)
import certificates  # noqa: E402
from http_upstream import ScriptedUpstream, json_answer  # noqa: E402

DEBIAN = "/etc/ssl/certs/ca-certificates.crt"
PLACES = (
    DEBIAN,
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/ssl/cert.pem",
)
ANSWERED = result_line(1, {"tools": []}) + b"\n"
REFUSED = error_line(1, "Failed to send request to MCP server") + b"\n"

# An empty /etc/ssl and /usr/lib/ssl, and /etc/pki gone, all in the namespace only: /etc is an
# overlay whose changes live in a tmpfs at $SCRATCH.
EMPTY_ROOTS = """\
mount -t tmpfs tmpfs "$SCRATCH"
mkdir "$SCRATCH/upper" "$SCRATCH/work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$SCRATCH/upper,workdir=$SCRATCH/work" /etc
mount -t tmpfs tmpfs /etc/ssl
if [ -d /usr/lib/ssl ]; then mount -t tmpfs tmpfs /usr/lib/ssl; fi
rm -rf /etc/pki
"""


def place(source, target):
    """Shell lines that put the file `source` at `target`."""
    return (f"mkdir -p {shlex.quote(os.path.dirname(target))}\n"
            f"cp {shlex.quote(source)} {shlex.quote(target)}\n")


@harness.posix_only("the Linux program's trusted roots")
@needs_mount_namespace
class TrustedRootsTest(ProgramTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.directory = tempfile.mkdtemp()
        path = lambda name: os.path.join(cls.directory, name)  # noqa: E731
        os.mkdir(path("test"))
        os.mkdir(path("other"))
        os.mkdir(path("scratch"))
        key, cls.root = certificates.make_root(path("test"))
        cls.server_key, cls.server_cert = certificates.make_server_certificate(
            path("test"), key, cls.root)
        _, cls.other_root = certificates.make_root(path("other"), "Another Root")
        # A certificate directory as OpenSSL reads it: each root under its subject hash.
        cls.hashed = path("hashed")
        os.mkdir(cls.hashed)
        shutil.copy(cls.root, os.path.join(cls.hashed, certificates.subject_hash(cls.root) + ".0"))
        cls.scratch = path("scratch")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory)

    def forward(self, setup, env=None):
        """tools/list over HTTPS to a server whose certificate the test root signs, from a
        namespace with no roots but those that `setup` places."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.server_cert, self.server_key)
        with ScriptedUpstream(json_answer(ANSWER), tls_context=context) as upstream:
            result = mount_namespace.run(
                EMPTY_ROOTS + setup, ["-u", upstream.url(scheme="https")], LIST % 1 + "\n",
                {**DIRECT, "SSL_CERT_FILE": "", "SSL_CERT_DIR": "", "SCRATCH": self.scratch,
                 **(env or {})})
        return result, upstream.requests

    def assert_answered(self, result, requests):
        self.assertEqual((ANSWERED, b"", 0), (result.stdout, result.stderr, result.status))
        self.assertEqual(1, len(requests))

    def assert_refused(self, result, requests):
        self.assertEqual((REFUSED, b"", 0), (result.stdout, result.stderr, result.status))
        self.assertEqual([], requests)

    def test_the_root_is_trusted_at_each_place_of_the_list(self):
        for target in PLACES:
            with self.subTest(target):
                self.assert_answered(*self.forward(place(self.root, target)))

    def test_the_first_bundle_that_exists_is_the_one_read(self):
        for first, later in zip(PLACES, PLACES[1:]):
            with self.subTest(first=first, later=later):
                setup = place(self.other_root, first) + place(self.root, later)
                self.assert_refused(*self.forward(setup))

    def test_ssl_cert_file_is_read_instead_of_the_list(self):
        cases = [
            (self.root, self.other_root, self.assert_answered),
            (self.other_root, self.root, self.assert_refused),
            (os.path.join(self.directory, "missing.pem"), self.root, self.assert_refused),
        ]
        for named, system, check in cases:
            with self.subTest(named=named):
                check(*self.forward(place(system, DEBIAN), {"SSL_CERT_FILE": named}))

    def test_ssl_cert_dir_is_read_beside_the_bundle(self):
        setup = place(self.other_root, DEBIAN)
        self.assert_answered(*self.forward(setup, {"SSL_CERT_DIR": self.hashed}))

    def test_without_a_bundle_the_built_in_set_does_not_hold_the_test_root(self):
        self.assert_refused(*self.forward(""))


if __name__ == "__main__":
    unittest.main()
