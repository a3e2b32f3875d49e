// The capture's messages in order: click one to seek to its time; filter by object; the message
// current at the shown time is marked and, while "follow" is on, kept in view.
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

export class Timeline {
  constructor({ list, filter, count, follow }, data, seek) {
    this.list = list;
    this.count = count;
    this.follow = follow;
    this.data = data;
    this.rows = [];
    this.bySeq = new Map();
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

    this.times = messageTimes(data.messages);
    data.messages.forEach((message, index) => {
      const time = this.times[index];
      const row = document.createElement('div');
      row.className = 'message';
      row.dataset.time = String(time);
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
        this.bySeq.set(message.seq, row);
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
        cell.textContent = fields;
        row.appendChild(cell);
      }
      row.addEventListener('click', () => seek(frameAtTime(data.frames, time)));
      list.appendChild(row);
      this.rows.push(row);
    });
    this.current = -1;
    this.timeMs = 0;
    this.applyFilter(null);
    follow.onchange = () => this.keepInView();
  }

  applyFilter(oid) {
    const { shown, count } = filterMessages(this.data.messages, oid);
    this.shown = shown;
    this.rows.forEach((row, i) => {
      row.hidden = !shown[i];
    });
    this.count.textContent = `${count} of ${this.rows.length}`;
    this.count.dataset.shown = String(count);
    this.mark(this.timeMs);
  }

  // Marks the message current at the shown time.
  mark(timeMs) {
    this.timeMs = timeMs;
    const found = currentMessage(this.times, this.shown, timeMs);
    if (found === this.current) {
      return;
    }
    this.rows[this.current]?.classList.remove('current');
    this.current = found;
    this.rows[found]?.classList.add('current');
    this.keepInView();
  }

  // Marks the messages that differ from a compared run's, the first of them apart.
  markDiffering(seqs, firstSeq) {
    for (const [seq, row] of this.bySeq) {
      row.classList.toggle('differs', seqs.has(seq));
      row.classList.toggle('first-difference', seq === firstSeq);
    }
  }

  showMessage(seq) {
    this.scrollTo(this.bySeq.get(seq));
  }

  // Scrolls the list, and only the list, to the current message while following.
  keepInView() {
    if (this.follow.checked) {
      this.scrollTo(this.rows[this.current]);
    }
  }

  scrollTo(row) {
    if (!row || row.hidden) {
      return;
    }
    const list = this.list;
    const top = row.offsetTop;
    if (top < list.scrollTop || top + row.offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = Math.max(0, top - list.clientHeight / 2);
    }
  }
}
