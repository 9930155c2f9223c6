#!/usr/bin/env python3
"""Writes the seed corpus of the state fuzzer into fuzz/corpus/.

The blocks follow JUCE's binary ValueTree stream: a node is its type name and a
zero byte, a compressed count of properties (each a name, a zero byte and a var),
a compressed count of children, then the children. A compressed integer is a
byte giving the number of little-endian magnitude bytes that follow (plus 0x80
for a negative number). A var is a compressed byte count, a type marker and its
payload.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")


def cint(n):
    if n == 0:
        return b"\0"
    neg = n < 0
    n = abs(n)
    body = n.to_bytes((n.bit_length() + 7) // 8, "little")
    return bytes([len(body) | (0x80 if neg else 0)]) + body


def var(marker, payload=b""):
    return cint(1 + len(payload)) + bytes([marker]) + payload


def v_int(i): return var(1, struct.pack("<i", i))
def v_true(): return var(2)
def v_false(): return var(3)
def v_double(d): return var(4, struct.pack("<d", d))
def v_string(s): return var(5, s.encode() + b"\0")
def v_int64(i): return var(6, struct.pack("<q", i))
def v_binary(b): return var(8, b)
def v_array(items): return var(7, cint(len(items)) + b"".join(items))


def node(type_name, props=(), children=()):
    out = type_name.encode() + b"\0" + cint(len(props))
    for name, value in props:
        out += name.encode() + b"\0" + value
    out += cint(len(children))
    for child in children:
        out += child
    return out


def param(pid, value):
    return node("PARAM", [("id", v_string(pid)), ("value", v_double(value))])


DEFAULTS = [("attack", 10.0), ("bypass", 0.0), ("makeup", 0.0), ("mix", 100.0),
            ("ratio", 3.0), ("release", 120.0), ("threshold", -18.0)]
CHANGED = [("attack", 42.0), ("bypass", 1.0), ("makeup", 9.0), ("mix", 66.0),
           ("ratio", 7.5), ("release", 555.0), ("threshold", -33.0)]


def state(values):
    return node("PARAMETERS", children=[param(i, v) for i, v in values])


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)

    fresh = state(DEFAULTS)
    assert len(fresh) == 287, len(fresh)

    # Valid blocks.
    write("valid-fresh", fresh)
    write("valid-changed", state(CHANGED))
    write("valid-extremes", state([("attack", 0.1), ("bypass", 1.0), ("makeup", 24.0), ("mix", 0.0),
                                   ("ratio", 20.0), ("release", 1000.0), ("threshold", -60.0)]))
    write("valid-out-of-range", state([("attack", -5.0), ("bypass", 0.7), ("makeup", 1e9), ("mix", -1.0),
                                       ("ratio", 0.5), ("release", 1e30), ("threshold", 7.0)]))
    write("valid-nan-and-inf", state([("mix", float("nan")), ("ratio", float("inf")), ("threshold", float("-inf"))]))

    # Partial blocks: some children only, and cut short at various places.
    write("partial-two-children", state([("ratio", 4.0), ("mix", 25.0)]))
    for length in (11, 12, 15, 56, 70, 150, 286):
        write("partial-cut-%d" % length, fresh[:length])

    # Foreign trees, other encodings, odd values.
    write("foreign-every-var-type", node("SomethingElse", [
        ("int", v_int(42)), ("int64", v_int64(1 << 40)), ("double", v_double(2.5)), ("true", v_true()),
        ("false", v_false()), ("text", v_string("gr\u00fc\u00df")), ("binary", v_binary(b"\1\2\3")),
        ("array", v_array([v_int(1), v_string("two"), v_array([v_double(3.0)])])), ("void", b"\0")],
        [node("Child", [("id", v_string("ratio")), ("value", v_string("4:1"))]), node("Child")]))
    write("foreign-duplicate-ids", node("PARAMETERS", children=[param("ratio", 2.0), param("ratio", 9.0),
                                                               node("PARAM", [("id", v_int(5))])]))
    write("foreign-string-values", node("PARAMETERS", children=[
        node("PARAM", [("id", v_string("mix")), ("value", v_string("abc"))]),
        node("PARAM", [("value", v_double(1.0)), ("id", v_string("attack"))]),
        node("PARAM", [("id", v_string("makeup")), ("value", v_array([v_double(3.0)]))])]))
    write("foreign-xml", b'<?xml version="1.0" encoding="UTF-8"?>\n<PARAMETERS><PARAM id="ratio" value="4"/></PARAMETERS>\n')
    write("foreign-nested", node("ROOT", children=[node("A", children=[node("B", children=[state(CHANGED)])])]))
    write("empty", b"")
    write("zero-first-byte", b"\0PARAMETERS\0\0\0")

    # Hostile blocks: counts that promise far more than the block holds.
    huge = b"\4\xff\xff\xff\x7f"
    params = b"PARAMETERS\0"
    write("hostile-properties-2e31", params + huge)
    write("hostile-children-2e31", params + b"\0" + huge)
    write("hostile-binary-2e31", params + b"\1v\0" + huge + b"\x08\1\2\3")
    write("hostile-array-2e31", params + b"\1v\0\1\x09\x07" + huge)
    write("hostile-string-2e31", params + b"\1v\0" + huge + b"\x05x")
    write("hostile-negative-counts", params + b"\x81\x05" + b"\x84\xff\xff\xff\x7f")
    write("hostile-deep-nesting", b"a\0\0\1\1" * 2000)
    many = params + b"\3\x40\x42\x0f"
    for i in range(3000):
        many += ("p%d" % i).encode() + b"\0\0"
    write("hostile-many-properties", many)


if __name__ == "__main__":
    main()
