"""Runs the program in a mount namespace of its own (`unshare -m`, as root), whose mounts a
shell script changes first: so a test can hide files of this machine from the program."""

import functools
import os
import subprocess
import unittest

import harness


@functools.cache
def available():
    """Whether this machine lets the tests make mount namespaces (root, unshare)."""
    try:
        return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0
    except OSError:
        return False


def needs_mount_namespace(test):
    return unittest.skipUnless(available(), "needs unshare -m (root)")(test)


def run(setup, args, stdin, env, timeout=60):
    """Runs sh `setup` in a new mount namespace, then the program with `args` in it; `setup`
    gets the program's path as $1 (and must not shift it away)."""
    if isinstance(stdin, str):
        stdin = stdin.encode()
    script = f"set -e\n{setup}\nexec \"$@\""
    proc = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", harness.BIN, *args],
                          input=stdin, capture_output=True, timeout=timeout,
                          env=harness.merged_env(os.environ, env))
    return harness.Result(proc.stdout, proc.stderr, proc.returncode)
