// The run's summary as the simulator printed it, and its log lines.
import { formatDegrees } from './run_data.js';

export function showSummary(container, logBox, data) {
  const s = data.summary;
  const lines = [
    `${s.vectors} command vectors, ${s.frames} frames played in ${(s.robotTimeMs / 1000).toFixed(3)} s of robot time` +
      (s.timeLimitReached ? ' (stopped at the time limit)' : ''),
  ];
  const head = document.createElement('p');
  head.id = 'summary-line';
  head.textContent = lines[0];
  container.appendChild(head);
  const table = document.createElement('table');
  table.innerHTML = '<thead><tr><th>joint</th><th>locator</th><th>final °</th></tr></thead>';
  const body = document.createElement('tbody');
  (s.finalAngles ?? []).forEach((value, j) => {
    const row = body.insertRow();
    row.insertCell().textContent = `j${j}`;
    row.insertCell().textContent = data.jointLocators[j] ?? '';
    const cell = row.insertCell();
    cell.id = `final-j${j}`;
    cell.textContent = formatDegrees(value);
  });
  table.appendChild(body);
  container.appendChild(table);
  logBox.textContent = data.log.length ? data.log.join('\n') : '(no log lines)';
}
