#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from a real run's capture.

    tools/fuzz_seeds.py CAPTURE.jsonl fuzz/corpus

Each seed is a script of the fuzz scenario (fuzz/host_scenario.h): one step per message, in the
order of the capture, sent by a stand-in peer (or by the service manager where the service manager
sent it) to the same selector. A few seeds per target, each a short slice of the run, keep the
checked-in corpora small.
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


def main(capture_path, corpus_dir):
    names = {}
    messages = []
    with open(capture_path) as capture:
        for line in capture:
            record = json.loads(line)
            if record.get("event") == "object":
                names[record["oid"]] = record["name"]
            elif record.get("event") in KINDS:
                messages.append(record)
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


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
