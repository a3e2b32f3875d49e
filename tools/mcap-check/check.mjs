// Reads run.mcap with the reference MCAP reader and checks it against the run's other files:
//   node check.mjs OUT_DIR
// Message counts per channel, time range, every CRC, and the values of frames against trace.csv;
// for a run on a simulated body (body.csv there) the joint states and transforms against body.csv.
import { McapIndexedReader, McapStreamReader } from "@mcap/core";
import { crc32 } from "@foxglove/crc";
import { check, decompressHandlers, exitOnFailures, readRun } from "./run_files.mjs";

const { bytes, readable, trace, captureLines, logLines, body, shown } = readRun(process.argv[2]);

// Initialising checks the summary CRC; reading messages checks every chunk's CRC.
const reader = await McapIndexedReader.Initialize({ readable, decompressHandlers });
check(reader.header.library === "quadsim", "header names the writer");
check(reader.footer.summaryCrc !== 0, "the footer carries a summary CRC");
check(
  reader.dataSectionCrc === crc32(bytes.subarray(0, Number(reader.dataEndOffset))),
  "data section CRC covers the file up to DataEnd",
);

// The whole file front to back, every record parsed and every CRC checked.
const stream = new McapStreamReader({ decompressHandlers, validateCrcs: true });
stream.append(bytes);
let streamed = 0;
for (let record; (record = stream.nextRecord()); ) {
  if (record.type === "Message") streamed++;
}
check(stream.done(), "the stream reader reaches the footer and the closing magic");

const byTopic = new Map();
for await (const message of reader.readMessages()) {
  const topic = reader.channelsById.get(message.channelId).topic;
  if (!byTopic.has(topic)) byTopic.set(topic, []);
  byTopic.get(topic).push({
    time: message.logTime,
    value: JSON.parse(new TextDecoder().decode(message.data)),
  });
}
const count = (topic) => (byTopic.get(topic) ?? []).length;
const vectors = new Set(trace.map((row) => row[2]));
const expected = {
  "/joint_states": trace.length,
  "/tf": trace.length,
  "/joint_commands": vectors.size,
  "/robot_description": 1,
  "/messages": captureLines.length,
  "/log": logLines.length,
};
let total = 0;
for (const [topic, n] of Object.entries(expected)) {
  check(count(topic) === n, `${topic}: ${count(topic)} messages, expected ${n}`);
  total += count(topic);
}
check(streamed === total, `stream reader saw ${streamed} messages, indexed reader ${total}`);

const stats = reader.statistics;
check(reader.chunkIndexes.length > 1, "a run spans several indexed chunks");
check(stats.chunkCount === reader.chunkIndexes.length, "statistics count the chunks");
check(stats.messageCount === BigInt(total), "statistics count every message");
for (const [id, channel] of reader.channelsById) {
  check(
    stats.channelMessageCounts.get(id) === BigInt(count(channel.topic)),
    `statistics count ${channel.topic}`,
  );
  check(reader.schemasById.get(channel.schemaId).encoding === "jsonschema", "JSON schemas");
}
const ms = (time) => Number(time / 1000000n);
const states = byTopic.get("/joint_states");
check(stats.messageStartTime === 0n, "the recording starts at virtual time 0");
check(ms(states[0].time) === shown[0].time, "first frame at its time");
check(ms(states.at(-1).time) === shown.at(-1).time, "last frame at its time");
// Folded, not spread: a long run's lines are more than a call's arguments may be.
const lastCapture = captureLines.reduce((last, l) => Math.max(last, JSON.parse(l).t_ms ?? 0), 0);
check(
  ms(stats.messageEndTime) === Math.max(shown.at(-1).time, trace.at(-1)[1], lastCapture),
  "the recording ends with the run's last frame or message",
);

for (const index of [0, Math.floor(trace.length / 2), trace.length - 1]) {
  const angles = shown[index].angles;
  const state = states[index].value;
  check(state.name.length === 12 && state.name[0] === "front_left_hip_pitch", "joint names");
  for (let j = 0; j < 12; j++) {
    check(state.position[j] === angles[j] / 1e6, `frame ${index} joint ${j} in radians`);
    if (body) {
      check(state.velocity[j] === body[index][`v${j}`], `frame ${index} joint ${j} velocity`);
      check(state.effort[j] === body[index][`tau${j}`], `frame ${index} joint ${j} effort`);
    }
  }
  let tf = byTopic.get("/tf")[index].value.transforms;
  if (body) {
    const base = tf[0];
    check(base.header.frame_id === "odom" && base.child_frame_id === "base_link", "odom → base_link");
    const row = body[index];
    const { translation: p, rotation: q } = base.transform;
    check(p.x === row.base_x && p.y === row.base_y && p.z === row.base_z, `frame ${index} base place`);
    check(q.w === row.base_qw && q.x === row.base_qx && q.y === row.base_qy && q.z === row.base_qz,
      `frame ${index} base orientation`);
    tf = tf.slice(1);
  }
  check(tf.length === 12 && tf[0].header.frame_id === "base_link", `frame ${index} transforms`);
  const half = angles[0] / 1e6 / 2;
  check(Math.abs(tf[0].transform.rotation.y - Math.sin(half)) < 1e-12, `frame ${index} rotation`);
}
const commands = byTopic.get("/joint_commands");
const lastVector = commands.at(-1).value;
const lastRows = trace.filter((row) => row[2] === lastVector.vector);
check(lastVector.frames.length === lastRows.length, "the last vector's frames");
check(
  lastVector.frames.every((frame, k) => frame.every((a, j) => a === lastRows[k][4 + j] / 1e6)),
  "the last vector's angles",
);
check(
  byTopic.get("/robot_description")[0].value.data.startsWith("<?xml"),
  "the robot description is the URDF",
);
const decoded = byTopic.get("/messages").map((m) => m.value);
check(decoded.every((m) => !("problem" in m)), "every captured message decodes");

exitOnFailures();
console.log(`run.mcap: ${total} messages on ${reader.channelsById.size} channels, all checks pass`);
