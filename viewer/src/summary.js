// The run's summary exactly as the simulator printed it, and its log lines. A run opened from its
// files has no printed summary: what the files tell stands in its place.
import { formatDegrees } from './run_data.js';

export function describeRun(data) {
  const vectors = new Set(data.frames.map((f) => f.vector)).size;
  const last = data.frames[data.frames.length - 1];
  const lines = [`${data.source}: ${vectors} command vectors, ${data.frames.length} frames played, the last at ${data.durationMs} ms;`,
    `${data.messages.filter((m) => m.seq !== undefined).length} messages (the simulator's printed summary is only in its own page)`];
  if (last) {
    lines.push('final joint angles (degrees):');
    last.commanded.forEach((value, j) => lines.push(`  j${j}  ${data.jointNames[j] ?? ''}  ${formatDegrees(value)}`));
  }
  return lines.join('\n');
}

export function showSummary(container, logBox, data) {
  const text = document.createElement('pre');
  text.id = 'summary-text';
  text.textContent = data.summary.text ?? describeRun(data);
  container.replaceChildren(text);
  logBox.textContent = data.log.length ? data.log.join('\n') : '(no log lines)';
}
