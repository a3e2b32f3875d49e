// The run's summary exactly as the simulator printed it, and its log lines.
export function showSummary(container, logBox, data) {
  const text = document.createElement('pre');
  text.id = 'summary-text';
  text.textContent = data.summary.text ?? '';
  container.appendChild(text);
  logBox.textContent = data.log.length ? data.log.join('\n') : '(no log lines)';
}
