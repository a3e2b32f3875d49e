// The viewer page: wires the run's data to the 3D view, the plots, the timeline and the summary.
import { JointPlots } from './joint_plots.js';
import { Player } from './player.js';
import { RobotView } from './robot_view.js';
import { jointAngleTexts, readRunData } from './run_data.js';
import { showSummary } from './summary.js';
import { Timeline } from './timeline.js';

const data = readRunData(document);
const $ = (id) => document.getElementById(id);

$('status').textContent = `${data.frames.length} frames, ${data.durationMs} ms`;
$('status').dataset.frames = String(data.frames.length);
$('status').dataset.durationMs = String(data.durationMs);

// Every joint's commanded and played angle at one frame, as the angle table shows them.
const angleCells = data.jointNames.map((name, j) => {
  const row = $('angles').tBodies[0].insertRow();
  row.insertCell().textContent = `j${j}`;
  const nameCell = row.insertCell();
  nameCell.textContent = name;
  nameCell.title = data.jointLocators[j] ?? '';
  const commanded = row.insertCell();
  commanded.id = `angle-j${j}`;
  const played = row.insertCell();
  played.id = `played-j${j}`;
  return { commanded, played };
});

const robot = new RobotView($('robot-view'), data.model, { ground: data.hasBody });
const plots = new JointPlots($('plots'), data, (i) => {
  player.pause();
  player.seek(i);
});
const slider = $('frame-slider');
slider.max = String(Math.max(0, data.frames.length - 1));

function show(index) {
  const frame = data.frames[index];
  slider.value = String(index);
  $('play').textContent = player.playing ? 'Pause' : 'Play';
  plots.draw(index);
  if (!frame) {
    $('position').textContent = 'no frames played';
    return;
  }
  $('position').textContent = `frame ${index} of ${data.frames.length}, ${frame.t} ms, vector ${frame.vector} (${frame.sub})`;
  $('position').dataset.frame = String(index);
  $('position').dataset.timeMs = String(frame.t);
  jointAngleTexts(frame).forEach(({ commanded, played }, j) => {
    angleCells[j].commanded.textContent = commanded;
    angleCells[j].played.textContent = played;
  });
  robot.pose(frame.played.map((value) => value / 1000000), frame.body);
  timeline.mark(frame.t);
}

const player = new Player(data.frames, show);
const timeline = new Timeline(
  { list: $('messages'), filter: $('object-filter'), count: $('message-count'), follow: $('follow') },
  data,
  (i) => player.seek(i),
);
showSummary($('summary'), $('log'), data);

$('play').addEventListener('click', () => player.toggle());
$('speed').addEventListener('change', (e) => {
  player.speed = Number(e.target.value);
});
slider.addEventListener('input', () => {
  player.pause();
  player.seek(Number(slider.value));
});
document.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLSelectElement || e.target instanceof HTMLInputElement && e.target !== slider) {
    return;
  }
  const keys = {
    ArrowRight: () => player.step(1),
    ArrowLeft: () => player.step(-1),
    Home: () => player.step(-player.frameCount),
    End: () => player.step(player.frameCount),
    ' ': () => player.toggle(),
  };
  if (keys[e.key]) {
    e.preventDefault();
    keys[e.key]();
  }
});
player.seek(0);
