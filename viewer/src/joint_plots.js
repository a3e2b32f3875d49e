// Each leg's three joint angles over time, in degrees, against a time axis in ms, with a cursor at
// the shown frame. Commanded angles are solid; played angles are dashed where they differ from the
// commands; a second run, when one is open, is drawn over them fainter. The pointer reads every
// value at its time; the wheel or a dragged range zooms all plots together, a double click shows
// the whole run again, a click seeks, and a joint's legend entry hides or shows it.
import { degreesOf, formatDegrees, frameAtTime, frameRange } from './run_data.js';
import { TimeWindow, timeTicks } from './time_window.js';

const kColours = ['#1f77b4', '#d62728', '#2ca02c'];
const kMargin = { left: 44, right: 12, top: 16, bottom: 20 };
const kDragPixels = 4;  // a press that moves less is a click
const kWheelZoom = 1.25;

// The angles each frame holds, by the name the readout gives them. A run's measured angles would
// be one more entry here.
export const kSeries = [
  { key: 'commanded', label: 'commanded', dash: [] },
  { key: 'played', label: 'played', dash: [4, 3] },
];

function range(runs) {
  let low = 0;
  let high = 0;
  for (const data of runs) {
    for (const frame of data.frames) {
      for (const { key } of kSeries) {
        for (const value of frame[key]) {
          low = Math.min(low, degreesOf(value));
          high = Math.max(high, degreesOf(value));
        }
      }
    }
  }
  const step = high - low > 180 ? 60 : 30;
  return { low: Math.floor(low / step) * step - step, high: Math.ceil(high / step) * step + step, step };
}

// The series worth drawing for a run: played angles only where some frame's differ.
export function drawnSeries(frames) {
  return kSeries.filter(({ key }) => key === 'commanded' || frames.some((f) => f[key].some((v, j) => v !== f.commanded[j])));
}

// The line through frames[first..last]. Where more frames fall on one pixel column than it can
// show, the column gets one stroke from their lowest to their highest point: the same picture at
// a cost that follows the plot's width, not the run's length.
export function traceLine(g, frames, first, last, xOf, yOf) {
  let column = null;
  let count = 0;
  let low = 0;
  let high = 0;
  let lastX = 0;
  let lastY = 0;
  const flush = () => {
    if (count > 1) {
      g.lineTo(column, low);
      g.lineTo(column, high);
    }
    if (count > 0) {
      g.lineTo(lastX, lastY);
    }
  };
  for (let i = first; i <= last; ++i) {
    const x = xOf(frames[i]);
    const y = yOf(frames[i]);
    if (i === first) {
      g.moveTo(x, y);
    }
    const at = Math.round(x);
    if (at !== column) {
      flush();
      column = at;
      count = 0;
      low = y;
      high = y;
    }
    ++count;
    low = Math.min(low, y);
    high = Math.max(high, y);
    lastX = x;
    lastY = y;
  }
  flush();
}

class LegPlot {
  constructor(container, owner, leg) {
    this.owner = owner;
    this.leg = leg;
    this.joints = [0, 1, 2].map((k) => 3 * leg + k).filter((j) => j < owner.data.jointNames.length);
    const box = document.createElement('div');
    box.className = 'plot';
    this.legend = document.createElement('div');
    this.legend.className = 'legend';
    const title = document.createElement('span');
    title.textContent = `leg ${leg + 1}`;
    this.legend.appendChild(title);
    this.joints.forEach((joint, k) => {
      const entry = document.createElement('button');
      entry.type = 'button';
      entry.className = 'legend-entry';
      entry.dataset.joint = String(joint);
      entry.style.color = kColours[k];
      entry.textContent = `j${joint} ${owner.data.jointNames[joint] ?? ''}`;
      entry.setAttribute('aria-pressed', 'true');
      entry.title = 'hide or show this joint';
      entry.addEventListener('click', () => owner.toggleJoint(joint));
      this.legend.appendChild(entry);
    });
    this.canvas = document.createElement('canvas');
    this.canvas.dataset.leg = String(leg);
    this.readout = document.createElement('div');
    this.readout.className = 'readout';
    this.readout.hidden = true;
    box.append(this.legend, this.canvas, this.readout);
    container.appendChild(box);
    this.background = null;
    this.hoverMs = null;
    this.dragFrom = null;
    this.listen();
  }

  get window() {
    return this.owner.window;
  }

  plotWidth(w) {
    return w - kMargin.left - kMargin.right;
  }

