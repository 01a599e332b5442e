#!/usr/bin/env python3
"""Writes the starting inputs and the dictionaries of the fuzz targets that read upstream
answers: hostile answers (cut inside a character or a number, byte order marks and UTF-16,
decoy and repeated "result" keys, event streams that start with progress events, nesting at
the reader's limit, numbers and escapes at theirs) and ordinary ones.

  make_seeds.py OUT_DIR

makes OUT_DIR/<target>/ (one input per file) and OUT_DIR/<target>.dict for the targets
response_decoding_fuzz (an options byte, the status in two bytes, the body), written_form_fuzz
(an options byte, the text), json_read_fuzz and request_fuzz (dictionaries only).
"""

import hashlib
import json
import os
import shutil
import sys

# response_decoding_fuzz's options byte: bit 7 picks the relayout policy (clear: the one the
# HTTP transport uses), bits 4 to 6 one of its content types, bits 0 to 3 one of its piece
# lengths. written_form_fuzz's: bit 7 the policy (clear: the one of reply lines), the rest
# the piece length (modulo 64, plus 1).
CONTENT_TYPES = {"json": 0, "event-stream": 1, "utf-8": 2, "utf-16le": 3, "utf-16be": 4,
                 "windows-1252": 5, "shift_jis": 6, "none": 7}

RESPONSE = '{"jsonrpc":"2.0","id":1,"result":%s}'
PROGRESS = ('{"jsonrpc":"2.0","method":"notifications/progress",'
            '"params":{"progressToken":1,"progress":%d,"total":3}}')


def reply(result):
    return RESPONSE % result


def nested(levels, innermost):
    return "[" * levels + innermost + "]" * levels


def records(count, template):
    return "[" + ",".join(template % {"i": i, "t": "x" * (i % 5)} for i in range(count)) + "]"


