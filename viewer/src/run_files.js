// A run read from the files a run writes, in the form the simulator embeds in the page (see
// normaliseRunData): its run.mcap, or its trace.csv with its capture.jsonl.
import { McapStreamReader } from '@mcap/core';
import { decompress } from 'fzstd';

const kMicro = 1000000;

// trace.csv: "frame,time_ms,vector,sub,j0,…" and one row per played frame, micro-radians.
export function framesFromTrace(text) {
  const lines = text.split('\n').filter((line) => line.trim() !== '');
  const head = (lines.shift() ?? '').split(',');
  const column = (name) => head.indexOf(name);
  const [time, vector, sub] = ['time_ms', 'vector', 'sub'].map(column);
  const joints = head.map((name, i) => (/^j\d+$/.test(name) ? i : -1)).filter((i) => i >= 0);
  if (time < 0 || vector < 0 || sub < 0 || joints.length === 0) {
    throw new Error('trace.csv: the first line must name frame,time_ms,vector,sub,j0,…');
  }
  return lines.map((line, row) => {
    const cells = line.split(',').map(Number);
    if (cells.length !== head.length || cells.some((value) => !Number.isInteger(value))) {
      throw new Error(`trace.csv: line ${row + 2} is not ${head.length} whole numbers`);
    }
    return { t: cells[time], vector: cells[vector], sub: cells[sub], commanded: joints.map((i) => cells[i]) };
  });
}

// capture.jsonl: object lines, then messages and region events, one JSON object a line. A line
// that does not read is kept as a message holding only its text, as the simulator keeps it.
export function captureLines(text) {
  const objects = [];
  const messages = [];
  for (const line of text.split('\n')) {
    if (line.trim() === '') {
      continue;
    }
    let record;
    try {
      record = JSON.parse(line);
    } catch {
      record = null;
    }
    if (record === null || typeof record !== 'object' || Array.isArray(record)) {
      messages.push({ event: 'unreadable', text: line });
    } else if (record.event === 'object') {
      objects.push({ oid: record.oid, name: record.name });
    } else {
      messages.push(record);
    }
  }
  return { objects, messages };
}

export function runFromTraceAndCapture(traceText, captureText) {
  return { frames: framesFromTrace(traceText), ...captureLines(captureText), log: [], summary: {} };
}

// A decoded line of the recording (names for object ids, the decoder's reading beside the ids) in
// the page's form (object ids, the reading under "decoded").
function pageMessage(line, oidOf) {
  const { type, entry, fields, problem, raw, object, region, selector, from, to, ...rest } = line;
  const message = { ...rest };
  if (from !== undefined) {
    message.from = oidOf(from);
  }
  if (to !== undefined) {
    message.to = oidOf(to);
  }
  if (selector !== undefined) {
    message.sel = selector;
  }
  if (object !== undefined) {
    message.oid = oidOf(object);
  }
  if (region !== undefined) {
    message.rid = region;
  }
  const decoded = { type };
  for (const [key, value] of Object.entries({ entry, fields, problem, raw })) {
    if (value !== undefined) {
      decoded[key] = value;
    }
  }
  message.decoded = decoded;
  return message;
}

// Radians as the trace holds them: whole micro-radians (the recording has them to six places).
const microRadians = (radians) => Math.round(radians * kMicro);

// run.mcap as quadsim writes it: /joint_states gives the frames and where the joints stood (a
// simulated body's measured angles, else the commands), /joint_commands the commanded angles and
// which vector each frame came from, /messages the decoded capture, /log the log lines.
export function runFromMcap(bytes) {
  const reader = new McapStreamReader({
    decompressHandlers: { zstd: (data, size) => decompress(data, new Uint8Array(Number(size))) },
  });
  reader.append(bytes);
  const topics = new Map();
  const text = new TextDecoder();
  const frames = [];
  const vectors = [];
  const lines = [];
  const log = [];
  const bases = [];  // a simulated body's base, frame by frame
  for (let record; (record = reader.nextRecord());) {
    if (record.type === 'Channel') {
      topics.set(record.id, record.topic);
    } else if (record.type === 'Message') {
      const topic = topics.get(record.channelId);
      const read = () => JSON.parse(text.decode(record.data));
      const t = Number(record.logTime / 1000000n);
      if (topic === '/joint_states') {
        frames.push({ t, played: read().position.map(microRadians) });
      } else if (topic === '/tf') {
        const base = read().transforms.find((tf) => tf.child_frame_id === 'base_link' && tf.header?.frame_id === 'odom');
        if (base) {
          const { translation: p, rotation: q } = base.transform;
          bases.push({ p: [p.x, p.y, p.z], q: [q.w, q.x, q.y, q.z] });
        }
      } else if (topic === '/joint_commands') {
        const { vector, frames: sent } = read();
        vectors.push({ vector, sent, t });
      } else if (topic === '/messages') {
        lines.push(read());
      } else if (topic === '/log') {
        const { name, message } = read();
        log.push(name === 'quadsim' ? message : `${name}: ${message}`);
      }
    }
  }
  if (!reader.done()) {
    throw new Error('run.mcap: the file ends inside a record');
  }
  if (!topics.size) {
    throw new Error('run.mcap: no channels');
  }
  // A vector's frames play one after another, in the order the vectors came. A simulated body's
  // joint states are stamped with the time of the state a frame led to, a constant later than the
  // frame itself, which the vector's own stamp (its first frame's) gives back.
  vectors.sort((a, b) => a.vector - b.vector);
  let at = 0;
  for (const { vector, sent, t } of vectors) {
    const later = at < frames.length ? frames[at].t - t : 0;
    for (let sub = 0; sub < sent.length && at < frames.length; ++sub, ++at) {
      Object.assign(frames[at], { vector, sub, commanded: sent[sub].map(microRadians) });
      frames[at].t -= later;
    }
  }
  frames.forEach((frame, i) => {
    frame.commanded ??= frame.played;
    if (bases.length === frames.length) {
      frame.body = bases[i];
    }
  });
  const objects = lines.filter((l) => l.event === 'object').map((l) => ({ oid: l.oid, name: l.name }));
  const byName = new Map(objects.map((o) => [o.name, o.oid]));
  byName.set('kernel', 0);
  // The decoder names an object it has no line for "object N".
  const oidOf = (name) => byName.get(name) ?? Number(/^object (\d+)$/.exec(name)?.[1] ?? NaN);
  const messages = lines.filter((l) => l.event !== 'object').map((l) => pageMessage(l, oidOf));
  return { frames, objects, messages, log, summary: {} };
}

// The run in a set of files a person picked or dropped: a run.mcap, or a trace.csv with a
// capture.jsonl.
export async function runFromFiles(files) {
  const list = [...files];
  const named = (pattern) => list.find((file) => pattern.test(file.name));
  const mcap = named(/\.mcap$/i);
  if (mcap) {
    return { name: mcap.name, raw: runFromMcap(new Uint8Array(await mcap.arrayBuffer())) };
  }
  const trace = named(/\.csv$/i);
  const capture = named(/\.jsonl?$/i);
  if (!trace || !capture) {
    throw new Error('open a run.mcap, or a trace.csv together with its capture.jsonl');
  }
  return {
    name: `${trace.name} + ${capture.name}`,
    raw: runFromTraceAndCapture(await trace.text(), await capture.text()),
  };
}
