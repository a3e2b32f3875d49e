// Each leg's three joint angles over time, in degrees, with a cursor at the shown frame.
// Commanded angles are solid; played angles are dashed where they differ from the commands.
import { degreesOf } from './run_data.js';

const kColours = ['#1f77b4', '#d62728', '#2ca02c'];
const kMargin = { left: 44, right: 120, top: 18, bottom: 18 };

function range(frames) {
  let low = 0;
  let high = 0;
  for (const frame of frames) {
    for (const list of [frame.commanded, frame.played]) {
      for (const value of list) {
        low = Math.min(low, degreesOf(value));
        high = Math.max(high, degreesOf(value));
      }
    }
  }
  const step = high - low > 180 ? 60 : 30;
  return { low: Math.floor(low / step) * step - step, high: Math.ceil(high / step) * step + step, step };
}

function playedDiffers(frames) {
  return frames.some((f) => f.played.some((value, j) => value !== f.commanded[j]));
}

class LegPlot {
  constructor(container, data, leg, scale, withPlayed) {
    this.data = data;
    this.leg = leg;
    this.scale = scale;
    this.withPlayed = withPlayed;
    this.canvas = document.createElement('canvas');
    this.canvas.dataset.leg = String(leg);
    container.appendChild(this.canvas);
    this.background = null;
  }

  x(t, width) {
    const duration = Math.max(1, this.data.durationMs);
    return kMargin.left + ((width - kMargin.left - kMargin.right) * t) / duration;
  }

  y(degrees, height) {
    const { low, high } = this.scale;
    return kMargin.top + ((height - kMargin.top - kMargin.bottom) * (high - degrees)) / (high - low);
  }

  // The lines are drawn once per size; the cursor goes on top of a copy.
  drawBackground(width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext('2d');
    const ratio = window.devicePixelRatio || 1;
    g.scale(ratio, ratio);
    const w = width / ratio;
    const h = height / ratio;
    g.fillStyle = '#fff';
    g.fillRect(0, 0, w, h);
    g.font = '10px sans-serif';
    g.strokeStyle = '#e4e4e4';
    g.fillStyle = '#666';
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    for (let d = this.scale.low; d <= this.scale.high; d += this.scale.step) {
      const y = this.y(d, h);
      g.beginPath();
      g.moveTo(kMargin.left, y);
      g.lineTo(w - kMargin.right, y);
      g.stroke();
      g.fillText(String(d), kMargin.left - 4, y);
    }
    const frames = this.data.frames;
    for (let k = 0; k < 3; ++k) {
      const joint = 3 * this.leg + k;
      const series = [['commanded', []]];
      if (this.withPlayed) {
        series.push(['played', [4, 3]]);
      }
      for (const [key, dash] of series) {
        g.beginPath();
        g.setLineDash(dash);
        g.strokeStyle = kColours[k];
        g.lineWidth = 1.5;
        frames.forEach((frame, i) => {
          const x = this.x(frame.t, w);
          const y = this.y(degreesOf(frame[key][joint]), h);
          if (i === 0) {
            g.moveTo(x, y);
          } else {
            g.lineTo(x, y);
          }
        });
        g.stroke();
      }
      g.setLineDash([]);
      g.fillStyle = kColours[k];
      g.textAlign = 'left';
      g.fillText(`j${joint} ${this.data.jointNames[joint] ?? ''}`, w - kMargin.right + 8, kMargin.top + 8 + 16 * k);
    }
    g.fillStyle = '#333';
    g.textAlign = 'left';
    g.fillText(`leg ${this.leg + 1}`, kMargin.left + 4, 8);
    this.background = canvas;
  }

  draw(frameIndex) {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
    if (!this.background || this.background.width !== width || this.background.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
      this.drawBackground(width, height);
    }
    const g = this.canvas.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.drawImage(this.background, 0, 0);
    const frame = this.data.frames[frameIndex];
    if (!frame) {
      return;
    }
    g.scale(ratio, ratio);
    const x = this.x(frame.t, width / ratio);
    g.strokeStyle = '#000';
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(x, kMargin.top);
    g.lineTo(x, height / ratio - kMargin.bottom);
    g.stroke();
  }
}

export class JointPlots {
  constructor(container, data) {
    const scale = range(data.frames);
    const withPlayed = playedDiffers(data.frames);
    const legs = Math.ceil(data.jointNames.length / 3);
    this.plots = [];
    for (let leg = 0; leg < legs; ++leg) {
      this.plots.push(new LegPlot(container, data, leg, scale, withPlayed));
    }
    this.frameIndex = 0;
    new ResizeObserver(() => this.draw(this.frameIndex)).observe(container);
  }

  draw(frameIndex) {
    this.frameIndex = frameIndex;
    for (const plot of this.plots) {
      plot.draw(frameIndex);
    }
  }
}
