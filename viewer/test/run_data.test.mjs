// The lookups the views share: which frame a time shows, how a message is named, and the
// degrees as the simulator's summary prints them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { formatDegrees, frameAtTime, messageType, normaliseRunData, truncationNote } from '../src/run_data.js';

test('a time shows the last frame played at or before it, else the first', () => {
  const frames = [{ t: 8 }, { t: 16 }, { t: 24 }];
  const cases = [[0, 0], [8, 0], [15, 0], [16, 1], [23, 1], [24, 2], [9999, 2]];
  for (const [time, index] of cases) {
    assert.equal(frameAtTime(frames, time), index, `${time} ms`);
  }
  assert.equal(frameAtTime([], 5), 0);
});

test('degrees round as the summary prints them', () => {
  const cases = [[1032516, '59.159'], [2125120, '121.760'], [-2077032, '-119.005'], [0, '0.000']];
  for (const [microRadians, text] of cases) {
    assert.equal(formatDegrees(microRadians), text);
  }
});

test('a message is named by the decoder when it could, else by kind and selector', () => {
  assert.equal(messageType({ event: 'call', sel: 4, decoded: { type: 'RegisterService' } }), 'RegisterService');
  assert.equal(messageType({ event: 'send', sel: 21 }), 'send sel 21');
  assert.equal(messageType({ event: 'reply', re: 3 }), 'reply');
});

test('frames without played angles played what was commanded; the kernel is object 0', () => {
  const data = normaliseRunData({
    frames: [{ t: 8, commanded: [1, 2] }, { t: 16, commanded: [3, 4], played: [3, 0] }],
    objects: [{ oid: 1, name: 'VServiceManager' }],
  });
  assert.deepEqual(data.frames.map((f) => f.played), [[1, 2], [3, 0]]);
  assert.equal(data.durationMs, 16);
  assert.equal(data.objects.get(0), 'kernel');
  assert.equal(data.objects.get(1), 'VServiceManager');
  assert.equal(data.hasBody, false);
});

test('a run on a simulated body carries its place frame by frame', () => {
  const body = { p: [0, 0, 0.16], q: [1, 0, 0, 0], f: [6, 6, 6, 6] };
  const data = normaliseRunData({ frames: [{ t: 8, commanded: [1], played: [0], body }] });
  assert.equal(data.hasBody, true);
  assert.deepEqual(data.frames[0].body, body);
});

test('a capped page says what it kept, to which time, and where the whole run is', () => {
  const truncated = {
    capBytes: 48 << 20,
    frames: { kept: 65536, of: 65536, untilMs: 546200 },
    log: { kept: 10, of: 1001 },
    messages: { kept: 200, of: 3000, untilMs: 1234 },
    wholeRunIn: ['run.mcap', 'capture.jsonl'],
  };
  assert.equal(truncationNote(truncated),
    'This page holds only the first part of the run, so that a browser can open it (its data is capped at 48 MiB): ' +
    '65536 of 65536 recorded frames (to 546200 ms), 200 of 3000 messages (to 1234 ms), 10 of 1001 log lines. ' +
    'The whole run is in run.mcap and capture.jsonl beside this page.');
  assert.ok(!truncationNote({ ...truncated, wholeRunIn: [] }).includes('whole run'));
  assert.equal(truncationNote(null), '');
  assert.equal(normaliseRunData({}).truncated, null);
});
