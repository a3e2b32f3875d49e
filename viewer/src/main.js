// The viewer page: wires a run's data to the 3D view, the plots, the timeline and the summary.
// The run is the one the page was written with, or one opened from disk; a second run opened
// beside it is compared with it.
import { CompareView } from './compare_view.js';
import { JointPlots } from './joint_plots.js';
import { Player } from './player.js';
import { RobotView } from './robot_view.js';
import { frameAtTime, jointAngleTexts, normaliseRunData, readRunData, truncationNote } from './run_data.js';
import { runFromFiles } from './run_files.js';
import { showSummary } from './summary.js';
import { Timeline } from './timeline.js';

const own = readRunData(document);
const $ = (id) => document.getElementById(id);

// Every joint's commanded and played angle at one frame, as the angle table shows them.
const angleCells = own.jointNames.map((name, j) => {
  const row = $('angles').tBodies[0].insertRow();
  row.insertCell().textContent = `j${j}`;
  const nameCell = row.insertCell();
  nameCell.textContent = name;
  nameCell.title = own.jointLocators[j] ?? '';
  const commanded = row.insertCell();
  commanded.id = `angle-j${j}`;
  const played = row.insertCell();
  played.id = `played-j${j}`;
  return { commanded, played };
});

const robot = new RobotView($('robot-view'), own.model, { ground: own.hasBody });
const slider = $('frame-slider');
let data = null;
let second = null;  // the run compared with it, or null
let plots = null;
let timeline = null;
let compareView = null;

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
  const other = second && $('show-second').checked ? second.frames[frameAtTime(second.frames, frame.t)] : null;
  robot.poseSecond(other ? other.played.map((value) => value / 1000000) : null, other?.body);
  timeline.mark(frame.t);
}

const player = new Player([], show);
const seekTo = (i) => {
  player.pause();
  player.seek(i);
};

// Shows `run` as the page's run, with `source` naming where it came from.
function showRun(run, source) {
  data = run;
  $('status').textContent = `${source}${data.frames.length} frames, ${data.durationMs} ms`;
  $('status').dataset.frames = String(data.frames.length);
  $('status').dataset.durationMs = String(data.durationMs);
  $('truncated').textContent = truncationNote(data.truncated);
  $('truncated').hidden = !data.truncated;
  plots?.dispose();
  $('plots').replaceChildren();
  plots = new JointPlots($('plots'), data, seekTo);
  $('messages').replaceChildren();
  timeline = new Timeline(
    { list: $('messages'), filter: $('object-filter'), count: $('message-count'), follow: $('follow'), detail: $('message-detail') },
    data,
    (i) => player.seek(i),
  );
  showSummary($('summary'), $('log'), data);
  slider.max = String(Math.max(0, data.frames.length - 1));
  player.pause();
  player.frames = data.frames;
  setSecond(null);
  player.seek(0);
}

function setSecond(run, source) {
  second = run;
  plots.setCompare(run);
  robot.poseSecond(null);
  compareView?.close();
  compareView = run ? new CompareView($('compare-panel'), data, run, source, { seekTime: (t) => seekTo(frameAtTime(data.frames, t)), timeline }) : null;
  $('compare-panel').hidden = !run;
  $('close-compare').hidden = !run;
  $('second-body').hidden = !run;
  if (run) {
    player.seek(player.index);
  }
}

// A run from disk takes the page's joint names and robot model: the files do not carry them.
async function openFiles(files, asSecond) {
  $('open-status').textContent = 'reading…';
  try {
    const { name, raw } = await runFromFiles(files);
    const run = normaliseRunData({ ...raw, jointNames: own.jointNames, jointLocators: own.jointLocators, model: own.model });
    run.source = name;
    if (asSecond) {
      setSecond(run, name);
    } else {
      showRun(run, `${name}: `);
    }
    $('open-status').textContent = '';
  } catch (error) {
    $('open-status').textContent = `could not open ${[...files].map((f) => f.name).join(', ')}: ${error.message}`;
  }
}

for (const [input, asSecond] of [[$('open-run'), false], [$('open-second'), true]]) {
  input.addEventListener('change', () => {
    if (input.files.length) {
      openFiles(input.files, asSecond).then(() => {
        input.value = '';
      });
    }
  });
}
// Files dropped on "compare with" are the second run; dropped anywhere else, the run to show.
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  if (e.dataTransfer?.files.length) {
    openFiles(e.dataTransfer.files, Boolean(e.target.closest?.('#second-drop')));
  }
});
$('close-compare').addEventListener('click', () => setSecond(null));
$('show-second').addEventListener('change', () => player.seek(player.index));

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
showRun(own, '');
