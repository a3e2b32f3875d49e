// The run's data as the simulator embedded it, with the lookups the views share.

export function degreesOf(microRadians) {
  // The same arithmetic, in the same order, as the simulator's summary.
  return ((microRadians / 1000000) * 180) / Math.PI;
}

export function formatDegrees(microRadians) {
  return degreesOf(microRadians).toFixed(3);
}

// A frame's angles in degrees as the angle table shows them, joint by joint.
export function jointAngleTexts(frame) {
  return frame.commanded.map((value, j) => ({ commanded: formatDegrees(value), played: formatDegrees(frame.played[j]) }));
}

export function readRunData(doc) {
  const text = doc.getElementById('run-data').textContent;
  return normaliseRunData(JSON.parse(text));
}

export function normaliseRunData(raw) {
  const objects = new Map((raw.objects ?? []).map((o) => [o.oid, o.name]));
  objects.set(0, objects.get(0) ?? 'kernel');
  // Played angles are embedded only where they differ from the commanded ones.
  const frames = (raw.frames ?? []).map((f) => ({ ...f, played: f.played ?? f.commanded }));
  return {
    jointNames: raw.jointNames ?? [],
    jointLocators: raw.jointLocators ?? [],
    model: raw.model,
    frames,
    objects,
    messages: raw.messages ?? [],
    summary: raw.summary ?? {},
    log: raw.log ?? [],
    // Set when the page holds only the first part of the run (its data was capped).
    truncated: raw.truncated ?? null,
    durationMs: frames.length ? frames[frames.length - 1].t : 0,
    // A simulated body's place rides on each frame it played (--physics).
    hasBody: frames.some((f) => f.body),
  };
}

// What a page cut at its cap kept, in words; empty for a whole run.
export function truncationNote(truncated) {
  if (!truncated) {
    return '';
  }
  const { frames, log, messages, wholeRunIn, capBytes } = truncated;
  const until = (kept) => (kept.untilMs === undefined ? '' : ` (to ${kept.untilMs} ms)`);
  const mib = Math.round(capBytes / 2 ** 20);
  const lines = [`This page holds only the first part of the run, so that a browser can open it (its data is capped at ${mib} MiB): ` +
    `${frames.kept} of ${frames.of} recorded frames${until(frames)}, ${messages.kept} of ${messages.of} messages${until(messages)}, ` +
    `${log.kept} of ${log.of} log lines.`];
  if (wholeRunIn?.length) {
    lines.push(`The whole run is in ${wholeRunIn.join(' and ')} beside this page.`);
  }
  return lines.join(' ');
}

// The index of the last item whose `key` is at or before `value` (items in order of it), else -1.
export function lastAtOrBefore(items, value, key) {
  let low = 0;
  let high = items.length - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (key(items[middle]) <= value) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

const frameTime = (frame) => frame.t;

// The frame showing the robot at `timeMs`: the last one played at or before it, else frame 0.
export function frameAtTime(frames, timeMs) {
  return Math.max(0, lastAtOrBefore(frames, timeMs, frameTime));
}

// The frames a line from `startMs` to `endMs` passes through: those inside and one on each side,
// as [first, last] indices ([0, -1] when there are none).
export function frameRange(frames, startMs, endMs) {
  if (frames.length === 0) {
    return [0, -1];
  }
  const first = frameAtTime(frames, startMs);
  const last = Math.min(frames.length - 1, lastAtOrBefore(frames, endMs, frameTime) + 1);
  return [first, Math.max(first, last)];
}

export function objectName(data, oid) {
  return data.objects.get(oid) ?? `object ${oid}`;
}

// A message's type: the decoder's name when the simulator had one, else its kind and selector.
export function messageType(message) {
  if (message.decoded?.type) {
    return message.decoded.type;
  }
  return message.sel === undefined ? message.event : `${message.event} sel ${message.sel}`;
}

export function messageTouches(message, oid) {
  return message.from === oid || message.to === oid || message.oid === oid;
}
