// The capture's messages in order: click one to seek to its time; filter by object; the message
// current at the shown time is marked and, while "follow" is on, kept in view. Rows are of one
// height and only those in view are made, so a long capture costs nothing until it is scrolled to.
import { frameAtTime, lastAtOrBefore, messageTouches, messageType, objectName } from './run_data.js';

// Each message's time. Region events carry no time of their own: they happen at the time of the
// message before them.
export function messageTimes(messages) {
  let lastTime = 0;
  return messages.map((message) => {
    lastTime = message.t_ms ?? lastTime;
    return lastTime;
  });
}

// Which messages the object filter shows (`oid` null: all), and how many.
export function filterMessages(messages, oid) {
  const shown = messages.map((message) => oid === null || messageTouches(message, oid));
  return { shown, count: shown.filter(Boolean).length };
}

// The message current at `timeMs`: the last shown one at or before it, else -1.
export function currentMessage(times, shown, timeMs) {
  for (let i = lastAtOrBefore(times, timeMs, (t) => t); i >= 0; --i) {
    if (shown[i]) {
      return i;
    }
  }
  return -1;
}

// The decoder's reading of a message: its entry and fields, or why its bytes did not decode.
function fieldsText(decoded) {
  if (!decoded) {
    return '';
  }
  if (decoded.problem) {
    return `not decoded: ${decoded.problem}${decoded.raw ? ` (${decoded.raw})` : ''}`;
  }
  const entry = decoded.entry ? `${decoded.entry} ` : '';
  const fields = decoded.fields && Object.keys(decoded.fields).length ? JSON.stringify(decoded.fields) : '';
  return `${entry}${fields}`.trim();
}

function regionText(message) {
  return `region ${message.rid}, ${message.size} bytes`;
}

// Rows' height in CSS pixels: a line of the record and a line of its decoded fields.
const kRowHeight = 34;
const kSpareRows = 8;
const kFieldsShown = 200;  // characters of a row's decoded fields, more than a line holds  // made beyond the view on each side, so a small scroll shows no gap

export class Timeline {
  constructor({ list, filter, count, follow, detail }, data, seek) {
    this.list = list;
    this.detail = detail;
    this.count = count;
    this.follow = follow;
    this.data = data;
    this.seek = seek;
    const all = document.createElement('option');
    all.value = '';
    all.textContent = 'all';
    filter.replaceChildren(all);
    for (const [oid, name] of [...data.objects].sort((a, b) => a[0] - b[0])) {
      const option = document.createElement('option');
      option.value = String(oid);
      option.textContent = `${name} (${oid})`;
      filter.appendChild(option);
    }
    // Assigned, not added: a run opened later gets a timeline of its own on the same controls.
    filter.onchange = () => this.applyFilter(filter.value === '' ? null : Number(filter.value));
    follow.onchange = () => this.keepInView();
    // The list's scroll position and height, kept here: reading them from the list would lay the
    // page out again in the middle of a seek.
    list.onscroll = () => {
      this.scrollTop = list.scrollTop;
      this.render();
    };
    this.scrollTop = 0;
    this.height = list.clientHeight;
    new ResizeObserver(() => {
      this.height = list.clientHeight;
      this.render();
    }).observe(list);

    this.times = messageTimes(data.messages);
    this.indexOfSeq = new Map();
    data.messages.forEach((message, index) => {
      if (message.seq !== undefined) {
        this.indexOfSeq.set(message.seq, index);
      }
    });
    this.space = document.createElement('div');
    this.space.className = 'message-space';
    list.replaceChildren(this.space);
    detail.textContent = 'click a message to read it whole';
    delete detail.dataset.index;
    this.made = new Map();  // message index -> its row, for the rows in view
    this.differing = new Set();
    this.firstDifference = -1;
    this.current = -1;
    this.timeMs = 0;
    this.applyFilter(null);
  }

