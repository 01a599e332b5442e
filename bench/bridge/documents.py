#!/usr/bin/env python3
"""Large replies of two shapes through each relay, over STDIO and the pipe.

The two documents of `json_bench` are the replies: (a) a 10 MB tools/call result made mostly
of text with quotes, angle brackets and line feeds, and (b) a 3 MB result of 40,000 small
objects. Each reply is sent in compact form with its keys in order, so every relay must hand
it back byte for byte. Per relay, mode and document: CALLS sequential calls, timed from the
first request to the last answer; rounds are interleaved (the relay order rotates) and
medians reported, with Tarnwick's throughput as a multiple of the bare store-and-forward
relay's (the limit for a relay that holds a whole reply) and of the node relay's.

  bench/bridge/documents.py [--rounds N] [--calls-text N] [--calls-objects N]
                            [--key-order sorted|reversed]
                            [--tarnwick PATH] [--bare-relay PATH] [--json-bench PATH]

With --key-order reversed, the upstream sends each object's keys in reverse order, as
writers that keep their own order do (`{"type":"text","text":…}`): the other relays hand the
reply back as it came, and Tarnwick with its keys in order, the same length.

Defaults: build/release/src/main/tarnwick, build/bench-rel/bare_relay (compiled here from
bare_relay.c when missing), build/release/bench/json_bench.
"""

import argparse
import json
import os
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DOCUMENTS = {"text": "a", "objects": "b"}
FILES = {"text": "text_result.json", "objects": "small_objects.json"}


def envelope(request_id, result):
    return b'{"jsonrpc":"2.0","id":' + str(request_id).encode() + b',"result":' + result + b"}\n"


def answer(request, results):
    """The reply line to a request line, or None for a notification."""
    request = json.loads(request)
    if "id" not in request:
        return None
    document = ((request.get("params") or {}).get("arguments") or {}).get("document")
    return envelope(request["id"], results.get(document, b'{"content":[]}'))


def child(paths):
    """The upstream over STDIO."""
    results = {name: open(path, "rb").read() for name, path in paths.items()}
    for line in sys.stdin.buffer:
        out = answer(line, results)
        if out is not None:
            sys.stdout.buffer.write(out)
            sys.stdout.buffer.flush()


