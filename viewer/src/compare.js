// Two runs side by side: their messages aligned, the first message where the captures part found
// with the fields that differ, and the first frame where the traces part.
import { degreesOf, messageType } from './run_data.js';

// What makes two messages the same: kind, sender, receiver, selector and size, then what both
// runs can tell of the content. A page's own run has the decoder's reading but not the bytes
// (they stay only where they did not decode); a capture.jsonl has the bytes but no reading; so
// content is compared by decoded type and fields when both runs were decoded ("fields"), by bytes
// when both have them ("bytes"), else not at all ("record").
const kParts = ['event', 'from', 'to', 'sel', 'size'];

export function comparisonOf(a, b) {
  const decoded = (list) => list.some((m) => m.decoded?.fields);
  const bytes = (list) => list.some((m) => m.data !== undefined);
  if (decoded(a) && decoded(b)) {
    return 'fields';
  }
  return bytes(a) && bytes(b) ? 'bytes' : 'record';
}

function content(message, mode) {
  const decoded = message.decoded;
  if (mode === 'record') {
    return {};
  }
  if (mode === 'fields' && decoded?.fields && !decoded.problem) {
    return { type: messageType(message), fields: decoded.fields };
  }
  return { type: messageType(message), data: message.data ?? decoded?.raw ?? null };
}

function messageKey(message, mode) {
  return JSON.stringify([...kParts.map((part) => message[part] ?? null), content(message, mode)]);
}

// The paths ("entries.0.token") at which two decoded values differ.
export function differingPaths(a, b, prefix = '') {
  const isTree = (v) => v !== null && typeof v === 'object';
  if (!isTree(a) || !isTree(b) || Array.isArray(a) !== Array.isArray(b)) {
    return JSON.stringify(a) === JSON.stringify(b) ? [] : [prefix];
  }
  const keys = [...new Set([...Object.keys(a), ...Object.keys(b)])];
  return keys.flatMap((key) => differingPaths(a[key], b[key], prefix ? `${prefix}.${key}` : key));
}

// Where two messages differ: the parts of the record, and the decoded fields or the bytes.
export function messageDifferences(a, b, mode = 'fields') {
  const parts = kParts.filter((part) => (a[part] ?? null) !== (b[part] ?? null));
  const ca = content(a, mode);
  const cb = content(b, mode);
  if (ca.type !== cb.type) {
    parts.push('type');
  }
  let fields = [];
  if (ca.fields && cb.fields) {
    fields = differingPaths(ca.fields, cb.fields);
  } else if (JSON.stringify(ca.data ?? ca.fields) !== JSON.stringify(cb.data ?? cb.fields)) {
    parts.push(ca.data !== undefined && cb.data !== undefined ? 'bytes' : 'fields');
  }
  return { parts, fields };
}

// The two lists of messages aligned as a shortest edit script pairs them (Myers' diff): a list of
// [indexInA, indexInB], either -1 where one run has a message the other has not. Past `maxEdits`
// edits the rest is paired in order.
export function alignMessages(a, b, mode, maxEdits = 4000) {
  const ka = a.map((message) => messageKey(message, mode));
  const kb = b.map((message) => messageKey(message, mode));
  const n = ka.length;
  const m = kb.length;
  const offset = maxEdits + 1;
  const v = new Int32Array(2 * offset + 1);
  const trace = [];
  let found = -1;
  for (let d = 0; d <= maxEdits && found < 0; ++d) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && ka[x] === kb[y]) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) {
    return a.length >= b.length ? a.map((_, i) => [i, i < m ? i : -1]) : b.map((_, i) => [i < n ? i : -1, i]);
  }
  // Back from the end along the edits, pairing equal runs and the edits between them.
  const pairs = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; --d) {
    const before = trace[d];
    const k = x - y;
    const down = k === -d || (k !== d && before[offset + k - 1] < before[offset + k + 1]);
    const prevK = down ? k + 1 : k - 1;
    const prevX = before[offset + prevK];
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      pairs.push([--x, --y]);
    }
    if (down) {
      pairs.push([-1, --y]);
    } else {
      pairs.push([--x, -1]);
    }
  }
  while (x > 0 && y > 0) {
    pairs.push([--x, --y]);
  }
  return pairs.reverse();
}

// An aligned pair is "same", or differs: a message changed in place ("changed"), or one that only
// one run has ("only").
function pairState(a, b, [i, j], mode) {
  if (i < 0 || j < 0) {
    return 'only';
  }
  return messageKey(a[i], mode) === messageKey(b[j], mode) ? 'same' : 'changed';
}

// Aligned pairs where a message stands against another that differs, or against nothing, are
// merged: an edit script gives a changed message as one taken out and one put in.
function mergeChanges(pairs) {
  const merged = [];
  for (const pair of pairs) {
    const last = merged[merged.length - 1];
    if (last && last[1] < 0 && pair[0] < 0 && last[0] >= 0) {
      last[1] = pair[1];
    } else if (last && last[0] < 0 && pair[1] < 0 && last[1] >= 0) {
      last[0] = pair[0];
    } else {
      merged.push([...pair]);
    }
  }
  return merged;
}

// The first frame where the traces part: the joint that moved most apart there and by how many
// degrees, or where one trace ends; null when they agree throughout.
export function firstTraceDifference(a, b) {
  const count = Math.min(a.length, b.length);
  for (let i = 0; i < count; ++i) {
    let joint = -1;
    let by = 0;
    a[i].commanded.forEach((value, j) => {
      const apart = Math.abs(degreesOf(value) - degreesOf(b[i].commanded[j] ?? 0));
      if (apart > by) {
        by = apart;
        joint = j;
      }
    });
    if (joint >= 0 || a[i].t !== b[i].t) {
      return { frame: i, t: a[i].t, joint, by, ends: null };
    }
  }
  if (a.length === b.length) {
    return null;
  }
  return { frame: count, t: (a[count] ?? b[count]).t, joint: -1, by: 0, ends: a.length < b.length ? 'A' : 'B' };
}

// The message of one run at an aligned row: its own, or where it has none there, the one that
// stands in its place (its next message).
function messageAt(rows, messages, row, side) {
  for (let r = row; r < rows.length; ++r) {
    if (rows[r].pair[side] >= 0) {
      return messages[rows[r].pair[side]];
    }
  }
  return null;
}

// Everything the compare view shows. Messages are the capture's messages (region events, which
// follow from them, are left out).
export function compareRuns(runA, runB) {
  const a = runA.messages.filter((message) => message.seq !== undefined);
  const b = runB.messages.filter((message) => message.seq !== undefined);
  const mode = comparisonOf(a, b);
  const rows = mergeChanges(alignMessages(a, b, mode)).map((pair) => ({ pair, state: pairState(a, b, pair, mode) }));
  const differing = rows.filter((row) => row.state !== 'same');
  let first = null;
  if (differing.length) {
    const row = rows.indexOf(differing[0]);
    const ma = messageAt(rows, a, row, 0);
    const mb = messageAt(rows, b, row, 1);
    const only = { 'only': differing[0].pair[0] < 0 ? 'B' : 'A', changed: null }[differing[0].state] ?? null;
    first = { row, a: ma, b: mb, only, ...(ma && mb ? messageDifferences(ma, mb, mode) : { parts: ['end'], fields: [] }) };
  }
  return { a, b, mode, rows, differingCount: differing.length, first, trace: firstTraceDifference(runA.frames, runB.frames) };
}
