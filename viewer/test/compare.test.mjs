// Two runs compared: messages aligned past what one run has and the other has not, what differs in
// a message, and where the traces part.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { alignMessages, compareRuns, comparisonOf, differingPaths, firstTraceDifference, messageDifferences } from '../src/compare.js';

// Messages named by a letter: the letter is their content.
const messages = (letters) => [...letters].map((letter, i) => ({ seq: i + 1, t_ms: i, event: 'send', from: 6, to: 4, sel: 21, size: 8, data: letter }));

test('messages align as the shortest edit pairs them, seq numbers aside', () => {
  const cases = [
    ['abc', 'abc', [[0, 0], [1, 1], [2, 2]]],
    ['abc', 'ac', [[0, 0], [1, -1], [2, 1]]],
    ['ac', 'abc', [[0, 0], [-1, 1], [1, 2]]],
    ['abcd', 'abxcd', [[0, 0], [1, 1], [-1, 2], [2, 3], [3, 4]]],
    ['', 'ab', [[-1, 0], [-1, 1]]],
    ['ab', '', [[0, -1], [1, -1]]],
    ['', '', []],
  ];
  for (const [a, b, pairs] of cases) {
    assert.deepEqual(alignMessages(messages(a), messages(b), 'bytes'), pairs, `${a} against ${b}`);
  }
  assert.deepEqual(alignMessages(messages('abc'), messages('xyz'), 'bytes', 2), [[0, 0], [1, 1], [2, 2]], 'past the edit bound: in order');
});

test('a message differs by the parts of its record and by its decoded fields or bytes', () => {
  const decoded = (fields, extra = {}) => ({ seq: 1, event: 'call', from: 6, to: 4, sel: 9, size: 8, decoded: { type: 'T', fields }, ...extra });
  const cases = [
    [decoded({ a: 1 }), decoded({ a: 1 }, { seq: 7, t_ms: 99 }), [], []],
    [decoded({ a: 1, b: { c: [1, 2] } }), decoded({ a: 1, b: { c: [1, 3] } }), [], ['b.c.1']],
    [decoded({ a: 1 }), decoded({ a: 1, d: 0 }, { to: 3, size: 9 }), ['to', 'size'], ['d']],
    [decoded({}), { ...decoded({}), decoded: { type: 'U', fields: {} } }, ['type'], []],
    [messages('a')[0], messages('b')[0], ['bytes'], []],
    [messages('a')[0], { ...messages('a')[0], event: 'call', sel: 4 }, ['event', 'sel', 'type'], []],
    [messages('a')[0], decoded({ a: 1 }, { event: 'send', sel: 21, size: 8 }), ['type', 'fields'], []],
  ];
  for (const [a, b, parts, fields] of cases) {
    assert.deepEqual(messageDifferences(a, b), { parts, fields }, JSON.stringify([a, b]));
  }
  assert.deepEqual(differingPaths({ x: [1, { y: 2 }] }, { x: [1, { y: 2, z: 3 }] }), ['x.1.z']);
});

test('the first difference is the first aligned row that differs, with both runs\' messages there', () => {
  const run = (letters) => ({ messages: messages(letters), frames: [] });
  const cases = [
    ['abcd', 'abcd', null, 0],
    ['abcd', 'abd', { a: 3, b: 3, only: 'A' }, 1],
    ['abd', 'abcd', { a: 3, b: 3, only: 'B' }, 1],
    ['abcd', 'abxd', { a: 3, b: 3, only: null }, 1],
    ['ab', 'abcd', { a: null, b: 3, only: 'B' }, 2],
    ['abcdef', 'axcdyf', { a: 2, b: 2, only: null }, 2],
  ];
  for (const [a, b, first, count] of cases) {
    // Region events follow from the messages: they are not compared.
    const result = compareRuns({ ...run(a), messages: [{ event: 'region_create', oid: 6 }, ...messages(a)] }, run(b));
    assert.equal(result.differingCount, count, `${a} against ${b}`);
    const got = result.first && { a: result.first.a?.seq ?? null, b: result.first.b?.seq ?? null, only: result.first.only };
    assert.deepEqual(got, first, `${a} against ${b}`);
  }
});

test('the traces part at the first frame where a joint or the time differs, or where one ends', () => {
  const frames = (...rows) => rows.map(([t, ...commanded]) => ({ t, commanded }));
  const a = frames([8, 0, 0], [16, 10, 20], [24, 20, 40]);
  const cases = [
    [a, null],
    [frames([8, 0, 0], [16, 10, 20], [24, 20, 40], [32, 0, 0]), { frame: 3, t: 32, joint: -1, by: 0, ends: 'A' }],
    [frames([8, 0, 0], [16, 10, 20]), { frame: 2, t: 24, joint: -1, by: 0, ends: 'B' }],
    [frames([8, 0, 0], [16, 10, 20 + 1745329], [24, 99, 99]), { frame: 1, t: 16, joint: 1, ends: null }],
    [frames([8, 0, 0], [17, 10, 20], [24, 20, 40]), { frame: 1, t: 16, joint: -1, by: 0, ends: null }],
  ];
  for (const [b, expected] of cases) {
    const got = firstTraceDifference(a, b);
    if (expected?.joint >= 0) {
      assert.ok(Math.abs(got.by - 100) < 1e-3, `by ${got.by}`);
      delete got.by;
    }
    assert.deepEqual(got, expected, JSON.stringify(b));
  }
});

test('content is compared as far as both runs tell it: decoded fields, bytes, or not at all', () => {
  const bytes = messages('ab');
  const decoded = bytes.map(({ data, ...record }) => ({ ...record, decoded: { type: 'NotifyBatch', fields: { token: data } } }));
  const other = messages('ax').map(({ data, ...record }) => ({ ...record, decoded: { type: 'NotifyBatch', fields: { token: data } } }));
  const cases = [
    [decoded, other, 'fields', 1],
    [bytes, messages('ax'), 'bytes', 1],
    [decoded, messages('ax'), 'record', 0],
    [messages('ax'), decoded, 'record', 0],
  ];
  for (const [a, b, mode, count] of cases) {
    assert.equal(comparisonOf(a, b), mode);
    assert.equal(compareRuns({ messages: a, frames: [] }, { messages: b, frames: [] }).differingCount, count, mode);
  }
  assert.deepEqual(compareRuns({ messages: decoded, frames: [] }, { messages: other, frames: [] }).first.fields, ['token']);
});
