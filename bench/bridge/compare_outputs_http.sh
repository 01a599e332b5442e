#!/usr/bin/env bash
# Whether two builds of Tarnwick write the same bytes for answers over HTTP: large results of
# every shape family (shapes.js), and whole answers from files — content texts full of ' ` " < >
# and line feeds, escaped quotes, \u escapes, repeated "text" and "content" keys, texts that are
# not strings, content items that are not objects, nested "content" members, pretty-printed
# answers, errors, other result shapes and answers that fail to read. Each is asked for twice,
# as a JSON body and as an event stream (fixture.js --http), and the response lines and
# standard error are compared by MD5.
#   bench/bridge/compare_outputs_http.sh OLD-BUILD NEW-BUILD [SIZE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
old=$1 new=$2 size=${3:-3000000}
dir=$(mktemp -d)
coproc FIXTURE { exec node "$here/fixture.js" --http; }
fixture_pid=$FIXTURE_PID
trap 'exec {FIXTURE[1]}>&-; wait "$fixture_pid" 2>/dev/null; rm -rf "$dir"' EXIT
read -r listening <&"${FIXTURE[0]}"
port=$(node -e "console.log(JSON.parse(process.argv[1]).port)" "$listening")

python3 - "$dir" <<'PY'
import json, random, sys
out = sys.argv[1]
rng = random.Random(5)
pieces = ["It's", "<b>", 'say "hi"', "`ls`", "one\ntwo", "\r\n", "\\u0027", "back\\slash",
          "tab\t", "caf\u00e9 \u6771 \U0001F600", "\u0001\u001f", "</script>", "'''", "\n\n",
          "a\\\"b", "x" * 40]
def text():
    return "".join(rng.choice(pieces) for _ in range(rng.randint(0, 12)))
def escaped(s):
    # Every character as a \u escape, some in upper case: the written form differs.
    return "".join(f"\\u{ord(c):04X}" if ord(c) < 0x10000 and i % 2 else json.dumps(c)[1:-1]
                   for i, c in enumerate(s))
def item(i):
    kind = i % 12
    t = text()
    if kind == 0: return '{"type":"text","text":%s}' % json.dumps(t)
    if kind == 1: return '{"text":%s,"type":"text"}' % json.dumps(t, ensure_ascii=False)
    if kind == 2: return '{ "type" : "text" , "text" : "%s" }' % escaped(t)
    if kind == 3: return '{"text":%s,"text":%s}' % (json.dumps(t), json.dumps(text()))
    if kind == 4: return '{"text":%d,"type":"text"}' % i
    if kind == 5: return '{"text":[%s],"type":"list"}' % json.dumps(t)
    if kind == 6: return json.dumps(t)
    if kind == 7: return '[{"text":%s}]' % json.dumps(t)
    if kind == 8: return '{"type":"resource","resource":{"text":%s,"content":[{"text":%s}]}}' % (json.dumps(t), json.dumps(t))
    if kind == 9: return '{"text":{"text":%s},"content":[{"text":%s}]}' % (json.dumps(t), json.dumps(t))
    if kind == 10: return '{"annotations":{"audience":["user"],"priority":0.50},"text":%s,"type":"text","mimeType":"text/<html>"}' % json.dumps(t)
    return 'null'
items = ",".join(item(i) for i in range(20000))
result = ('{"structuredContent":{"content":[{"text":"<\'>"}],"text":"\\"q\\""},"content":[%s],'
          '"isError":false,"_meta":{"text":"\'"},"Content":[{"text":"<"}]}' % items)
docs = {
    "mixed": '{"jsonrpc":"2.0","id":1,"result":%s}' % result,
    "mixed-result-first": '{"result":%s,"id":1,"jsonrpc":"2.0"}' % result,
    "mixed-pretty": json.dumps(json.loads('{"jsonrpc":"2.0","id":1,"result":%s}' % result), indent=1),
    "repeated-content": '{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"<first>"}],"content":[{"text":"it\'s\\n"}]}}',
    "repeated-result": '{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"<a>"}]},"result":{"content":[{"text":"`b`"}]}}',
    "result-and-error": '{"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"<\'>"},"result":{"content":[{"text":"<\'>"}]}}',
    "result-and-method": '{"jsonrpc":"2.0","id":1,"method":"x","result":{"content":[{"text":"<\'>"}]}}',
    "error": '{"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"<\'> \\" \\n","data":{"content":[{"text":"\'"}]}}}',
    "result-string": '{"jsonrpc":"2.0","id":1,"result":"<\'>\\n"}',
    "result-array": '{"jsonrpc":"2.0","id":1,"result":[{"content":[{"text":"<\'>"}]}]}',
    "result-null": '{"jsonrpc":"2.0","id":1,"result":null}',
    "content-object": '{"jsonrpc":"2.0","id":1,"result":{"content":{"text":"<\'>"}}}',
    "no-result": '{"jsonrpc":"2.0","id":1,"other":{"content":[{"text":"<\'>"}]}}',
    "not-an-object": '[{"result":{"content":[{"text":"<\'>"}]}}]',
    "lone-surrogate": '{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"\\ud800 <\'>"}]}}',
    "bad-after-result": '{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"<\'>"}]},"x":tru}',
    "bad-in-result": '{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"<\'>"}],}}',
    "numbers": '{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"1e2 <"}],"n":[1.0,1e2,-0,0.1e1,12345678901234567890]}}',
}
for name, body in docs.items():
    open(f"{out}/file-{name}.json", "w").write(body)
PY

call() {  # call ID ARGUMENTS
  printf '{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"echo","arguments":%s}}\n' "$1" "$2"
}
fail=0
compare() {  # compare NAME PATH ARGUMENTS
  local sums=()
  for build in "$old" "$new"; do
    sums+=("$({ call 1 "$3"; call 2 "$3"; } | "$build" -u "http://127.0.0.1:$port$2" 2>"$dir/stderr" |
      cat - "$dir/stderr" | md5sum | cut -d' ' -f1)")
  done
  if [[ ${sums[0]} == "${sums[1]}" ]]; then
    echo "same      $1 ${sums[0]}"
  else
    echo "DIFFERENT $1"
    fail=1
  fi
}
for path in /mcp /mcp/events; do
  for shape in $(node -e "console.log(require('$here/shapes.js').SHAPES.join(' '))"); do
    compare "$shape $path" "$path" "{\"shape\":\"$shape\",\"size\":$size}"
  done
  compare "text $path" "$path" "{\"size\":$size}"
  for file in "$dir"/file-*.json; do
    name=$(basename "$file" .json)
    compare "${name#file-} $path" "$path" "{\"file\":\"$file\"}"
  done
done
exit $fail
