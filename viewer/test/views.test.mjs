// The logic behind the page's views, without a browser: playback, the message list's times,
// filter and mark, the angle table, and the plots' time window and axis.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { drawnSeries, traceLine } from '../src/joint_plots.js';
import { Player } from '../src/player.js';
import { frameRange, jointAngleTexts, normaliseRunData } from '../src/run_data.js';
import { TimeWindow, kNarrowestMs, timeTicks } from '../src/time_window.js';
import { currentMessage, filterMessages, messageTimes } from '../src/timeline.js';

// A player on frames 8 ms apart, with the browser's clock and animation frames in the test's hands.
function playerOn(count) {
  const frames = Array.from({ length: count }, (_, i) => ({ t: 8 * (i + 1) }));
  const shown = [];
  const pending = [];
  let wall = 1000;
  globalThis.requestAnimationFrame = (callback) => pending.push(callback);
  globalThis.performance.now = () => wall;
  const player = new Player(frames, (index) => shown.push(index));
  // Lets `ms` of wall time pass and runs the animation frame waiting for it.
  const advance = (ms) => {
    wall += ms;
    pending.splice(0).forEach((callback) => callback(wall));
  };
  return { player, shown, advance, pending };
}

test('playback shows each frame once its time has come, not a frame later', () => {
  const { player, advance } = playerOn(5);
  player.play();
  const cases = [[7, 0], [1, 1], [8, 2], [4, 2], [12, 4]];
  for (const [ms, index] of cases) {
    advance(ms);
    assert.equal(player.index, index, `after ${ms} more ms`);
  }
  assert.equal(player.playing, false, 'playback stops at the last frame');
});

test('playback runs at the chosen speed', () => {
  const { player, advance } = playerOn(5);
  player.speed = 2;
  player.play();
  advance(8);
  assert.equal(player.index, 2);
});

test('Play at the last frame starts again from the first', () => {
  const { player, advance, pending } = playerOn(3);
  player.seek(2);
  player.play();
  assert.equal(player.index, 0);
  assert.equal(player.playing, true);
  assert.equal(pending.length, 1);
  advance(8);
  assert.equal(player.index, 1);
});

test('Play with no frames does nothing; seeks stay inside the run', () => {
  const { player, pending } = playerOn(0);
  player.play();
  assert.equal(player.playing, false);
  assert.equal(pending.length, 0);
  const three = playerOn(3).player;
  for (const [to, index] of [[-4, 0], [1.4, 1], [99, 2]]) {
    three.seek(to);
    assert.equal(three.index, index, `seek ${to}`);
  }
});

// Objects 1 and 2 talk; 2 makes and maps regions between messages.
const kMessages = [
  { seq: 0, t_ms: 0, event: 'call', from: 0, to: 1, sel: 0 },
  { event: 'region_create', oid: 2, rid: 7, size: 4096 },
  { seq: 1, t_ms: 8, event: 'send', from: 2, to: 1, sel: 5 },
  { event: 'region_attach', oid: 1, rid: 7, size: 4096 },
  { seq: 2, t_ms: 16, event: 'send', from: 1, to: 3, sel: 4 },
  { seq: 3, t_ms: 16, event: 'reply', from: 3, to: 1, re: 2 },
  { event: 'region_delete', oid: 2, rid: 7, size: 4096 },
];

test('a region event happens at the time of the message before it', () => {
  assert.deepEqual(messageTimes(kMessages), [0, 0, 8, 8, 16, 16, 16]);
  assert.deepEqual(messageTimes([{ event: 'region_create', oid: 1 }]), [0]);
});

test('the object filter keeps the messages and region events that touch the object', () => {
  const cases = [
    [null, [1, 1, 1, 1, 1, 1, 1]],
    [0, [1, 0, 0, 0, 0, 0, 0]],
    [1, [1, 0, 1, 1, 1, 1, 0]],
    [2, [0, 1, 1, 0, 0, 0, 1]],
    [3, [0, 0, 0, 0, 1, 1, 0]],
    [9, [0, 0, 0, 0, 0, 0, 0]],
  ];
  for (const [oid, expected] of cases) {
    const { shown, count } = filterMessages(kMessages, oid);
    assert.deepEqual(shown.map(Number), expected, `object ${oid}`);
    assert.equal(count, expected.filter(Boolean).length, `count for object ${oid}`);
  }
});