def documents():
    """Answers as JSON texts: (name, text)."""
    text = "It's <b>\\\"hi\\\"</b>\\n`x`\\\\ caf\u00e9 \u20ac \U0001F600"
    content = '{"content":[{"type":"text","text":"%s"}],"isError":false}' % text
    yield "content", reply(content)
    yield "content_spaced", ('{ "result" : { "z":1, "content" : [ {"type":"text", '
                             '"text":"\\u0027\\u003c\\u000A"} , {"resource":{"text":"<"}} ] }, "id":1 }')
    yield "content_unsorted", ('{"id":1,"jsonrpc":"2.0","result":{"isError":false,"content":['
                               '{"text":"a\\"b\\\\c\\n\\u001f","type":"text"},{"text":5},"<",'
                               '{"text":"a","text":"\'"}]}}')
    yield "tools", reply('{"tools":[{"name":"echo","description":"Echoes","inputSchema":'
                         '{"type":"object","properties":{"text":{"type":"string"}}}}]}')
    yield "spaced_escape", '{ "jsonrpc" : "2.0" , "result" :"\\u0000" , "id":null }'
    yield "error", '{"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"boom"}}'
    yield "error_and_result", '{"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m"},"result":2}'
    yield "html", "<html>data: x</html>"
    yield "empty", ""
    yield "spaces", " \t\r\n"
    # Records: alike and in the written form, alike and laid out otherwise (many, so the policy
    # that leaves them to the reader gives up), keys that hardly repeat, long values in them.
    yield "records_written", reply(records(80, '{"a":%(i)d,"b":"%(t)s","c":[%(i)d]}'))
    yield "records_unsorted", reply(records(80, '{"c":%(i)d,"a":"%(t)s","b":true}'))
    yield "records_spaced", reply(records(70, '{"a": %(i)d, "b": "%(t)s"}'))
    yield "records_own_keys", reply(records(70, '{"k%(i)d":%(i)d,"a%(t)s":null}'))
    yield "records_wide", reply(records(3, "{" + ",".join('"k%02d":%%(i)d' % k for k in range(20)) + "}"))
    yield "record_long_value", reply('{"content":[{"type":"text","text":"%s","b":1}]}' % ("y" * 300))
    yield "objects_holding_arrays", reply('{"b":{"y":2,"x":[3, 4],"y":5},"a":1,"c":{"d":{"f":[],"e":{}}}}')
    yield "result_long_string", reply('"%s"' % ("\\u00e9\\n" * 70 + "z" * 200))
    # Decoy and repeated result keys.
    yield "result_repeated", '{"id":1,"result":{"a":1},"result":[2]}'
    yield "result_repeated_spaced", '{"id":1,"result":[2],"result":{"b":1, "a":2}}'
    yield "result_escaped_key_last", '{"id":1,"result":{"a":1},"\\u0072esult":[2]}'
    yield "result_escaped_key_first", '{"id":1,"\\u0072esult":[2],"result":{"a":1}}'
    yield "result_nested_decoy", '{"id":1,"params":{"result":1},"x":"\\"result\\":2","result":3}'
    yield "result_in_error", '{"id":1,"error":{"code":1,"message":"m","result":4}}'
    yield "server_message", '{"jsonrpc":"2.0","method":"notify","result":{"a":1}}'
    yield "result_not_object", '["result",{"result":1}]'
    yield "result_then_garbage", '{"id":1,"result":{"a":1},"x":tru}'
    yield "result_then_text", '{"id":1,"result":{}} x'
    # Nesting at the reader's limit: the reply's object and 126 levels hold nothing more.
    for levels, innermost in ((125, "{}"), (126, "{}"), (126, "[]"), (126, '{"b":1,"a":2}'),
                              (126, "1"), (127, "1"), (125, '{"a":[]}'), (125, '{ "a":1}')):
        yield "deep_%d_%s" % (levels, hashlib.sha1(innermost.encode()).hexdigest()[:6]), \
            reply(nested(levels, innermost))
    yield "deep_objects", reply('{"a":' * 126 + "0" + "}" * 126)
    yield "deep_in_records", reply("[" + ",".join([nested(124, '{"a":1}')] * 2) + "]")
    # Numbers and escapes at the reader's limits, in records and alone.
    yield "numbers", reply('[0,-1,1.5,-0.25,4995.74,1.0,-0,1E2,1e-7,0.1,0.10,1e16,1e15,'
                           '18446744073709551615,18446744073709551616,-9223372036854775808,'
                           '-9223372036854775809,1.7976931348623157e308,5e-324,%s,%s,123456789.123456789]'
                           % ("9" * 40, "9" * 41))
    yield "number_out_of_range", reply('{"n":1e400}')
    yield "number_out_of_range_in_record", reply('[{"a":1,"n":-1e309}]')
    yield "number_long_decimal", reply('{"a":0.%s}' % ("1" * 38))
    yield "escapes", reply('{"t":"\\ud83d\\ude00 \\u00e9 \\/ \\b\\f\\n\\r\\t \\u0000 \\u001F \\u007f"}')
    yield "escape_lone_leading", reply('{"t":"\\ud800"}')
    yield "escape_lone_trailing", reply('[{"t":"\\udc00\\ud800"}]')
    yield "escape_in_key", reply('{"\\ud800":1,"\\u0061":2}')
    yield "escape_invalid", reply('{"t":"\\x"}')
    yield "escape_short", reply('{"t":"\\u12"}')
    yield "control_in_string", reply('{"t":"a\tb"}')


def cut_documents():
    """Answers cut inside a character, a number, an escape, a literal: (name, bytes)."""
    whole = reply('{"t":"caf\u00e9\u20ac\U0001F600","n":-12345.678e-9,"e":"\\ud83d\\ude00","l":false}').encode()
    for marker in ("\u00e9".encode(), "\u20ac".encode(), "\U0001F600".encode()):
        at = whole.index(marker)
        for cut in range(1, len(marker)):
            yield "cut_char_%d_%d" % (at, cut), whole[:at + cut]
            # The rest follows, one character short.
            yield "cut_char_rest_%d_%d" % (at, cut), whole[:at + cut] + whole[at + len(marker):]
    for token in (b"-12345.678e-9", b"\\ud83d\\ude00", b"false"):
        at = whole.index(token)
        for cut in range(1, len(token)):
            yield "cut_%d_%d" % (at, cut), whole[:at + cut]


