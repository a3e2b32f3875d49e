// The compare panel: how many messages differ and where the traces part, the first differing
// message of both runs decoded side by side with what differs marked, and both message lists
// aligned row by row.
import { compareRuns } from './compare.js';
import { formatDegrees, messageType, objectName } from './run_data.js';

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) {
    e.className = className;
  }
  if (text !== undefined) {
    e.textContent = text;
  }
  return e;
}

function traceText(result, runA, runB) {
  const t = result.trace;
  if (!t) {
    return 'the traces agree frame by frame';
  }
  if (t.ends) {
    const [shorter, longer] = t.ends === 'A' ? ['this run', 'the other'] : ['the other run', 'this one'];
    return `the traces first differ at frame ${t.frame}: ${shorter} ends there, ${longer} goes on`;
  }
  if (t.joint < 0) {
    return `the traces first differ at frame ${t.frame}: played at ${runA.frames[t.frame].t} ms here, ${runB.frames[t.frame].t} ms in the other`;
  }
  const joint = `j${t.joint} ${runA.jointNames[t.joint] ?? ''}`.trim();
  const here = formatDegrees(runA.frames[t.frame].commanded[t.joint]);
  const there = formatDegrees(runB.frames[t.frame].commanded[t.joint]);
  return `the traces first differ at frame ${t.frame} (${t.t} ms), ${joint}: ${here}° here, ${there}° in the other, ${t.by.toFixed(3)}° apart`;
}

// One message as a card: its record's parts, then its decoded fields one per line, each marked
// where it differs from the other run's.
function messageCard(message, run, differences, title) {
  const card = element('div', 'compare-message');
  card.appendChild(element('h3', '', title));
  if (!message) {
    card.appendChild(element('p', 'differs', 'no message here: the capture has ended'));
    return card;
  }
  card.dataset.seq = String(message.seq);
  const parts = [
    ['seq', `#${message.seq}`],
    ['time', `${message.t_ms} ms`],
    ['type', messageType(message)],
    ['event', message.event],
    ['from', objectName(run, message.from)],
    ['to', objectName(run, message.to)],
    ['sel', message.sel ?? '—'],
    ['size', `${message.size} B`],
  ];
  const table = element('table', 'compare-fields');
  const add = (name, value, differs, path) => {
    const row = table.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = typeof value === 'string' ? value : JSON.stringify(value);
    if (differs) {
      row.classList.add('differs');
    }
    if (path !== undefined) {
      row.dataset.field = path;
    } else {
      row.dataset.part = name;
    }
  };
  for (const [name, value] of parts) {
    add(name, String(value), differences.parts.includes(name));
  }
  const fields = message.decoded?.fields;
  if (fields && !message.decoded.problem) {
    const walk = (value, path) => {
      if (value !== null && typeof value === 'object' && Object.keys(value).length) {
        for (const [key, inner] of Object.entries(value)) {
          walk(inner, path ? `${path}.${key}` : key);
        }
      } else {
        add(path, value, differences.fields.includes(path), path);
      }
    };
    walk(fields, '');
  } else {
    add('bytes', message.data ?? message.decoded?.raw ?? '(not in this file)', differences.parts.includes('bytes') || differences.parts.includes('fields'));
  }
  card.appendChild(table);
  return card;
}

export class CompareView {
  constructor(panel, runA, runB, source, { seekTime, timeline }) {
    this.panel = panel;
    this.timeline = timeline;
    const result = compareRuns(runA, runB);
    this.result = result;
    panel.replaceChildren();
    panel.appendChild(element('h2', '', `Compared with ${source}`));
    const first = result.first;
    const count = result.differingCount;
    const summary = element('p', 'compare-summary');
    summary.id = 'compare-summary';
    summary.dataset.differing = String(count);
    summary.dataset.traceFrame = result.trace ? String(result.trace.frame) : '';
    summary.dataset.traceJoint = result.trace ? String(result.trace.joint) : '';
    const messagesText = count
      ? `${count} of ${result.rows.length} aligned messages differ, the first at #${first.a?.seq ?? first.b?.seq}`
      : `all ${result.rows.length} messages are the same`;
    const by = {
      fields: 'compared by decoded type and fields',
      bytes: 'compared by bytes',
      record: 'compared by kind, sender, receiver, selector and size only: one run has no decoded fields, the other no bytes',
    }[result.mode];
    summary.textContent = `${messagesText} (${by}); ${traceText(result, runA, runB)}.`;
    summary.dataset.mode = result.mode;
    panel.appendChild(summary);

    if (first) {
      const head = element('div', 'compare-first');
      head.id = 'first-difference';
      head.dataset.seqA = first.a ? String(first.a.seq) : '';
      head.dataset.seqB = first.b ? String(first.b.seq) : '';
      head.dataset.parts = first.parts.join(',');
      head.dataset.fields = first.fields.join(',');
      const what = first.only ? `a message only ${first.only === 'A' ? 'this run' : 'the other run'} has` : 'the same place, different messages';
      const jump = element('button', '', 'Jump to it');
      jump.type = 'button';
      jump.id = 'jump-first';
      const time = (first.a ?? first.b).t_ms;
      jump.addEventListener('click', () => {
        seekTime(time);
        this.showRow(first.row);
        timeline.showMessage(first.a?.seq);
      });
      const line = element('p', '', `First difference: ${what}. `);
      line.appendChild(jump);
      head.appendChild(line);
      const cards = element('div', 'compare-cards');
      cards.append(messageCard(first.a, runA, first, 'this run'), messageCard(first.b, runB, first, 'the other run'));
      head.appendChild(cards);
      panel.appendChild(head);
      timeline.markDiffering(new Set(result.rows.filter((r) => r.state !== 'same' && r.pair[0] >= 0).map((r) => result.a[r.pair[0]].seq)), first.a?.seq);
    }
    panel.appendChild(this.alignedList(runA, runB, seekTime));
  }

  // Both captures row by row, a gap where one run has a message the other has not.
  alignedList(runA, runB, seekTime) {
    const list = element('div', 'aligned');
    list.id = 'aligned';
    const cell = (message, run) => {
      if (!message) {
        return element('span', 'gap', '—');
      }
      return element('span', '', `#${message.seq} ${message.t_ms} ms ${messageType(message)} ${objectName(run, message.from)} → ${objectName(run, message.to)} ${message.size} B`);
    };
    this.rows = this.result.rows.map(({ pair, state }) => {
      const a = this.result.a[pair[0]];
      const b = this.result.b[pair[1]];
      const row = element('div', `aligned-row ${state}`);
      row.append(cell(a, runA), cell(b, runB));
      row.addEventListener('click', () => seekTime((a ?? b).t_ms));
      list.appendChild(row);
      return row;
    });
    return list;
  }

  showRow(index) {
    const row = this.rows[index];
    const list = row.parentElement;
    this.rows.forEach((r, i) => r.classList.toggle('current', i === index));
    list.scrollTop = Math.max(0, row.offsetTop - list.clientHeight / 2);
  }

  close() {
    this.timeline.markDiffering(new Set(), undefined);
  }
}