test('the current message is the last shown one at or before the time', () => {
  const times = messageTimes(kMessages);
  const all = filterMessages(kMessages, null).shown;
  const two = filterMessages(kMessages, 2).shown;
  const cases = [
    [all, -1, -1], [all, 0, 1], [all, 7, 1], [all, 8, 3], [all, 16, 6], [all, 99, 6],
    [two, 0, 1], [two, 15, 2], [two, 16, 6],
    [filterMessages(kMessages, 3).shown, 8, -1],
  ];
  for (const [shown, timeMs, index] of cases) {
    assert.equal(currentMessage(times, shown, timeMs), index, `${timeMs} ms`);
  }
});

test('the angle table shows commanded and played angles apart', () => {
  const [frame] = normaliseRunData({ frames: [{ t: 8, commanded: [1032516, 0], played: [0, -2077032] }] }).frames;
  assert.deepEqual(jointAngleTexts(frame), [
    { commanded: '59.159', played: '0.000' },
    { commanded: '0.000', played: '-119.005' },
  ]);
});

test('played angles are drawn only when some differ from the commands', () => {
  const same = normaliseRunData({ frames: [{ t: 8, commanded: [1, 2] }] }).frames;
  const apart = normaliseRunData({ frames: [{ t: 8, commanded: [1, 2] }, { t: 16, commanded: [1, 2], played: [1, 0] }] }).frames;
  assert.deepEqual(drawnSeries(same).map((s) => s.key), ['commanded']);
  assert.deepEqual(drawnSeries(apart).map((s) => s.key), ['commanded', 'played']);
});

test('a plotted line takes the frames in the window and one on each side', () => {
  const frames = [8, 16, 24, 32, 40].map((t) => ({ t }));
  const cases = [[0, 100, [0, 4]], [16, 24, [1, 3]], [17, 23, [1, 2]], [50, 60, [4, 4]], [0, 4, [0, 0]]];
  for (const [start, end, expected] of cases) {
    assert.deepEqual(frameRange(frames, start, end), expected, `${start}..${end}`);
  }
  assert.deepEqual(frameRange([], 0, 10), [0, -1]);
});

test('the time window zooms about the pointer and stays inside the run', () => {
  const w = new TimeWindow(1000);
  w.zoom(250, 0.5);
  assert.deepEqual([w.start, w.end], [125, 625], 'the time under the pointer stays put');
  w.zoom(0, 4);
  assert.deepEqual([w.start, w.end], [0, 1000], 'no wider than the run');
  w.set(900, 1200);
  assert.deepEqual([w.start, w.end], [700, 1000], 'a range past the end slides back inside');
  w.set(500, 501);
  assert.equal(w.span, kNarrowestMs, 'no narrower than a few frames');
  assert.ok(w.zoomed);
  for (let i = 0; i < 50; ++i) {
    w.zoom(w.start, 0.5);
  }
  assert.equal(w.span, kNarrowestMs);
  w.reset();
  assert.deepEqual([w.start, w.end, w.zoomed], [0, 1000, false]);
  assert.equal(w.timeAt(w.fractionOf(333)), 333);
});

test('the time axis is labelled at round times inside the window', () => {
  const cases = [
    [0, 6272, 7, [0, 1000, 2000, 3000, 4000, 5000, 6000]],
    [0, 6272, 14, [0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000]],
    [130, 170, 4, [130, 140, 150, 160, 170]],
    [101, 119, 9, [102, 104, 106, 108, 110, 112, 114, 116, 118]],
    [0.5, 1.5, 5, [0.6, 0.8, 1, 1.2, 1.4]],
  ];
  for (const [start, end, count, ticks] of cases) {
    assert.deepEqual(timeTicks(start, end, count), ticks, `${start}..${end}`);
  }
});

test('a plotted line keeps every point where frames are sparse and each column\'s extremes where dense', () => {
  const path = (values, xs) => {
    const points = [];
    const g = { moveTo: (x, y) => points.push(['M', x, y]), lineTo: (x, y) => points.push(['L', x, y]) };
    const frames = values.map((v, i) => ({ v, x: xs[i] }));
    traceLine(g, frames, 0, frames.length - 1, (f) => f.x, (f) => f.v);
    return points;
  };
  assert.deepEqual(path([5, 7, 6], [0.2, 3.4, 6.6]), [['M', 0.2, 5], ['L', 0.2, 5], ['L', 3.4, 7], ['L', 6.6, 6]]);
  // Five frames on column 1 (between 3 and 9), then one on column 2.
  assert.deepEqual(path([4, 9, 3, 8, 6, 2], [1.0, 1.1, 1.2, 1.3, 1.4, 2.0]),
    [['M', 1, 4], ['L', 1, 3], ['L', 1, 9], ['L', 1.4, 6], ['L', 2, 2]]);
});
