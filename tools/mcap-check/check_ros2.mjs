// Reads a run.mcap written with --mcap-profile ros2 as ROS 2 tools read rosbag2's MCAP files:
//   node check_ros2.mjs OUT_DIR
// The container with the reference MCAP reader (every CRC); then every message of every channel
// decoded from its own channel's schema alone (@foxglove/rosmsg parses the ros2msg text,
// @foxglove/rosmsg2-serialization reads the CDR), its values checked against trace.csv, log.txt
// and capture.jsonl.
import { McapIndexedReader } from "@mcap/core";
import { parse } from "@foxglove/rosmsg";
import { MessageReader } from "@foxglove/rosmsg2-serialization";
import { check, decompressHandlers, exitOnFailures, readRun } from "./run_files.mjs";

const { readable, trace, captureLines, logLines, body, shown } = readRun(process.argv[2]);
const reader = await McapIndexedReader.Initialize({ readable, decompressHandlers });
check(reader.header.profile === "ros2", "header profile ros2");

const types = {
  "/joint_states": "sensor_msgs/msg/JointState",
  "/tf": "tf2_msgs/msg/TFMessage",
  "/tf_static": "tf2_msgs/msg/TFMessage",
  "/clock": "rosgraph_msgs/msg/Clock",
  "/joint_commands": "trajectory_msgs/msg/JointTrajectory",
  "/robot_description": "std_msgs/msg/String",
  "/rosout": "rcl_interfaces/msg/Log",
  "/quadsim/messages": "quadsim_msgs/msg/CaptureMessage",
};
const readers = new Map();
for (const [id, channel] of reader.channelsById) {
  const schema = reader.schemasById.get(channel.schemaId);
  check(types[channel.topic] === schema.name, `${channel.topic} is a ${schema.name}`);
  check(schema.encoding === "ros2msg" && channel.messageEncoding === "cdr", `${channel.topic} encodings`);
  const qos = channel.metadata.get("offered_qos_profiles") ?? "";
  check(/^- history: [12]\n  depth: \d+\n  reliability: 1\n  durability: [12]\n/.test(qos),
        `${channel.topic} offered_qos_profiles`);
  // The channel's own schema and nothing else: every type it needs is in it.
  const definitions = parse(new TextDecoder().decode(schema.data), { ros2: true });
  readers.set(id, new MessageReader(definitions));
}
check(readers.size === Object.keys(types).length, `${readers.size} channels`);

const byTopic = new Map(Object.keys(types).map((topic) => [topic, []]));
for await (const message of reader.readMessages()) {
  const channel = reader.channelsById.get(message.channelId);
  const messageReader = readers.get(message.channelId);
  const value = messageReader.readMessage(message.data);
  check(!messageReader.lastReadHadTrailingBytes(), `${channel.topic}: no bytes left over`);
  check(message.logTime === message.publishTime, `${channel.topic}: publish time is log time`);
  byTopic.get(channel.topic).push({ time: message.logTime, value });
}
const nanoseconds = (t) => BigInt(t.sec) * 1000000000n + BigInt(t.nanosec);
const msOf = (row) => BigInt(row[1]) * 1000000n;
const count = (topic) => byTopic.get(topic).length;
const vectors = [...new Set(trace.map((row) => row[2]))];
for (const [topic, n] of Object.entries({
  "/joint_states": shown.length, "/tf": shown.length, "/clock": shown.length,
  "/tf_static": 1, "/joint_commands": vectors.length, "/robot_description": 1,
  "/rosout": logLines.length, "/quadsim/messages": captureLines.length,
})) {
  check(count(topic) === n, `${topic}: ${count(topic)} messages, expected ${n}`);
}

// Every joint state: the commands, or on a body its measured state, base first in /tf.
shown.forEach(({ time, angles }, i) => {
  const ns = BigInt(time) * 1000000n;
  const state = byTopic.get("/joint_states")[i];
  check(state.time === ns && nanoseconds(state.value.header.stamp) === ns,
        `frame ${i}: stamp and log time`);
  check(state.value.name.length === 12 && state.value.name[11] === "hind_right_knee", "names");
  check(state.value.position.every((p, j) => p === angles[j] / 1e6), `frame ${i} angles`);
  if (body) {
    check(state.value.velocity.every((v, j) => v === body[i][`v${j}`]), `frame ${i} velocities`);
    check(state.value.effort.every((e, j) => e === body[i][`tau${j}`]), `frame ${i} efforts`);
  }
  check(nanoseconds(byTopic.get("/clock")[i].value.clock) === ns, `frame ${i} clock`);
  let tf = byTopic.get("/tf")[i].value.transforms;
  if (body) {
    const { translation: p, rotation: q } = tf[0].transform;
    check(tf[0].child_frame_id === "base_link" && p.z === body[i].base_z && q.w === body[i].base_qw,
          `frame ${i} base`);
    tf = tf.slice(1);
  }
  check(tf.length === 12 && tf[0].header.frame_id === "base_link" &&
        Math.abs(tf[0].transform.rotation.y - Math.sin(angles[0] / 1e6 / 2)) < 1e-12,
        `frame ${i} transforms`);
});
const feet = byTopic.get("/tf_static")[0].value.transforms;
check(feet.length === 4 && feet[3].child_frame_id === "hind_right_foot", "the feet on /tf_static");

// Each vector a trajectory: its frames as points, in order, timed from its first frame.
let row = 0;
for (const command of byTopic.get("/joint_commands")) {
  const first = trace[row];
  check(nanoseconds(command.value.header.stamp) === msOf(first), `vector ${first[2]} stamp`);
  for (const point of command.value.points) {
    const frame = trace[row++];
    check(frame[2] === first[2], `vector ${first[2]}: as many points as frames`);
    check(point.positions.every((p, j) => p === frame[4 + j] / 1e6), `frame ${row - 1} point`);
    check(nanoseconds(point.time_from_start) === msOf(frame) - msOf(first), "time_from_start");
  }
}
check(row === trace.length, "every frame in a command");

byTopic.get("/rosout").forEach(({ value }, i) => {
  check(`${value.name}: ${value.msg}` === logLines[i] || value.msg === logLines[i], `log line ${i}`);
  check(value.level === 20, "info");
});
byTopic.get("/quadsim/messages").forEach(({ value }, i) => {
  const line = JSON.parse(captureLines[i]);
  check(value.event === (line.event ?? ""), `capture line ${i} event`);
  check(JSON.parse(value.json).seq === line.seq, `capture line ${i} decoded`);
});
check(byTopic.get("/robot_description")[0].value.data.startsWith("<?xml"), "the URDF");

exitOnFailures();
console.log(`run.mcap (ros2): ${[...byTopic.values()].reduce((n, m) => n + m.length, 0)} ` +
            `messages on ${readers.size} channels decoded from their schemas, all checks pass`);
