// The run's data as the simulator embedded it, with the lookups the views share.

export function degreesOf(microRadians) {
  // The same arithmetic, in the same order, as the simulator's summary.
  return ((microRadians / 1000000) * 180) / Math.PI;
}

export function formatDegrees(microRadians) {
  return degreesOf(microRadians).toFixed(3);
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
    durationMs: frames.length ? frames[frames.length - 1].t : 0,
  };
}

// The frame showing the robot at `timeMs`: the last one played at or before it, else frame 0.
export function frameAtTime(frames, timeMs) {
  let low = 0;
  let high = frames.length - 1;
  let found = 0;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (frames[middle].t <= timeMs) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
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
