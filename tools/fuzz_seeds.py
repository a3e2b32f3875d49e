#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from a real run's capture.

    tools/fuzz_seeds.py CAPTURE.jsonl fuzz/corpus

Each seed is a script of the fuzz scenario (fuzz/host_scenario.h): one step per message, in the
order of the capture, sent by a stand-in peer (or by the service manager where the service manager
sent it) to the same selector. A few seeds per target, each a short slice of the run, keep the
checked-in corpora small.

The proxies' seeds replay the object's own requests to the system objects instead: each request
of the capture becomes the proxy call that makes it, its captured reply queued on the stand-in
first (fuzz/proxies_fuzz.cpp). A run makes no file requests, so the file system client's seeds
are a few typical file sessions written out here (fuzz/fs_client_fuzz.cpp).
"""
import json
import os
import struct
import sys

SEND, SEND_FOR_REPLY, CALL = 0, 1, 2
PEER_A, MANAGER = 0, 2

# target -> (object names in the target table, selectors per name)
TARGETS = {
    "object_entries": [("StanceDrill", [0, 1, 2, 3, 4, 5, 6, 7])],
    "effector": [("VVirtualRobot", [20, 21])],
    "system_objects": [
        ("VServiceManager", [4, 5, 6, 7]),
        ("VSystemLogger", [4]),
        ("VVirtualRobot", [4, 5, 6, 7, 8, 9, 10]),
        ("VObjectManager", [4]),
    ],
}
KINDS = {"send": SEND, "send_for_reply": SEND_FOR_REPLY, "call": CALL}
SLICE = 6  # messages per seed
SEEDS = 6  # seeds per target


def step(sender, kind, target, selector, data):
    return bytes([sender << 2 | kind, target, selector]) + struct.pack("<H", len(data)) + data


# fuzz/proxies_fuzz.cpp: stand-in order and the step codes.
STAND_INS = {"VServiceManager": 0, "VObjectManager": 1, "VSystemLogger": 2, "VVirtualRobot": 3}
P_REPLY, P_REGISTER, P_CLEAN_UP, P_ROBOT = 0, 4, 5, 7
R_OPEN, R_CALL = 0, 1


def word(value):
    return struct.pack("<i", value)


def text(data, most):
    # Script::Text: a length byte (taken modulo most + 1), then the bytes.
    assert len(data) <= most
    return bytes([len(data)]) + data


def proxy_name(field):
    # Present (1), the text up to its NUL, nothing appended (1).
    return b"\x01" + text(field.split(b"\0")[0], 140) + b"\x01"


def proxy_steps(call, reply):
    """The proxy call that makes `call`, its reply queued first; None for other requests."""
    data = bytes.fromhex(call["data"])
    words = struct.unpack_from("<%di" % (len(data) // 4), data)
    queued = bytes([P_REPLY, STAND_INS[call["to_name"]]]) + struct.pack("<H", len(reply)) + reply
    if call["to_name"] == "VServiceManager" and call["sel"] == 4:
        return queued + bytes([P_REGISTER]) + word(words[1]) + word(words[2]) + \
            proxy_name(data[12:140])
    if call["to_name"] == "VServiceManager" and call["sel"] == 5:
        return queued + bytes([P_CLEAN_UP]) + word(words[1])
    if call["to_name"] == "VVirtualRobot" and call["sel"] == 4:
        return queued + bytes([P_ROBOT, R_OPEN]) + word(-1) + word(-1) + \
            proxy_name(data[4:132]) + b"\x01"
    if call["to_name"] == "VVirtualRobot" and call["sel"] == 9:
        payload = data[32:32 + words[6]]
        reply_size = 16 if words[2] == 14 else 0  # a joint reading wants its record back
        step = bytes([P_ROBOT, R_CALL]) + word(-1) + word(-1) + word(words[2]) + b"\x01" + \
            text(payload, 200) + bytes([reply_size])
        return queued + step + (b"\x01" if reply_size == 0 else b"")
    return None


def proxy_seeds(names, messages, replies):
    steps = []
    for m in messages:
        if m["event"] != "call" or names.get(m["from"]) != "StanceDrill":
            continue
        call = dict(m, to_name=names.get(m["to"], ""))
        if call["to_name"] in STAND_INS:
            made = proxy_steps(call, replies.get(m["seq"], b""))
            if made is not None:
                steps.append(made)
    stride = max(1, len(steps) // SEEDS)
    # Every system object there, the object not the logger.
    return [b"\x00" + b"".join(steps[n * stride:n * stride + SLICE]) for n in range(SEEDS)]


# fuzz/fs_client_fuzz.cpp: step codes, the host's open flags, descriptors as the script writes them.
F_REPLY, F_NO_REPLY, F_FAULT, F_OPEN, F_CLOSE, F_TRANSFER, F_SEEK, F_FSTAT, F_STAT = \
    0, 1, 2, 3, 4, 5, 7, 8, 9
O_RDONLY, O_RDWR, O_CREAT, O_TRUNC = 0, 2, 0x40, 0x200
GATE_FIND_OBJECT = 1  # its place in the fuzzer's gate table


def fd(number):
    return bytes([number + 2])


def fs_open(path, flags):
    return bytes([F_OPEN]) + text(path, 160) + struct.pack("<H", flags)


def fs_transfer(reading, number, count):
    return bytes([F_TRANSFER, 0 if reading else 1]) + fd(number) + struct.pack("<h", count // 2) + \
        b"\x01"


def fs_reply(code, reply):
    return bytes([F_REPLY, code - 1]) + struct.pack("<H", len(reply)) + reply


def fs_client_seeds():
    session = fs_open(b"data.bin", O_RDWR | O_CREAT | O_TRUNC) + fs_transfer(False, 3, 100) + \
        bytes([F_SEEK]) + fd(3) + word(0) + b"\x00" + fs_transfer(True, 3, 100) + \
        bytes([F_FSTAT]) + fd(3) + bytes([F_CLOSE]) + fd(3)
    long_read = fs_open(b"big.bin", O_RDONLY) + fs_reply(3, word(0) + word(16384)) + \
        fs_reply(3, word(0) + word(50)) + fs_transfer(True, 3, 40000)
    stats = fs_reply(5, word(0) + word(4096) + word(0o755) + b"\x01\0\0\0") + \
        bytes([F_STAT]) + text(b"logs", 160) + b"\x00" + bytes([F_STAT]) + text(b"../x", 160) + b"\x00"
    odd_replies = fs_reply(1, word(0) + word(40)) + fs_open(b"a", O_RDONLY) + \
        fs_reply(1, b"\x00\x00") + fs_open(b"b", O_RDONLY) + bytes([F_NO_REPLY, 2]) + \
        fs_transfer(True, 3, 10) + fs_transfer(True, 3, 10)
    no_manager = bytes([F_FAULT, GATE_FIND_OBJECT, 0, 6]) + fs_open(b"c", O_RDONLY) + \
        fs_open(b"c", O_RDONLY) + bytes([F_CLOSE]) + fd(3)
    return [session, long_read, stats, odd_replies, no_manager]


def write_seeds(corpus_dir, target, seeds):
    out = os.path.join(corpus_dir, target)
    os.makedirs(out, exist_ok=True)
    for n, seed in enumerate(seeds):
        with open(os.path.join(out, "seed-%d" % n), "wb") as f:
            f.write(seed)


def main(capture_path, corpus_dir):
    names = {}
    messages = []
    replies = {}  # call seq -> reply bytes
    with open(capture_path) as capture:
        for line in capture:
            record = json.loads(line)
            if record.get("event") == "object":
                names[record["oid"]] = record["name"]
            elif record.get("event") in KINDS:
                messages.append(record)
            elif record.get("event") == "reply":
                replies[record["re"]] = bytes.fromhex(record["data"])
    for target, table in TARGETS.items():
        steps = []
        for m in messages:
            to = names.get(m["to"], "")
            for index, (name, selectors) in enumerate(table):
                if name == to and m["sel"] in selectors:
                    sender = MANAGER if names.get(m["from"]) == "VServiceManager" else PEER_A
                    steps.append(step(sender, KINDS[m["event"]], index,
                                      selectors.index(m["sel"]), bytes.fromhex(m["data"])))
        out = os.path.join(corpus_dir, target)
        os.makedirs(out, exist_ok=True)
        stride = max(1, len(steps) // SEEDS)
        for n in range(SEEDS):
            chunk = steps[n * stride:n * stride + SLICE]
            if chunk:
                with open(os.path.join(out, "seed-%d" % n), "wb") as seed:
                    seed.write(b"".join(chunk))


    write_seeds(corpus_dir, "proxies", proxy_seeds(names, messages, replies))
    write_seeds(corpus_dir, "fs_client", fs_client_seeds())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
