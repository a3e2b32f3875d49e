// Runs read from disk: the trace and capture as the simulator writes them, and run.mcap read back
// into the same form the page embeds.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { McapWriter, TempBuffer } from '@mcap/core';
import { captureLines, framesFromTrace, runFromMcap } from '../src/run_files.js';

test('trace rows become frames of micro-radians with their vector and time', () => {
  const frames = framesFromTrace('frame,time_ms,vector,sub,j0,j1\n0,8,0,0,0,-5\n1,16,0,1,5454,-1\n');
  assert.deepEqual(frames, [
    { t: 8, vector: 0, sub: 0, commanded: [0, -5] },
    { t: 16, vector: 0, sub: 1, commanded: [5454, -1] },
  ]);
  assert.deepEqual(framesFromTrace('frame,time_ms,vector,sub,j0\n'), []);
});

test('a trace that is not one is refused with the line at fault', () => {
  const cases = [
    ['', /first line/],
    ['frame,time,vector,sub,j0\n0,8,0,0,1\n', /first line/],
    ['frame,time_ms,vector,sub,j0\n0,8,0,0\n', /line 2 /],
    ['frame,time_ms,vector,sub,j0\n0,8,0,0,1\n1,16,0,1,x\n', /line 3 /],
    ['frame,time_ms,vector,sub,j0\n0,8,0,0,1.5\n', /line 2 /],
  ];
  for (const [text, error] of cases) {
    assert.throws(() => framesFromTrace(text), error, JSON.stringify(text));
  }
});

test('capture lines split into objects and messages; an unreadable line is kept as text', () => {
  const { objects, messages } = captureLines([
    '{"event":"object","oid":1,"name":"VServiceManager"}',
    '{"seq":1,"t_ms":0,"event":"call","from":0,"to":1,"sel":0,"size":16,"data":"00"}',
    '',
    '{"event":"region_create","oid":1,"rid":2,"size":4096}',
    '{"seq":2,"t_ms":',
    '[1]',
  ].join('\n'));
  assert.deepEqual(objects, [{ oid: 1, name: 'VServiceManager' }]);
  assert.deepEqual(messages.map((m) => m.event), ['call', 'region_create', 'unreadable', 'unreadable']);
  assert.equal(messages[1].rid, 2);
  assert.equal(messages[2].text, '{"seq":2,"t_ms":');
});

// A recording with the channels quadsim writes, one message each where it matters.
async function recording(messages, { chunked = true } = {}) {
  const buffer = new TempBuffer();
  const writer = new McapWriter({ writable: buffer, useChunks: chunked });
  await writer.start({ profile: '', library: 'test' });
  const channels = {};
  for (const topic of ['/joint_states', '/joint_commands', '/messages', '/log', '/tf']) {
    const schemaId = await writer.registerSchema({ name: topic, encoding: 'jsonschema', data: new Uint8Array() });
    channels[topic] = await writer.registerChannel({ topic, schemaId, messageEncoding: 'json', metadata: new Map() });
  }
  let sequence = 0;
  for (const [topic, ms, body] of messages) {
    const time = BigInt(ms) * 1000000n;
    await writer.addMessage({
      channelId: channels[topic], sequence: sequence++, logTime: time, publishTime: time,
      data: new TextEncoder().encode(JSON.stringify(body)),
    });
  }
  await writer.end();
  return buffer.get();
}

