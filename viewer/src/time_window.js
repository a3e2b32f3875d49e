// The stretch of time the plots show, shared by all of them: zoomed by the wheel or a dragged
// range, reset to the whole run, and the round times its axis is labelled at.

// A window narrower than this shows too few frames to read.
export const kNarrowestMs = 16;

export class TimeWindow {
  constructor(durationMs) {
    this.durationMs = Math.max(1, durationMs);
    this.reset();
  }

  reset() {
    this.start = 0;
    this.end = this.durationMs;
  }

  get span() {
    return this.end - this.start;
  }

  get zoomed() {
    return this.start > 0 || this.end < this.durationMs;
  }

  // Shows [start, end], kept inside the run and no narrower than kNarrowestMs.
  set(start, end) {
    const low = Math.min(start, end);
    const high = Math.max(start, end);
    const span = Math.min(this.durationMs, Math.max(kNarrowestMs, high - low));
    const middle = (low + high) / 2;
    this.start = Math.min(this.durationMs - span, Math.max(0, middle - span / 2));
    this.end = this.start + span;
  }

  // `factor` < 1 narrows the window around `atMs`, which stays where it was on the axis.
  zoom(atMs, factor) {
    const at = Math.min(this.end, Math.max(this.start, atMs));
    const span = Math.min(this.durationMs, Math.max(kNarrowestMs, this.span * factor));
    const share = this.span > 0 ? (at - this.start) / this.span : 0.5;
    let start = at - share * span;
    start = Math.min(this.durationMs - span, Math.max(0, start));
    this.start = start;
    this.end = start + span;
  }

  // The time at `fraction` (0 at the left edge, 1 at the right) of the window.
  timeAt(fraction) {
    return this.start + fraction * this.span;
  }

  // Where `timeMs` falls, as a fraction of the window.
  fractionOf(timeMs) {
    return (timeMs - this.start) / this.span;
  }
}

// Round times (1, 2 or 5 times a power of ten ms) from `start` to `end`, about `count` of them.
export function timeTicks(start, end, count) {
  const rough = (end - start) / Math.max(1, count);
  if (!(rough > 0)) {
    return [start];
  }
  const power = 10 ** Math.floor(Math.log10(rough));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= rough);
  const ticks = [];
  for (let t = Math.ceil(start / step) * step; t <= end + step * 1e-9; t += step) {
    ticks.push(Math.round(t * 1e6) / 1e6);
  }
  return ticks;
}