def encoded(text, encoding, bom):
    data = text.encode(encoding)
    marks = {"utf-8": b"\xef\xbb\xbf", "utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}
    return (marks[encoding] if bom else b"") + data


def event_stream(*datas, crlf=False, space=True):
    end = "\r\n" if crlf else "\n"
    events = []
    for data in datas:
        lines = ["event: message"] + ["data:" + (" " if space else "") + line
                                      for line in data.split("\n")]
        events.append(end.join(lines) + end + end)
    return "".join(events)


def http_bodies():
    """(name, content type, body bytes)."""
    for name, text in documents():
        yield name, "json", text.encode()
    for name, data in cut_documents():
        yield name, "json", data
    content = reply('{"content":[{"type":"text","text":"caf\u00e9 <b>"}]}')
    # Byte order marks and UTF-16, with and without a charset that says so.
    yield "bom_utf8", "json", encoded(content, "utf-8", True)
    yield "bom_utf16le", "json", encoded(content, "utf-16-le", True)
    yield "bom_utf16be", "utf-16le", encoded(content, "utf-16-be", True)
    yield "utf16le_charset", "utf-16le", encoded(content, "utf-16-le", False)
    yield "utf16be_charset", "utf-16be", encoded(content, "utf-16-be", False)
    yield "utf16le_cut", "utf-16le", encoded(content, "utf-16-le", True)[:-1]
    yield "latin1", "windows-1252", content.encode("cp1252")
    yield "shift_jis", "shift_jis", reply('{"t":"\u65e5\u672c"}').encode("shift_jis")
    yield "invalid_utf8", "json", reply('"a\xff\xfeb"').encode("latin1")
    yield "bom_event_stream", "event-stream", encoded(event_stream(content), "utf-8", True)
    # Event streams: progress events first, comments, CRLF, data over several lines.
    progress = [PROGRESS % n for n in range(3)]
    yield "events_progress_first", "event-stream", event_stream(*progress, content).encode()
    yield "events_crlf", "event-stream", event_stream(PROGRESS % 1, content, crlf=True).encode()
    yield "events_no_space", "event-stream", event_stream(content, space=False).encode()
    yield "events_split_data", "event-stream", event_stream(
        '{"jsonrpc":"2.0","id":1,\n"result":{"content":[]}}').encode()
    yield "events_comments", "event-stream", (": ping\n\nid: 7\nretry: 10\ndata: %s\n\n" % content).encode()
    yield "events_two_answers", "event-stream", event_stream(content, reply("2")).encode()
    yield "events_bad_first", "event-stream", event_stream('{"jsonrpc":', content).encode()
    yield "events_error_first", "event-stream", event_stream(
        '{"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m"}}', content).encode()
    yield "events_decoy_then_deep", "event-stream", event_stream(
        '{"method":"n","result":1}', reply(nested(126, "{}"))).encode()
    yield "events_unterminated", "event-stream", ("data: " + content).encode()
    yield "events_no_data", "event-stream", b"event: message\n\n"
    yield "events_records", "event-stream", event_stream(
        PROGRESS % 0, reply(records(70, '{"c":%(i)d,"a":"%(t)s"}'))).encode()


def lines():
    """Reply lines as a child or a socket sends them: (name, bytes)."""
    for name, text in documents():
        yield name, text.encode()
    for name, data in cut_documents():
        yield name, data
    content = reply('{"content":[{"type":"text","text":"x"}]}')
    yield "notification_first", ('{"jsonrpc":"2.0","method":"notifications/message","params":{}}\n'
                                 + content + "\n").encode()
    yield "request_first", ('{"jsonrpc":"2.0","id":9,"method":"roots/list"}\n' + content).encode()
    yield "crlf", (content + "\r\n").encode()
    yield "blank_first", (" \t\n" + content).encode()
    yield "bom_line", encoded(content, "utf-8", True)
    yield "invalid_utf8_first", b'{"jsonrpc":"2.0","id":1,"result":"\xc3\x28"}\n' + content.encode()
    yield "utf16_line", encoded(content, "utf-16-le", True)
    yield "white_space_around", ("\u00a0 " + content + " \u2028").encode()


JSON_TOKENS = ['{', '}', '[', ']', ':', ',', '"', 'true', 'false', 'null', '-', '0', '-0', '.',
               'e', 'E', '+', '1e400', '1E+2', '0.1', '5e-324', '18446744073709551616',
               '-9223372036854775809', '\\"', '\\\\', '\\/', '\\b', '\\f', '\\n', '\\r', '\\t',
               '\\u', '\\u0000', '\\u001f', '\\u00e9', '\\ud800', '\\udc00', '\\ud83d\\ude00',
               ' ', '\t', '\r\n', '\xef\xbb\xbf', '\xc3\xa9', '\xe2\x82\xac',
               '\xf0\x9f\x98\x80', '\xc3', '\xff', '"jsonrpc":"2.0"', '"id":1', '"id":null',
               '"method"', '"params"', '"result"', '"\\u0072esult"', '"result":', '"error"',
               '"code"', '"message"', '"content"', '"type":"text"', '"text"', '"isError"',
               '"tools"', '[[[[[[[[', ']]]]]]]]', '{"a":', '{}', '[]']
SSE_TOKENS = ['data:', 'data: ', 'event: message', 'event:', 'id:', 'retry:', ': ping', '\n\n',
              '\r\n\r\n', '\ndata: ', '"notifications/progress"', '"progressToken"', '\xff\xfe',
              '\xfe\xff']
REQUEST_TOKENS = ['"tools/list"', '"tools/call"', '"initialize"', '"notifications/initialized"',
                  '"name"', '"arguments"', '2147483648', '-2147483649']


def dictionary_entry(token):
    escaped = "".join(c if 0x20 <= ord(c) < 0x7f and c not in '"\\' else "\\x%02x" % ord(c)
                      for c in token)
    return '"%s"' % escaped


def write_dictionary(path, tokens):
    with open(path, "w") as out:
        out.write("".join(dictionary_entry(token) + "\n" for token in tokens))


def write_inputs(directory, inputs):
    os.makedirs(directory)
    for name, data in inputs:
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)


