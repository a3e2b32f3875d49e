// Which frame is shown, and playback in virtual time scaled by the chosen speed.
export class Player {
  constructor(frames, onChange) {
    this.frames = frames;
    this.onChange = onChange;
    this.index = 0;
    this.speed = 1;
    this.playing = false;
    this.clockMs = frames.length ? frames[0].t : 0;  // the virtual time shown
    this.lastWall = 0;
  }

  get frameCount() {
    return this.frames.length;
  }

  seek(index) {
    const last = Math.max(0, this.frames.length - 1);
    this.index = Math.min(last, Math.max(0, Math.round(index)));
    this.clockMs = this.frames.length ? this.frames[this.index].t : 0;
    this.onChange(this.index);
  }

  step(delta) {
    this.pause();
    this.seek(this.index + delta);
  }

  play() {
    if (this.frames.length === 0) {
      return;
    }
    if (this.index >= this.frames.length - 1) {
      this.seek(0);
    }
    this.playing = true;
    this.lastWall = performance.now();
    requestAnimationFrame((now) => this.tick(now));
    this.onChange(this.index);
  }

  pause() {
    if (this.playing) {
      this.playing = false;
      this.onChange(this.index);
    }
  }

  toggle() {
    if (this.playing) {
      this.pause();
    } else {
      this.play();
    }
  }

  tick(now) {
    if (!this.playing) {
      return;
    }
    this.clockMs += (now - this.lastWall) * this.speed;
    this.lastWall = now;
    let next = this.index;
    while (next + 1 < this.frames.length && this.frames[next + 1].t <= this.clockMs) {
      ++next;
    }
    if (next !== this.index) {
      this.index = next;
      this.onChange(this.index);
    }
    if (this.index >= this.frames.length - 1) {
      this.pause();
      return;
    }
    requestAnimationFrame((t) => this.tick(t));
  }
}
