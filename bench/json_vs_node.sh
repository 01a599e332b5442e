#!/bin/sh
# Compares the JSON reader + writer with node's JSON.parse + JSON.stringify on the same two
# documents (json_bench writes them), in one invocation: medians of repeated runs.
#   usage: bench/json_vs_node.sh [BUILD_DIR]      (default build/release)
# Throughput is document bytes / (read time + write time).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
bench=$build/bench/json_bench
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build build/release --target json_bench" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write-documents "$work"
"$bench" --benchmark_filter='BM_(Read|Write|ReadWrite)/' --benchmark_repetitions=15 \
  --benchmark_min_time=0.3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/tarnwick.json" 2>/dev/null
node "$here/node_json_baseline.js" "$work/text_result.json" "$work/small_objects.json" >"$work/node.jsonl"

python3 - "$work/tarnwick.json" "$work/node.jsonl" <<'PY'
import json, sys
ours = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        kind, arg = b["run_name"].split("/")
        ours[(kind, int(arg))] = b["real_time"] / 1e3  # ms -> s
node = [json.loads(line) for line in open(sys.argv[2])]
print("%-20s %10s %10s %10s %10s %10s %8s" % ("document", "bytes", "ours rd", "ours wr", "ours r+w", "node r+w", "ratio"))
for arg, n in enumerate(node):
    size = n["bytes"]
    rw = ours[("BM_ReadWrite", arg)]
    mbs = lambda s: "%7.0f MB/s" % (size / s / 1e6)
    print("%-20s %10d %s %s %s %s %7.2fx" % (
        n["file"], size, mbs(ours[("BM_Read", arg)]), mbs(ours[("BM_Write", arg)]),
        mbs(rw), mbs(n["read_write_seconds"]), n["read_write_seconds"] / rw))
    print("%-20s %10s %22s node parse %s, stringify %s" % ("", "", "", mbs(n["parse_seconds"]), mbs(n["stringify_seconds"])))
PY