def serve(socket_path, paths):
    """The upstream over the pipe: one request line per connection."""
    results = {name: open(path, "rb").read() for name, path in paths.items()}

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            out = answer(self.rfile.readline(), results)
            if out is not None:
                self.wfile.write(out)

    with socketserver.ThreadingUnixStreamServer(socket_path, Handler) as server:
        print("ready", flush=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        sys.stdin.read()  # until the measuring process closes it


def request(request_id, document):
    return json.dumps({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                       "params": {"name": "echo", "arguments": {"document": document}}}).encode() + b"\n"


def timed_calls(argv, document, expected, calls):
    """Seconds for `calls` sequential calls through the relay started with `argv`."""
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        for request_id in (1, 2):  # warm-up
            proc.stdin.write(request(request_id, document))
            proc.stdin.flush()
            line = proc.stdout.readline()
            if line != envelope(request_id, expected):
                raise RuntimeError(f"{argv[0]}: wrong answer {line[:200]!r}")
        ending = expected + b"}\n"
        start = time.perf_counter()
        for request_id in range(3, 3 + calls):
            proc.stdin.write(request(request_id, document))
            proc.stdin.flush()
            line = proc.stdout.readline()
            head = b'{"jsonrpc":"2.0","id":' + str(request_id).encode() + b',"result":'
            if not line.startswith(head) or not line.endswith(ending) or \
                    len(line) != len(head) + len(ending):
                raise RuntimeError(f"{argv[0]}: wrong answer {line[:200]!r}")
        return time.perf_counter() - start
    finally:
        proc.stdin.close()
        proc.wait(timeout=60)


def document_arguments(paths):
    """The NAME=PATH arguments that give the child or the server its documents."""
    return [f"{name}={path}" for name, path in paths.items()]


def child_arguments(paths):
    """The arguments that make this script the child serving the documents at `paths`."""
    return [os.path.abspath(__file__), "--child", *document_arguments(paths)]


def canonical(tarnwick, paths, directory):
    """Each document as Tarnwick writes it (compact, keys in order): the replies all relays
    must pass unchanged."""
    out = {}
    argv = [tarnwick, "-c", sys.executable, "-a", " ".join(child_arguments(paths))]
    for name in paths:
        proc = subprocess.run(argv, input=request(1, name), stdout=subprocess.PIPE, check=True)
        prefix = b'{"jsonrpc":"2.0","id":1,"result":'
        line = proc.stdout
        if not line.startswith(prefix) or not line.endswith(b"}\n"):
            raise RuntimeError(f"no result for {name}: {line[:200]!r}")
        path = os.path.join(directory, f"{name}.canonical.json")
        with open(path, "wb") as f:
            f.write(line[len(prefix):-2])
        out[name] = path
    return out


def nudge_whole_doubles(value):
    """`value` with each double that has no fraction moved off it: relays write those
    differently (1847.0 or 1847), and every relay must give the same bytes here."""
    if isinstance(value, float) and value.is_integer():
        return value + 0.25
    if isinstance(value, list):
        return [nudge_whole_doubles(item) for item in value]
    if isinstance(value, dict):
        return {key: nudge_whole_doubles(item) for key, item in value.items()}
    return value


def reverse_keys(value):
    """`value` with each object's members in reverse order."""
    if isinstance(value, list):
        return [reverse_keys(item) for item in value]
    if isinstance(value, dict):
        return {key: reverse_keys(value[key]) for key in reversed(value)}
    return value


def with_reversed_keys(paths, directory):
    """Each document at `paths` with its keys in reverse order, in files of their own."""
    out = {}
    for name, path in paths.items():
        text = open(path, "rb").read()
        value = json.loads(text)
        if compact_json(value, sort_keys=True) != text:
            raise RuntimeError(f"{name}: Python writes the document otherwise than Tarnwick")
        out[name] = os.path.join(directory, f"{name}.reversed.json")
        with open(out[name], "wb") as f:
            f.write(compact_json(reverse_keys(value)))
    return out


def compact_json(value, **options):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), **options).encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", nargs="+")
    parser.add_argument("--serve", nargs="+")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls-text", type=int, default=10)
    parser.add_argument("--calls-objects", type=int, default=30)
    parser.add_argument("--modes", default="stdio,pipe")
    parser.add_argument("--key-order", choices=("sorted", "reversed"), default="sorted")
    parser.add_argument("--tarnwick", default=os.path.join(ROOT, "build/release/src/main/tarnwick"))
    parser.add_argument("--bare-relay", default=os.path.join(ROOT, "build/bench-rel/bare_relay"))
    parser.add_argument("--json-bench", default=os.path.join(ROOT, "build/release/bench/json_bench"))
    o = parser.parse_args()
    if o.child:
        child(dict(arg.split("=", 1) for arg in o.child))
        return
    if o.serve:
        serve(o.serve[0], dict(arg.split("=", 1) for arg in o.serve[1:]))
        return
    if not os.path.exists(o.bare_relay):
        os.makedirs(os.path.dirname(o.bare_relay), exist_ok=True)
        subprocess.run(["cc", "-O2", "-o", o.bare_relay, os.path.join(HERE, "bare_relay.c")],
                       check=True)
    work = tempfile.TemporaryDirectory()
    subprocess.run([o.json_bench, "--write-documents", work.name], check=True,
                   stdout=subprocess.DEVNULL)
    raw = {}
    for name, file in FILES.items():
        # The documents are whole replies; their results are the replies here.
        with open(os.path.join(work.name, file), encoding="utf-8") as f:
            result = nudge_whole_doubles(json.load(f)["result"])
        raw[name] = os.path.join(work.name, f"{name}.json")
        with open(raw[name], "w", encoding="utf-8") as f:
            json.dump(result, f, ensure_ascii=False, separators=(",", ":"))
    paths = canonical(o.tarnwick, raw, work.name)
    results = {name: open(path, "rb").read() for name, path in paths.items()}
    if o.key_order == "reversed":
        paths = with_reversed_keys(paths, work.name)
    # What each relay answers: Tarnwick writes keys in order, the others as they came.
    sent = {name: open(path, "rb").read() for name, path in paths.items()}
    socket_path = os.path.join(work.name, "upstream.sock")
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", socket_path,
                               *document_arguments(paths)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    server.stdout.readline()
    relays = {
        "tarnwick": [o.tarnwick],
        "bare relay": [o.bare_relay],
        "node relay": ["node", os.path.join(HERE, "node_relay.js")],
    }
    child_argv = [sys.executable, *child_arguments(paths)]
    upstream = {"stdio": {"tarnwick": ["-c", child_argv[0], "-a", " ".join(child_argv[1:])],
                          "other": ["-c", *child_argv]},
                "pipe": {"tarnwick": ["-p", socket_path], "other": ["-p", socket_path]}}
    calls = {"text": o.calls_text, "objects": o.calls_objects}
    seconds = {}
    names = list(relays)
    try:
        for round_number in range(o.rounds):
            order = names[round_number % len(names):] + names[:round_number % len(names)]
            for mode in o.modes.split(","):
                for document in DOCUMENTS:
                    for relay in order:
                        args = upstream[mode]["tarnwick" if relay == "tarnwick" else "other"]
                        expected = results if relay == "tarnwick" else sent
                        took = timed_calls(relays[relay] + args, document, expected[document],
                                           calls[document])
                        seconds.setdefault((mode, document, relay), []).append(took)
    finally:
        server.stdin.close()
        server.wait(timeout=10)
    load = os.getloadavg()
    print(f"{o.rounds} interleaved rounds, medians; load average at the end "
          f"{load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print("| reply | mode | Tarnwick MB/s | bare relay MB/s | node relay MB/s "
          "| Tarnwick ÷ bare relay | Tarnwick ÷ node relay |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for mode in o.modes.split(","):
        for document in DOCUMENTS:
            rate = {relay: calls[document] * len(results[document]) / 1e6 /
                    statistics.median(seconds[(mode, document, relay)]) for relay in relays}
            label = f"({DOCUMENTS[document]}) {len(results[document]) / 1e6:.1f} MB {document}"
            print(f"| {label} | {mode} | {rate['tarnwick']:.1f} | {rate['bare relay']:.1f} | "
                  f"{rate['node relay']:.1f} | {rate['tarnwick'] / rate['bare relay']:.2f}× | "
                  f"{rate['tarnwick'] / rate['node relay']:.2f}× |", flush=True)


if __name__ == "__main__":
    main()