  makeRow(index, place) {
    const message = this.data.messages[index];
    const data = this.data;
    const time = this.times[index];
    const row = document.createElement('div');
    row.className = 'message';
    row.style.top = `${place * kRowHeight}px`;
    row.dataset.time = String(time);
    row.dataset.index = String(index);
    const isRegion = message.seq === undefined;
    const cells = isRegion
      ? ['', `${time} ms`, messageType(message), objectName(data, message.oid), regionText(message), '']
      : [
          `#${message.seq}`,
          `${time} ms`,
          messageType(message),
          objectName(data, message.from),
          `→ ${objectName(data, message.to)}`,
          `${message.size} B`,
        ];
    if (!isRegion) {
      row.dataset.seq = String(message.seq);
    }
    for (const text of cells) {
      const cell = document.createElement('span');
      cell.textContent = text;
      row.appendChild(cell);
    }
    const fields = fieldsText(message.decoded);
    if (fields) {
      const cell = document.createElement('span');
      cell.className = 'fields';
      // The line shows what fits; the whole reading is the row's tooltip (long text costs its
      // shaping on every row made).
      cell.textContent = fields.length > kFieldsShown ? `${fields.slice(0, kFieldsShown)}…` : fields;
      cell.title = fields;
      row.appendChild(cell);
    }
    row.addEventListener('click', () => {
      // A row shows a line of the reading; the one clicked shows it whole.
      this.detail.textContent = [...cells, fields].filter(Boolean).join('  ');
      this.detail.dataset.index = String(index);
      this.seek(frameAtTime(data.frames, time));
    });
    this.style(row, index);
    return row;
  }

  style(row, index) {
    row.classList.toggle('current', index === this.current);
    row.classList.toggle('differs', this.differing.has(index));
    row.classList.toggle('first-difference', index === this.firstDifference);
  }

  // Makes the rows in view (and a few beyond) and drops the others.
  render() {
    const first = Math.max(0, Math.floor(this.scrollTop / kRowHeight) - kSpareRows);
    const last = Math.min(this.shownIndexes.length, Math.ceil((this.scrollTop + this.height) / kRowHeight) + kSpareRows);
    const wanted = new Set(this.shownIndexes.slice(first, last));
    for (const [index, row] of this.made) {
      if (!wanted.has(index)) {
        row.remove();
        this.made.delete(index);
      }
    }
    for (let place = first; place < last; ++place) {
      const index = this.shownIndexes[place];
      const row = this.made.get(index);
      if (row) {
        this.style(row, index);
      } else {
        this.made.set(index, this.space.appendChild(this.makeRow(index, place)));
      }
    }
  }

  applyFilter(oid) {
    const { shown, count } = filterMessages(this.data.messages, oid);
    this.shown = shown;
    this.shownIndexes = [];
    shown.forEach((visible, i) => visible && this.shownIndexes.push(i));
    this.space.style.height = `${count * kRowHeight}px`;
    this.count.textContent = `${count} of ${shown.length}`;
    this.count.dataset.shown = String(count);
    for (const row of this.made.values()) {
      row.remove();
    }
    this.made.clear();
    this.current = -1;
    this.mark(this.timeMs);
    this.render();
  }

  // Marks the message current at the shown time.
  mark(timeMs) {
    this.timeMs = timeMs;
    const found = currentMessage(this.times, this.shown, timeMs);
    if (found === this.current) {
      return;
    }
    this.current = found;
    this.keepInView();
    this.render();
  }

  // Marks the messages that differ from a compared run's, by seq, the first of them apart.
  markDiffering(seqs, firstSeq) {
    this.differing = new Set([...seqs].map((seq) => this.indexOfSeq.get(seq)));
    this.firstDifference = this.indexOfSeq.get(firstSeq) ?? -1;
    this.render();
  }

  showMessage(seq) {
    this.scrollTo(this.indexOfSeq.get(seq));
    this.render();
  }

  // Scrolls the list, and only the list, to the current message while following.
  keepInView() {
    if (this.follow.checked) {
      this.scrollTo(this.current);
      this.render();
    }
  }

  scrollTo(index) {
    const place = lastAtOrBefore(this.shownIndexes, index ?? -1, (i) => i);
    if (place < 0 || this.shownIndexes[place] !== index) {
      return;
    }
    const top = place * kRowHeight;
    if (top < this.scrollTop || top + kRowHeight > this.scrollTop + this.height) {
      this.scrollTop = Math.max(0, Math.min(top - this.height / 2, this.shownIndexes.length * kRowHeight - this.height));
      this.list.scrollTop = this.scrollTop;
    }
  }
}
