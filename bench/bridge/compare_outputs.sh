#!/usr/bin/env bash
# Whether two builds of Tarnwick write the same bytes for large results of every shape family
# (shapes.js, line feeds between tokens turned into spaces) and for a mixed document of what the
# rewrite handles (key sets taking turns, repeated and escaped keys, \/ and \u escapes, numbers
# in other forms, white space) and of decimals near and at the shortest texts of doubles: two
# calls each over STDIO, the response lines compared by MD5.
#   bench/bridge/compare_outputs.sh OLD-BUILD NEW-BUILD [SIZE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
old=$1 new=$2 size=${3:-3000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for shape in $(node -e "console.log(require('$here/shapes.js').SHAPES.join(' '))"); do
  node -e "process.stdout.write(require('$here/shapes.js').shapeDocument('$shape', $size).toString().replace(/\n/g, ' '))" >"$dir/$shape.json"
done
python3 - "$dir/mixed.json" <<'PY'
import random, sys
random.seed(7)
values = ['1.50', '-0', '1e2', '"a\\/b"', '"\\u00e9\\u0041"', '[1, 2 ,{"z":1,"a":2,"z":3}]', 'true',
          'null', '{"b":{"d":1,"c":2},"a":[]}', '12345678901234567890', '0.30000000000000004']
def record(i):
    keys = [f"k{(i % 11 * 7 + j) % 13}" for j in range(i % 11 % 5 + 2)]
    parts = [f'"{key}":{random.choice(values)}' for key in keys]
    if i % 7 == 0: parts.append(f'"{keys[0]}":"again"')
    if i % 13 == 0: parts.append('"k\\u0030":5')
    return "{" + (", " if i % 3 == 0 else ",").join(parts) + "}"
big = ",".join(f'"m{40 - i}":{i}' for i in range(40))
open(sys.argv[1], "w").write('{"items":[' + ",".join(record(i) for i in range(30000)) + '],"big":{' + big + "}}")
# Decimals near the shortest texts of doubles: the texts, their last digit moved, a digit more
# or fewer (not the shortest text of what they read as, or ties).
rng = random.Random(11)
numbers = []
for i in range(60000):
    if i % 3 == 0:
        d = rng.uniform(-1, 1) * 10 ** rng.randint(-7, 17)
    elif i % 3 == 1:
        d = rng.randrange(10 ** 8) / 10 ** rng.randint(0, 11)
    else:
        d = rng.randrange(10 ** 10) / rng.randrange(1, 10 ** 5)
    t = repr(d)
    numbers.append(t)
    if "e" not in t:
        numbers.append(t[:-1] + str((int(t[-1]) + rng.choice([1, 9])) % 10))
        numbers.append(t + str(rng.randint(0, 9)))
        if t[-2] != ".":
            numbers.append(t[:-1])
open(sys.argv[1].replace("mixed", "decimals"), "w").write('{"values":[' + ",".join(numbers) + "]}")
# Failing results: the error answers must stay the same too.
head = b'{"content":[{"type":"text","text":"'
escaped = "\\u00e9\\u6771 ".encode() * 50
text = "é東".encode() * 40
for name, body in {"bad-hex": escaped + b"\\u12G4", "lone-surrogate": escaped + b"\\ud83d\\u0041",
                   "cut-escape": escaped + b"\\u12", "overlong-utf8": text + b"\xc0\xaf",
                   "surrogate-utf8": text + b"\xed\xa0\x80 x", "cut-utf8": text + b"\xf0\x9f\x98",
                   "stray-continuation": text + b"\x80"}.items():
    open(sys.argv[1].replace("mixed", name), "wb").write(head + body + b'"}]}')
PY
fail=0
for doc in "$dir"/*.json; do
  sums=()
  for build in "$old" "$new"; do
    sums+=("$(printf '%s\n%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/call"}' '{"jsonrpc":"2.0","id":2,"method":"tools/call"}' |
      "$build" -c python3 -a "$here/shape_instructions.py --child $doc" | md5sum | cut -d' ' -f1)")
  done
  if [[ ${sums[0]} == "${sums[1]}" ]]; then
    echo "same      $(basename "$doc" .json) ${sums[0]}"
  else
    echo "DIFFERENT $(basename "$doc" .json)"
    fail=1
  fi
done
exit $fail