  x(t, w) {
    return kMargin.left + this.plotWidth(w) * this.window.fractionOf(t);
  }

  y(degrees, h) {
    const { low, high } = this.owner.scale;
    return kMargin.top + ((h - kMargin.top - kMargin.bottom) * (high - degrees)) / (high - low);
  }

  // The time under a pointer event, or null outside the plotting area.
  timeOf(event) {
    const box = this.canvas.getBoundingClientRect();
    const fraction = (event.clientX - box.left - kMargin.left) / this.plotWidth(box.width);
    if (fraction < 0 || fraction > 1) {
      return null;
    }
    return this.window.timeAt(fraction);
  }

  listen() {
    const c = this.canvas;
    c.addEventListener('wheel', (e) => {
      const t = this.timeOf(e);
      if (t === null) {
        return;
      }
      e.preventDefault();
      this.owner.zoom(t, e.deltaY > 0 ? kWheelZoom : 1 / kWheelZoom);
    }, { passive: false });
    c.addEventListener('mousedown', (e) => {
      if (e.button === 0 && this.timeOf(e) !== null) {
        this.dragFrom = { x: e.clientX, t: this.timeOf(e) };
      }
    });
    c.addEventListener('mousemove', (e) => this.hover(e));
    c.addEventListener('mouseleave', () => {
      this.dragFrom = null;
      this.hover(null);
    });
    c.addEventListener('mouseup', (e) => {
      const from = this.dragFrom;
      this.dragFrom = null;
      if (!from) {
        return;
      }
      const box = this.canvas.getBoundingClientRect();
      const x = Math.min(box.right - kMargin.right, Math.max(box.left + kMargin.left, e.clientX));
      const t = this.window.timeAt((x - box.left - kMargin.left) / this.plotWidth(box.width));
      if (Math.abs(e.clientX - from.x) >= kDragPixels) {
        this.owner.zoomTo(from.t, t);
      } else {
        this.owner.seekTime(t);
      }
    });
    c.addEventListener('dblclick', () => this.owner.resetZoom());
  }

  hover(event) {
    this.hoverMs = event ? this.timeOf(event) : null;
    this.draw();
    const readout = this.readout;
    if (this.hoverMs === null || this.dragFrom) {
      readout.hidden = true;
      return;
    }
    readout.replaceChildren();
    const head = document.createElement('div');
    const runs = this.owner.runs();
    const index = frameAtTime(runs[0].frames, this.hoverMs);
    const frame = runs[0].frames[index];
    head.textContent = frame ? `${frame.t} ms, frame ${index}` : 'no frames';
    readout.dataset.frame = String(index);
    readout.appendChild(head);
    for (const joint of this.joints) {
      const line = document.createElement('div');
      line.dataset.joint = String(joint);
      line.style.color = kColours[joint % 3];
      const parts = [`j${joint}`];
      runs.forEach((data, r) => {
        const f = data.frames[frameAtTime(data.frames, this.hoverMs)];
        if (!f) {
          return;
        }
        for (const { key, label } of kSeries) {
          const text = formatDegrees(f[key][joint]);
          line.dataset[`${key}${r ? 'B' : ''}`] = text;
          parts.push(`${r ? 'B ' : ''}${label} ${text}`);
        }
      });
      line.textContent = parts.join('  ');
      readout.appendChild(line);
    }
    const box = this.canvas.getBoundingClientRect();
    const x = this.x(this.hoverMs, box.width);
    readout.style.left = `${Math.min(x + 8, Math.max(0, box.width - 260))}px`;
    readout.hidden = false;
  }

  // The lines, grid and axis are drawn once per size and window; the cursors go on top of a copy.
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
    g.lineWidth = 1;
    g.strokeStyle = '#e4e4e4';
    g.fillStyle = '#666';
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    const { low, high, step } = this.owner.scale;
    for (let d = low; d <= high; d += step) {
      const y = this.y(d, h);
      g.beginPath();
      g.moveTo(kMargin.left, y);
      g.lineTo(w - kMargin.right, y);
      g.stroke();
      g.fillText(String(d), kMargin.left - 4, y);
    }
    const ticks = timeTicks(this.window.start, this.window.end, Math.max(2, this.plotWidth(w) / 90));
    g.textAlign = 'center';
    g.textBaseline = 'top';
    for (const t of ticks) {
      const x = this.x(t, w);
      g.beginPath();
      g.moveTo(x, kMargin.top);
      g.lineTo(x, h - kMargin.bottom + 3);
      g.stroke();
      g.fillText(String(t), x, h - kMargin.bottom + 5);
    }
    g.textAlign = 'right';
    g.fillText('ms', kMargin.left - 12, h - kMargin.bottom + 5);
    // What the axis shows, for tests and tools that read the page.
    this.canvas.dataset.ticks = ticks.join(',');
    this.canvas.dataset.windowMs = `${this.window.start},${this.window.end}`;
    this.canvas.dataset.plotArea = `${kMargin.left},${kMargin.right}`;

