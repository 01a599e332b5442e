#!/usr/bin/env python3
"""Start-up of two builds of the program, runs interleaved: the time from the start of the
process to the initialize answer, and to the answer of the first forwarded request (a
tools/list over HTTP to a loopback upstream that answers at once).

    bench/startup.py BASELINE CANDIDATE [RUNS]

Prints the median and the 10th and 90th percentiles of each, and CANDIDATE's medians as a
ratio of BASELINE's."""

import http.server
import json
import os
import statistics
import subprocess
import sys
import threading
import time

INITIALIZE = b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}\n'
LIST = b'{"jsonrpc":"2.0","id":2,"method":"tools/list"}\n'


class Upstream(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        body = json.dumps({"jsonrpc": "2.0", "id": request["id"],
                           "result": {"tools": []}}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def one_run(binary, url):
    start = time.perf_counter()
    proc = subprocess.Popen([binary, "-u", url], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    proc.stdin.write(INITIALIZE)
    proc.stdin.flush()
    proc.stdout.readline()
    initialized = time.perf_counter()
    proc.stdin.write(LIST)
    proc.stdin.flush()
    answer = proc.stdout.readline()
    forwarded = time.perf_counter()
    proc.stdin.close()
    proc.wait()
    if b'"result"' not in answer:
        sys.exit(f"{binary}: no answer to tools/list: {answer!r}")
    return (initialized - start) * 1000, (forwarded - start) * 1000


def summary(values):
    ordered = sorted(values)
    tenth = ordered[len(ordered) // 10]
    ninetieth = ordered[len(ordered) * 9 // 10]
    return statistics.median(values), tenth, ninetieth


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    binaries = [os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])]
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 50
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Upstream)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_port}/mcp"
    times = [([], []), ([], [])]
    for binary in binaries:
        one_run(binary, url)  # warm the page cache
    for _ in range(runs):
        for index, binary in enumerate(binaries):
            initialized, forwarded = one_run(binary, url)
            times[index][0].append(initialized)
            times[index][1].append(forwarded)
    server.shutdown()
    medians = {}
    for index, binary in enumerate(binaries):
        for name, values in zip(("initialize", "first forwarded"), times[index]):
            median, tenth, ninetieth = summary(values)
            medians[index, name] = median
            print(f"{binary}: {name} answer {median:.2f} ms median "
                  f"(10%: {tenth:.2f}, 90%: {ninetieth:.2f}), {runs} runs")
    for name in ("initialize", "first forwarded"):
        ratio = medians[1, name] / medians[0, name]
        print(f"{name} answer: candidate/baseline = {ratio:.3f}")


if __name__ == "__main__":
    main()
