#!/usr/bin/env python3
"""Instructions Tarnwick executes per byte of a large result, for each shape family.

Each family's document (shapes.js) is returned by a small child over STDIO. Tarnwick runs under
callgrind for 1 and for 1 + CALLS calls of it; the difference, divided by CALLS and by the
document's bytes, is the work per byte of the result path (reading the reply line, checking
it, putting it in the written form and writing the response), without start-up.

  bench/bridge/shape_instructions.py [--tarnwick PATH] [--size BYTES] [--calls N] [--shapes a,b]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def child(path):
    """The upstream: answers every request that has an id with the document at `path`."""
    document = open(path, "rb").read()
    for line in sys.stdin.buffer:
        found = re.search(rb'"id":(\d+)', line)
        if found:
            sys.stdout.buffer.write(b'{"jsonrpc":"2.0","id":' + found.group(1) + b',"result":' + document + b"}\n")
            sys.stdout.buffer.flush()


def instructions(tarnwick, path, calls, directory):
    requests = b"".join(b'{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"echo"}}\n' % (i + 1)
                        for i in range(calls))
    out = os.path.join(directory, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", tarnwick, "-c", sys.executable,
                    "-a", f"{os.path.abspath(__file__)} --child {path}"],
                   input=requests, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no totals in the callgrind output")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child")
    parser.add_argument("--tarnwick", default=os.path.join(ROOT, "build/release/src/main/tarnwick"))
    parser.add_argument("--size", type=int, default=5000000)
    parser.add_argument("--calls", type=int, default=2)
    parser.add_argument("--shapes", default="all")
    o = parser.parse_args()
    if o.child:
        child(o.child)
        return
    with tempfile.TemporaryDirectory() as directory:
        names = subprocess.run(["node", "-e", "console.log(require(process.argv[1]).SHAPES.join(','))",
                                os.path.join(HERE, "shapes.js")], capture_output=True, text=True, check=True).stdout.strip()
        shapes = names.split(",") if o.shapes == "all" else o.shapes.split(",")
        print(f"| family | MB | instructions per call | per byte |")
        print("|---|---:|---:|---:|")
        for shape in shapes:
            path = os.path.join(directory, f"{shape}.json")
            subprocess.run(["node", "-e", "process.stdout.write(require(process.argv[1]).shapeDocument(process.argv[2], +process.argv[3]))",
                            os.path.join(HERE, "shapes.js"), shape, str(o.size)], stdout=open(path, "wb"), check=True)
            size = os.path.getsize(path)
            if shape == "pretty":  # line feeds between tokens: the line transports cannot carry it
                text = open(path, "rb").read().replace(b"\n", b" ")
                open(path, "wb").write(text)
            once = instructions(o.tarnwick, path, 1, directory)
            more = instructions(o.tarnwick, path, 1 + o.calls, directory)
            per_call = (more - once) / o.calls
            print(f"| {shape} | {size / 1e6:.2f} | {per_call / 1e6:.1f}M | {per_call / size:.2f} |", flush=True)


if __name__ == "__main__":
    main()