PIECES = 16  # response_decoding_fuzz's piece lengths


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    http = []
    for n, (name, content_type, body) in enumerate(http_bodies()):
        kind = CONTENT_TYPES["event-stream" if content_type == "json" and body.startswith(b"event")
                             else content_type]
        for policy in (0x00, 0x80):
            options = policy | kind << 4 | (n * 7 + policy) % PIECES
            status = 500 if name.startswith("error") and policy else 200
            http.append(("%s_%02x" % (name, options), bytes([options]) + status.to_bytes(2, "big") + body))
    write_inputs(os.path.join(out, "response_decoding_fuzz"), http)
    written = []
    for n, (name, data) in enumerate(lines()):
        for policy in (0x00, 0x80):
            options = policy | (n * 5 + policy) % 64
            written.append(("%s_%02x" % (name, options), bytes([options]) + data))
    write_inputs(os.path.join(out, "written_form_fuzz"), written)
    write_dictionary(os.path.join(out, "response_decoding_fuzz.dict"), JSON_TOKENS + SSE_TOKENS)
    write_dictionary(os.path.join(out, "written_form_fuzz.dict"), JSON_TOKENS + ["\n"])
    write_dictionary(os.path.join(out, "json_read_fuzz.dict"), JSON_TOKENS)
    write_dictionary(os.path.join(out, "request_fuzz.dict"), JSON_TOKENS + REQUEST_TOKENS)


if __name__ == "__main__":
    main()
