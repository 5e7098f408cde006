#!/usr/bin/env python3
"""Reads an audio-processing debug dump: records of a 4-byte little-endian
size and one Event message in the wire format (varint keys, wire types 0 and
2, zigzag for the drift, nested length-delimited messages).

    apm_dump.py run.dump          prints one line per record
"""
import struct
import sys

EVENT_TYPES = {0: "INIT", 1: "REVERSE_STREAM", 2: "STREAM"}
# Field numbers and kinds per message: 'int' (varint as int32), 'sint'
# (zigzag), 'bytes', or a message name.
SCHEMA = {
    "Event": {1: ("type", "int"), 2: ("init", "Init"), 3: ("reverse_stream", "ReverseStream"),
              4: ("stream", "Stream")},
    "Init": {1: ("sample_rate", "int"), 2: ("device_sample_rate", "int"),
             3: ("num_input_channels", "int"), 4: ("num_output_channels", "int"),
             5: ("num_reverse_channels", "int")},
    "ReverseStream": {1: ("data", "bytes")},
    "Stream": {1: ("input_data", "bytes"), 2: ("output_data", "bytes"), 3: ("delay", "int"),
               4: ("drift", "sint"), 5: ("level", "int")},
}


class DumpError(Exception):
    pass


def read_varint(data, pos):
    result = 0
    for shift in range(0, 70, 7):
        if pos >= len(data):
            raise DumpError("varint cut off")
        b = data[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        if not b & 0x80:
            return result, pos
    raise DumpError("varint longer than ten bytes")


def as_int32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def zigzag32(value):
    value &= 0xFFFFFFFF
    return (value >> 1) ^ -(value & 1)


def parse_message(data, name):
    """The fields of one message as a dict; unknown fields are skipped."""
    fields = {}
    pos = 0
    while pos < len(data):
        key, pos = read_varint(data, pos)
        number, wire_type = key >> 3, key & 7
        if wire_type == 0:
            value, pos = read_varint(data, pos)
        elif wire_type == 2:
            length, pos = read_varint(data, pos)
            if length > len(data) - pos:
                raise DumpError("length past the end")
            value = bytes(data[pos:pos + length])
            pos += length
        elif wire_type == 1:
            pos += 8
            value = None
        elif wire_type == 5:
            pos += 4
            value = None
        else:
            raise DumpError("wire type %d" % wire_type)
        if pos > len(data):
            raise DumpError("field cut off")
        spec = SCHEMA[name].get(number)
        if spec is None:
            continue
        field, kind = spec
        if kind == "int" and wire_type == 0:
            fields[field] = as_int32(value)
        elif kind == "sint" and wire_type == 0:
            fields[field] = zigzag32(value)
        elif kind == "bytes" and wire_type == 2:
            fields[field] = value
        elif kind in SCHEMA and wire_type == 2:
            fields[field] = parse_message(value, kind)
        else:
            raise DumpError("field %d of %s has wire type %d" % (number, name, wire_type))
    return fields


def read_records(path):
    """(raw record bytes, parsed Event) for every record of the file."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    records = []
    while pos < len(data):
        if len(data) - pos < 4:
            raise DumpError("record size cut off at byte %d" % pos)
        (size,) = struct.unpack_from("<i", data, pos)
        if size <= 0 or size > len(data) - pos - 4:
            raise DumpError("record of %d bytes at byte %d" % (size, pos))
        raw = data[pos:pos + 4 + size]
        records.append((raw, parse_message(data[pos + 4:pos + 4 + size], "Event")))
        pos += 4 + size
    return records


def describe(event):
    kind = EVENT_TYPES.get(event.get("type"), "?")
    parts = [kind]
    for sub in ("init", "reverse_stream", "stream"):
        if sub in event:
            for field, value in sorted(event[sub].items()):
                parts.append("%s=%s" % (field, "%d bytes" % len(value)
                                        if isinstance(value, bytes) else value))
    return " ".join(parts)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        for raw, event in read_records(argv[1]):
            print(describe(event))
    except (OSError, DumpError) as e:
        sys.stderr.write("apm_dump.py: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