const kRecorded = [
  ['/messages', 0, { event: 'object', name: 'VServiceManager', oid: 1, type: 'Object' }],
  ['/messages', 0, { event: 'object', name: 'StanceDrill', oid: 6, type: 'Object' }],
  ['/messages', 0, { entry: 'InitEntry', event: 'call', fields: { event: 'initialise' }, from: 'kernel', selector: 0, seq: 1, size: 16, t_ms: 0, to: 'StanceDrill', type: 'LifecycleEvent' }],
  ['/messages', 0, { event: 'region_create', object: 'StanceDrill', region: 1, size: 4096, type: 'RegionCreate' }],
  ['/messages', 8, { event: 'reply', fields: { status: 0 }, from: 'object 9', re: 1, seq: 2, size: 8, t_ms: 8, to: 'VServiceManager', type: 'Reply' }],
  ['/joint_commands', 8, { vector: 0, frames: [[0, 0], [0.005454, -0.000001]] }],
  ['/joint_states', 8, { position: [0, 0] }],
  ['/tf', 8, { transforms: [] }],
  ['/joint_states', 16, { position: [0.005454, -0.000001] }],
  ['/joint_commands', 24, { vector: 1, frames: [[1.2, 0]] }],
  ['/joint_states', 24, { position: [1.1, 0] }],
  ['/log', 24, { name: 'effector', message: 'no command vector', level: 2 }],
  ['/log', 24, { name: 'quadsim', message: 'a line of its own', level: 2 }],
];

// The last frame's joint stood short of its command (a simulated body's measured angle).
test('run.mcap reads back as the page embeds a run, chunked or not', async () => {
  for (const chunked of [true, false]) {
    const run = runFromMcap(await recording(kRecorded, { chunked }));
    assert.deepEqual(run.frames, [
      { t: 8, played: [0, 0], commanded: [0, 0], vector: 0, sub: 0 },
      { t: 16, played: [5454, -1], commanded: [5454, -1], vector: 0, sub: 1 },
      { t: 24, played: [1100000, 0], commanded: [1200000, 0], vector: 1, sub: 0 },
    ]);
    assert.deepEqual(run.objects, [{ oid: 1, name: 'VServiceManager' }, { oid: 6, name: 'StanceDrill' }]);
    assert.deepEqual(run.messages, [
      { event: 'call', seq: 1, size: 16, t_ms: 0, from: 0, to: 6, sel: 0, decoded: { type: 'LifecycleEvent', entry: 'InitEntry', fields: { event: 'initialise' } } },
      { event: 'region_create', size: 4096, oid: 6, rid: 1, decoded: { type: 'RegionCreate' } },
      { event: 'reply', re: 1, seq: 2, size: 8, t_ms: 8, from: 9, to: 1, decoded: { type: 'Reply', fields: { status: 0 } } },
    ]);
    assert.deepEqual(run.log, ['effector: no command vector', 'a line of its own']);
  }
});

test('a file that is not a whole recording is refused', async () => {
  const whole = await recording(kRecorded);
  const cases = [
    [new TextEncoder().encode('frame,time_ms\n'), /magic|invalid|prefix/i],
    [whole.subarray(0, whole.length - 40), /ends inside/],
  ];
  for (const [bytes, error] of cases) {
    assert.throws(() => runFromMcap(bytes), error);
  }
});

test('a simulated body\'s run.mcap gives each frame its own time, measured angles and base', async () => {
  // Joint states and transforms stamped with the state each frame led to, 8 ms after the frame.
  const base = (z) => ({ child_frame_id: 'base_link', header: { frame_id: 'odom' },
    transform: { translation: { x: 0.5, y: 0, z }, rotation: { w: 1, x: 0, y: 0, z: 0 } } });
  const run = runFromMcap(await recording([
    ['/joint_commands', 8, { vector: 0, frames: [[0.1], [0.2]] }],
    ['/joint_states', 16, { position: [0.09] }],
    ['/tf', 16, { transforms: [{ child_frame_id: 'base_link', header: { frame_id: 'world' } }, base(0.16)] }],
    ['/joint_states', 24, { position: [0.19] }],
    ['/tf', 24, { transforms: [base(0.15)] }],
  ]));
  assert.deepEqual(run.frames, [
    { t: 8, played: [90000], vector: 0, sub: 0, commanded: [100000], body: { p: [0.5, 0, 0.16], q: [1, 0, 0, 0] } },
    { t: 16, played: [190000], vector: 0, sub: 1, commanded: [200000], body: { p: [0.5, 0, 0.15], q: [1, 0, 0, 0] } },
  ]);
});
