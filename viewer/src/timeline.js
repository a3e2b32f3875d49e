// The capture's messages in order: click one to seek to its time; filter by object.
import { frameAtTime, messageTouches, messageType, objectName } from './run_data.js';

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
  constructor(list, filter, count, data, seek) {
    this.list = list;
    this.count = count;
    this.data = data;
    this.rows = [];
    for (const [oid, name] of [...data.objects].sort((a, b) => a[0] - b[0])) {
      const option = document.createElement('option');
      option.value = String(oid);
      option.textContent = `${name} (${oid})`;
      filter.appendChild(option);
    }
    filter.addEventListener('change', () => this.applyFilter(filter.value === '' ? null : Number(filter.value)));

    let lastTime = 0;
    for (const message of data.messages) {
      // Region events carry no time of their own: they happen at the last message's time.
      const time = message.t_ms ?? lastTime;
      lastTime = time;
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
      this.rows.push({ row, message, time });
    }
    this.current = null;
    this.applyFilter(null);
  }

  applyFilter(oid) {
    let shown = 0;
    for (const { row, message } of this.rows) {
      const visible = oid === null || messageTouches(message, oid);
      row.hidden = !visible;
      shown += visible ? 1 : 0;
    }
    this.count.textContent = `${shown} of ${this.rows.length}`;
  }

  // Marks the last message at or before the shown time.
  mark(timeMs) {
    let found = null;
    for (const entry of this.rows) {
      if (entry.time > timeMs) {
        break;
      }
      found = entry;
    }
    if (found === this.current) {
      return;
    }
    this.current?.row.classList.remove('current');
    this.current = found;
    found?.row.classList.add('current');
  }
}