    g.save();
    g.beginPath();
    g.rect(kMargin.left, 0, this.plotWidth(w), h);
    g.clip();
    this.owner.runs().forEach((data, r) => {
      const [first, last] = frameRange(data.frames, this.window.start, this.window.end);
      g.globalAlpha = r === 0 ? 1 : 0.45;
      for (const { key, dash } of drawnSeries(data.frames)) {
        g.setLineDash(r === 0 ? dash : [2, 2]);
        g.lineWidth = r === 0 ? 1.5 : 2.5;
        this.joints.forEach((joint, k) => {
          if (this.owner.hidden.has(joint)) {
            return;
          }
          g.strokeStyle = kColours[k];
          g.beginPath();
          traceLine(g, data.frames, first, last, (f) => this.x(f.t, w), (f) => this.y(degreesOf(f[key][joint]), h));
          g.stroke();
        });
      }
    });
    g.restore();
    this.background = canvas;
  }

  draw() {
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
    g.scale(ratio, ratio);
    const w = width / ratio;
    const h = height / ratio;
    const line = (t, colour, dash) => {
      if (t < this.window.start || t > this.window.end) {
        return;
      }
      const x = this.x(t, w);
      g.strokeStyle = colour;
      g.setLineDash(dash);
      g.lineWidth = 1;
      g.beginPath();
      g.moveTo(x, kMargin.top);
      g.lineTo(x, h - kMargin.bottom);
      g.stroke();
    };
    const frame = this.owner.data.frames[this.owner.frameIndex];
    if (frame) {
      line(frame.t, '#000', []);
    }
    if (this.hoverMs !== null) {
      if (this.dragFrom) {
        const a = this.x(this.dragFrom.t, w);
        const b = this.x(this.hoverMs, w);
        g.fillStyle = 'rgba(30, 100, 200, 0.15)';
        g.fillRect(Math.min(a, b), kMargin.top, Math.abs(b - a), h - kMargin.top - kMargin.bottom);
      }
      line(this.hoverMs, '#888', [3, 3]);
    }
  }
}

export class JointPlots {
  constructor(container, data, seek) {
    this.data = data;
    this.compare = null;
    this.seek = seek;
    this.hidden = new Set();
    this.window = new TimeWindow(data.durationMs);
    this.scale = range([data]);
    this.frameIndex = 0;
    const legs = Math.ceil(data.jointNames.length / 3);
    this.plots = [];
    for (let leg = 0; leg < legs; ++leg) {
      this.plots.push(new LegPlot(container, this, leg));
    }
    this.resizing = new ResizeObserver(() => this.draw(this.frameIndex));
    this.resizing.observe(container);
  }

  dispose() {
    this.resizing.disconnect();
  }

  runs() {
    return this.compare ? [this.data, this.compare] : [this.data];
  }

  // A second run drawn over the first, or none.
  setCompare(data) {
    this.compare = data;
    this.window = new TimeWindow(Math.max(this.data.durationMs, data?.durationMs ?? 0));
    this.scale = range(this.runs());
    this.redraw();
  }

  toggleJoint(joint) {
    if (!this.hidden.delete(joint)) {
      this.hidden.add(joint);
    }
    for (const entry of document.querySelectorAll(`.legend-entry[data-joint="${joint}"]`)) {
      entry.setAttribute('aria-pressed', String(!this.hidden.has(joint)));
    }
    this.redraw();
  }

  zoom(atMs, factor) {
    this.window.zoom(atMs, factor);
    this.redraw();
  }

  zoomTo(fromMs, toMs) {
    this.window.set(fromMs, toMs);
    this.redraw();
  }

  resetZoom() {
    this.window.reset();
    this.redraw();
  }

  seekTime(timeMs) {
    this.seek(frameAtTime(this.data.frames, timeMs));
  }

  redraw() {
    for (const plot of this.plots) {
      plot.background = null;
    }
    this.draw(this.frameIndex);
  }

  draw(frameIndex) {
    this.frameIndex = frameIndex;
    for (const plot of this.plots) {
      plot.draw();
    }
  }
}
