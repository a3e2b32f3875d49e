// Opens a real run's viewer.html in Debian's chromium, headless, and checks what a person would
// look at: it loads cleanly and offline, it shows the run's frames and final angles, its 3D view
// is drawn and moves, a click on a message seeks to that message's time, and the plots read as
// the trace beside the page (axis, values under the pointer, zoom, seek, legend); the message
// list follows the shown time, and long lines wrap. Then it opens the run's own files from disk
// (run.mcap; trace.csv with capture.jsonl) and expects the same views, and opens a second run
// beside the first, expecting the first differing message and the traces' first difference that
// it works out from both runs' files itself.
// Usage: node browser_test.mjs OUT/viewer.html SECOND_OUT [SCREENSHOT_DIR]
// SECOND_OUT is another run's output directory; SCREENSHOT_DIR gets viewer.png and compare.png.
// LONG_RUN_PAGE names the page of a run too long for one page, expected cut at its cap.
// CHROMIUM names the browser; by default the chromium found on PATH. MOTION_FIGURES is the JSON
// that the build's tests/support/motion_figures prints: the run's counts, times and final angles.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { McapIndexedReader } from '@mcap/core';
import { decompress } from 'fzstd';
import { chromium } from 'playwright-core';
import { truncationNote } from './src/run_data.js';

const [page_path, secondDir, shotsDir] = process.argv.slice(2);
if (!page_path || !secondDir) {
  console.error('usage: node browser_test.mjs OUT/viewer.html SECOND_OUT [SCREENSHOT_DIR]');
  process.exit(2);
}
if (!process.env.MOTION_FIGURES) {
  console.error('MOTION_FIGURES is not set: run this through make viewer-test');
  process.exit(2);
}
const figures = JSON.parse(process.env.MOTION_FIGURES);
const runDir = dirname(page_path);
const pageUrl = pathToFileURL(resolve(page_path)).href;
const dataOpen = '<script id="run-data" type="application/json">';
const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: [
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-quic',
    '--enable-unsafe-swiftshader',
  ],
});
let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (error) {
    ++failures;
    console.log(`FAIL ${name}\n${error.stack ?? error}`);
  }
}

try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(`${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  // Every request must be the page itself or inline data; anything else is answered with a
  // failure so the test never reaches the network.
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url !== pageUrl && !url.startsWith('data:')) {
      requests.push(url);
      return route.abort();
    }
    return route.continue();
  });
  page.on('request', (request) => {
    const url = request.url();
    if (url !== pageUrl && !url.startsWith('data:') && !requests.includes(url)) {
      requests.push(url);
    }
  });

  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.waitForSelector('#position[data-frame]');
  await page.waitForTimeout(300);

  const position = () =>
    page.$eval('#position', (e) => ({ frame: Number(e.dataset.frame), timeMs: Number(e.dataset.timeMs), text: e.textContent }));
  const canvasShot = async () => (await page.locator('#robot-view canvas').screenshot()).toString('base64');
  // Colours in a PNG, counted by the browser's own decoder.
  const colours = (png) =>
    page.evaluate(async (base64) => {
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const g = canvas.getContext('2d');
      g.drawImage(image, 0, 0);
      const pixels = g.getImageData(0, 0, image.width, image.height).data;
      const seen = new Set();
      for (let i = 0; i < pixels.length; i += 4) {
        seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
      }
      return seen.size;
    }, png);

  await check(`reports ${figures.frames} frames and ${figures.lastFrameTimeMs} ms`, async () => {
    const status = await page.$eval('#status', (e) => ({ ...e.dataset, text: e.textContent }));
    assert.equal(status.frames, String(figures.frames));
    assert.equal(status.durationMs, String(figures.lastFrameTimeMs));
    assert.ok(status.text.includes(`${figures.frames} frames, ${figures.lastFrameTimeMs} ms`), status.text);
    assert.ok((await page.textContent('#summary-text')).startsWith(
      `${figures.vectors} command vectors, ${figures.frames} frames played in `));
  });

  const firstShot = await canvasShot();
  await check('the 3D view is drawn at frame 0', async () => {
    assert.equal((await position()).frame, 0);
    assert.ok((await colours(firstShot)) > 50, 'the canvas holds hardly any colours');
  });

  await check('the arrow keys step one frame', async () => {
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    assert.equal((await position()).frame, 1);
  });

  await check('the last frame shows the final angles the summary prints', async () => {
    await page.keyboard.press('End');
    const shown = await position();
    assert.equal(shown.frame, figures.frames - 1);
    assert.equal(shown.timeMs, figures.lastFrameTimeMs);
    for (const [j, degrees] of figures.finalDegrees.entries()) {
      assert.equal(await page.textContent(`#angle-j${j}`), degrees, `j${j}`);
    }
    // Every joint as the summary prints it: "  j0  PRM:/r4/c1-Joint2:41   59.159".
    const printed = new Map(
      [...(await page.textContent('#summary-text')).matchAll(/^ +j(\d+) +\S+ +(-?\d+\.\d{3})$/gm)].map((m) => [Number(m[1]), m[2]]),
    );
    assert.equal(printed.size, figures.finalDegrees.length);
    for (const [j, degrees] of printed) {
      assert.equal(await page.textContent(`#angle-j${j}`), degrees, `j${j}`);
    }
  });

  await check('the 3D view changes between frame 0 and the last frame', async () => {
    await page.waitForTimeout(100);
    const lastShot = await canvasShot();
    assert.ok((await colours(lastShot)) > 50);
    assert.notEqual(lastShot, firstShot);
    if (shotsDir) {
      writeFileSync(join(shotsDir, 'viewer.png'), await page.screenshot({ fullPage: false }));
    }
  });

  // The message list makes only the rows in view: every row's text, scrolled through, in order.
  const allMessageTexts = () => page.evaluate(async () => {
    const list = document.getElementById('messages');
    const texts = new Map();
    const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    for (let top = 0; ; top += list.clientHeight) {
      list.scrollTop = top;
      await frame();
      for (const row of list.querySelectorAll('.message')) {
        texts.set(Number(row.dataset.index), row.textContent);
      }
      if (top + list.clientHeight >= list.scrollHeight) {
        break;
      }
    }
    return [...texts.entries()].sort((a, b) => a[0] - b[0]).map(([, text]) => text);
  });
  // Scrolls the list to a message's row and gives it.
  const messageRow = async (seq) => {
    await page.$eval('#messages', async (list, at) => {
      list.scrollTop = 0;
      for (let top = 0; !list.querySelector(`.message[data-seq="${at}"]`) && top < list.scrollHeight; top += list.clientHeight) {
        list.scrollTop = top;
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      }
    }, seq);
    return page.locator(`.message[data-seq="${seq}"]`);
  };

  await check('clicking a message seeks to its time', async () => {
    const run = await page.evaluate(() => JSON.parse(document.getElementById('run-data').textContent));
    const messages = run.messages.filter((m) => m.seq !== undefined);
    const times = messages.map((m) => m.t_ms);
    assert.ok(times.length > 100, `only ${times.length} messages`);
    const frames = run.frames.map((f) => f.t);
    // One message mid-motion, one at the end of the run, and the first (before any frame played).
    const late = times.findIndex((t) => t > 0);
    const middle = late + Math.floor((times.length - late) / 2);
    for (const index of [middle, times.length - 1, 0]) {
      const row = await messageRow(messages[index].seq);
      assert.equal(await row.getAttribute('data-time'), String(times[index]));
      await row.click();
      const detail = await page.textContent('#message-detail');
      assert.ok(detail.startsWith(`#${messages[index].seq} `), detail);
      assert.ok(detail.includes(JSON.stringify(messages[index].decoded.fields)), `the whole reading: ${detail}`);
      const shown = await position();
      // The robot as it stood then: the last frame played at or before that time, else frame 0.
      const expected = Math.max(0, frames.findLastIndex((t) => t <= times[index]));
      assert.equal(shown.frame, expected, `message ${index} at ${times[index]} ms`);
      assert.equal(await page.inputValue('#frame-slider'), String(expected));
      if (index === middle) {
        assert.ok(times[index] > 0 && shown.timeMs === times[index], 'mid-motion messages happen at frame ticks');
      }
    }
  });

  await check('the object filter keeps only that object\'s messages, decoded', async () => {
    const total = (await allMessageTexts()).length;
    assert.equal(await page.getAttribute('#message-count', 'data-shown'), String(total));
    const robotId = await page.$eval('#object-filter', (select) =>
      [...select.options].find((o) => o.textContent.startsWith('VVirtualRobot'))?.value);
    await page.selectOption('#object-filter', robotId);
    const texts = await allMessageTexts();
    const count = texts.length;
    assert.ok(count > 0 && count < total, `${count} of ${total}`);
    assert.equal(await page.textContent('#message-count'), `${count} of ${total}`);
    assert.ok(texts.every((t) => t.includes('VVirtualRobot')));
    assert.ok(texts.some((t) => t.includes('NotifyBatch')), 'messages are shown by their decoded type');
    await page.selectOption('#object-filter', '');
    assert.equal((await allMessageTexts()).length, total);
  });

  // The trace the run wrote beside its page, as the plots must show it.
  const trace = readFileSync(join(runDir, 'trace.csv'), 'utf8').trim().split('\n').slice(1)
    .map((line) => line.split(',').map(Number));
  const traceDegrees = (row, joint) => ((((trace[row][4 + joint] / 1000000) * 180) / Math.PI)).toFixed(3);
  const traceFrameAt = (ms) => Math.max(0, trace.findLastIndex((row) => row[1] <= ms));
  const plot = (leg) => page.locator(`#plots canvas[data-leg="${leg}"]`);
  const windows = () => page.$$eval('#plots canvas', (all) => all.map((c) => c.dataset.windowMs));
  // The whole pixel nearest to `ms` on a plot, and the time the plot gives that pixel (pointer
  // events come in whole pixels).
  const pointAt = async (leg, ms) => {
    await plot(leg).scrollIntoViewIfNeeded();
    const box = await plot(leg).boundingBox();
    const [left, right] = (await plot(leg).getAttribute('data-plot-area')).split(',').map(Number);
    const [start, end] = (await plot(leg).getAttribute('data-window-ms')).split(',').map(Number);
    const width = box.width - left - right;
    const x = Math.round(box.x + left + (width * (ms - start)) / (end - start));
    return { x, y: Math.round(box.y + box.height / 2), ms: start + ((x - box.x - left) * (end - start)) / width };
  };

  await check('the plots\' time axis is labelled in ms over the whole run', async () => {
    const ticks = (await plot(0).getAttribute('data-ticks')).split(',').map(Number);
    // Round times from 0, a step of 1, 2 or 5 times a power of ten apart, to within a step of the end.
    const step = ticks[1] - ticks[0];
    assert.equal(ticks[0], 0);
    assert.match(String(step), /^[125]0*$/);
    assert.ok(ticks.every((t, i) => t === i * step), `ticks ${ticks}`);
    assert.ok(ticks.at(-1) <= figures.lastFrameTimeMs && ticks.at(-1) + step > figures.lastFrameTimeMs, `ticks ${ticks}`);
    assert.ok(ticks.length >= 4, `ticks ${ticks}`);
    assert.deepEqual(await windows(), Array(4).fill(`0,${trace.at(-1)[1]}`));
  });

  await check('the pointer reads every joint of the leg at its time, as the trace has it', async () => {
    for (const [leg, ms] of [[0, 3000], [2, 6100], [3, 20]]) {
      const { x, y, ms: pointed } = await pointAt(leg, ms);
      const row = traceFrameAt(pointed);
      await page.mouse.move(x, y);
      const readout = page.locator('.plot .readout:visible');
      assert.equal(await readout.count(), 1);
      assert.equal(await readout.getAttribute('data-frame'), String(row), `frame under ${ms} ms`);
      for (const joint of [3 * leg, 3 * leg + 1, 3 * leg + 2]) {
        const line = readout.locator(`[data-joint="${joint}"]`);
        assert.equal(await line.getAttribute('data-commanded'), traceDegrees(row, joint), `j${joint} at frame ${row}`);
        assert.equal(await line.getAttribute('data-played'), traceDegrees(row, joint));
      }
    }
    await page.mouse.move(5, 5);
    assert.equal(await page.locator('.plot .readout:visible').count(), 0, 'the readout goes with the pointer');
  });

  await check('the wheel and a dragged range zoom every plot; a double click shows the whole run', async () => {
    const whole = (await windows())[0];
    const at = await pointAt(1, 2000);
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, -300);
    await page.waitForFunction((w) => document.querySelector('#plots canvas').dataset.windowMs !== w, whole);
    const zoomed = await windows();
    assert.ok(zoomed.every((w) => w === zoomed[0]), `plots apart: ${zoomed}`);
    const [start, end] = zoomed[0].split(',').map(Number);
    assert.ok(start < 2000 && end > 2000 && end - start < figures.lastFrameTimeMs, `wheel: ${zoomed[0]}`);
    await page.mouse.dblclick(at.x, at.y);
    assert.deepEqual(await windows(), Array(4).fill(whole));
    const from = await pointAt(2, 1000);
    const to = await pointAt(2, 1500);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
    const [dragStart, dragEnd] = (await windows())[3].split(',').map(Number);
    assert.ok(Math.abs(dragStart - 1000) < 15 && Math.abs(dragEnd - 1500) < 15, `drag: ${dragStart}..${dragEnd}`);
    const ticks = (await plot(0).getAttribute('data-ticks')).split(',').map(Number);
    assert.ok(ticks[0] >= dragStart && ticks.at(-1) <= dragEnd && ticks.length >= 3, `ticks ${ticks}`);
    await page.mouse.dblclick(from.x, from.y);
    assert.deepEqual(await windows(), Array(4).fill(whole));
  });

  await check('a click on a plot seeks to that time', async () => {
    for (const ms of [2500, 4004]) {
      const { x, y, ms: pointed } = await pointAt(1, ms);
      await page.mouse.click(x, y);
      assert.equal((await position()).frame, traceFrameAt(pointed), `${ms} ms`);
    }
  });

  await check('a legend entry hides its joint and shows it again', async () => {
    const entry = page.locator('.legend-entry[data-joint="4"]');
    const shot = async () => createHash('sha256').update(await plot(1).screenshot()).digest('hex');
    await page.mouse.move(5, 5);
    const before = await shot();
    await entry.click();
    assert.equal(await entry.getAttribute('aria-pressed'), 'false');
    assert.notEqual(await shot(), before);
    await entry.click();
    assert.equal(await entry.getAttribute('aria-pressed'), 'true');
    assert.equal(await shot(), before);
  });

  await check('the message list follows the current message unless told not to', async () => {
    const inView = () => page.$eval('#messages', (list) => {
      const row = list.querySelector('.message.current');
      return row.offsetTop >= list.scrollTop && row.offsetTop + row.offsetHeight <= list.scrollTop + list.clientHeight;
    });
    const scroll = () => page.$eval('#messages', (list) => list.scrollTop);
    await page.locator('#frame-slider').focus();
    for (const key of ['End', 'Home', 'End']) {
      await page.keyboard.press(key);
      assert.ok(await inView(), `after ${key}`);
    }
    const atEnd = await scroll();
    assert.ok(atEnd > 0);
    await page.uncheck('#follow');
    await page.locator('#frame-slider').focus();
    await page.keyboard.press('Home');
    assert.equal(await scroll(), atEnd);
    await page.check('#follow');
    assert.ok(await inView(), 'following again brings the current message back');
  });

  await check('log and summary lines wrap inside their panel', async () => {
    for (const selector of ['#log', '#summary-text']) {
      const box = await page.$eval(selector, (e) => ({ wrap: getComputedStyle(e).whiteSpace, scroll: e.scrollWidth, width: e.clientWidth }));
      assert.equal(box.wrap, 'pre-wrap', selector);
      assert.ok(box.scroll <= box.width, `${selector} overflows: ${box.scroll} > ${box.width}`);
    }
  });

  // What the page shows of a run: its size, every message row, the log, and the angles at the end.
  const shown = async () => {
    await page.locator('#frame-slider').focus();
    await page.keyboard.press('End');
    const angles = await page.$$eval('#angles tbody tr', (rows) => rows.map((r) => r.textContent));
    await page.keyboard.press('Home');
    return {
      frames: await page.getAttribute('#status', 'data-frames'),
      durationMs: await page.getAttribute('#status', 'data-duration-ms'),
      messages: await allMessageTexts(),
      log: await page.textContent('#log'),
      angles,
    };
  };
  const opened = async (input, files) => {
    await page.setInputFiles(input, files.map((name) => join(runDir, name)));
    await page.waitForFunction(() => document.getElementById('open-status').textContent === '');
  };
  const ownView = await shown();

  await check('a run.mcap opened from disk shows what the run\'s own page shows', async () => {
    await opened('#open-run', ['run.mcap']);
    assert.ok((await page.textContent('#status')).startsWith(`run.mcap: ${figures.frames} frames`));
    const view = await shown();
    assert.deepEqual(view, ownView);
    assert.ok((await page.textContent('#summary-text')).startsWith(
      `run.mcap: ${figures.vectors} command vectors, ${figures.frames} frames played, the last at ${figures.lastFrameTimeMs} ms;`));
  });

  await check('a trace.csv with its capture.jsonl opened from disk shows the same frames and messages', async () => {
    await opened('#open-run', ['trace.csv', 'capture.jsonl']);
    const view = await shown();
    assert.deepEqual([view.frames, view.durationMs, view.angles], [ownView.frames, ownView.durationMs, ownView.angles]);
    const seqs = (texts) => texts.map((t) => /^#\d+/.exec(t)?.[0] ?? '');
    assert.deepEqual(seqs(view.messages), seqs(ownView.messages));
    assert.ok(view.messages.some((t) => t.includes('send sel 21')), 'undecoded messages go by kind and selector');
  });

  await check('files that are not a run are refused and the shown run stays', async () => {
    const before = await page.textContent('#status');
    for (const files of [['trace.csv'], ['log.txt']]) {
      await page.setInputFiles('#open-run', files.map((name) => join(runDir, name)));
      await page.waitForFunction(() => document.getElementById('open-status').textContent.startsWith('could not open'));
      assert.equal(await page.textContent('#status'), before);
    }
    const broken = Buffer.from(readFileSync(join(runDir, 'run.mcap')).subarray(0, 5000));
    await page.setInputFiles('#open-run', [{ name: 'run.mcap', mimeType: 'application/octet-stream', buffer: broken }]);
    await page.waitForFunction(() => /could not open run\.mcap: /.test(document.getElementById('open-status').textContent));
    assert.equal(await page.textContent('#status'), before);
  });

  await check('a run dropped on the page is opened', async () => {
    const bytes = readFileSync(join(runDir, 'run.mcap')).toString('base64');
    const dropped = await page.evaluateHandle((base64) => {
      const transfer = new DataTransfer();
      const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([raw], 'dropped.mcap'));
      return transfer;
    }, bytes);
    await page.dispatchEvent('#plots', 'drop', { dataTransfer: dropped });
    await page.waitForFunction((frames) => document.getElementById('status').textContent.startsWith(`dropped.mcap: ${frames} frames`), figures.frames);
    assert.deepEqual(await shown(), ownView);
  });

  // The expected first difference, worked out here from both runs' files.
  const captureMessages = (dir) => readFileSync(join(dir, 'capture.jsonl'), 'utf8').trim().split('\n')
    .map((line) => JSON.parse(line)).filter((record) => record.seq !== undefined);
  const [mine, theirs] = [captureMessages(runDir), captureMessages(secondDir)];
  const recordParts = ['event', 'from', 'to', 'sel', 'size'];
  const at = mine.findIndex((m, i) => !theirs[i] || [...recordParts, 'data'].some((k) => m[k] !== theirs[i][k]));
  assert.ok(at >= 0 && theirs[at], `${secondDir} must differ from ${runDir} in a message both captures have a place for`);
  const expectedParts = recordParts.filter((k) => mine[at][k] !== theirs[at][k]);
  const decodedAt = async (dir, seq) => {
    const bytes = readFileSync(join(dir, 'run.mcap'));
    const reader = await McapIndexedReader.Initialize({
      readable: { size: async () => BigInt(bytes.length), read: async (offset, length) => bytes.subarray(Number(offset), Number(offset + length)) },
      decompressHandlers: { zstd: (data, size) => decompress(data, new Uint8Array(Number(size))) },
    });
    for await (const message of reader.readMessages({ topics: ['/messages'] })) {
      const line = JSON.parse(new TextDecoder().decode(message.data));
      if (line.seq === seq) {
        return line;
      }
    }
    return null;
  };
  const leaves = (value, path = '', out = new Map()) => {
    if (value !== null && typeof value === 'object' && Object.keys(value).length) {
      for (const [key, inner] of Object.entries(value)) {
        leaves(inner, path ? `${path}.${key}` : key, out);
      }
    } else {
      out.set(path, JSON.stringify(value));
    }
    return out;
  };
  const [decodedMine, decodedTheirs] = [await decodedAt(runDir, mine[at].seq), await decodedAt(secondDir, theirs[at].seq)];
  const ownLeaves = leaves(decodedMine.fields);
  const theirLeaves = leaves(decodedTheirs.fields);
  const expectedFields = [...new Set([...ownLeaves.keys(), ...theirLeaves.keys()])]
    .filter((key) => ownLeaves.get(key) !== theirLeaves.get(key)).sort();
  const secondTrace = readFileSync(join(secondDir, 'trace.csv'), 'utf8').trim().split('\n').slice(1).map((l) => l.split(',').map(Number));
  const traceFrame = trace.findIndex((row, i) => !secondTrace[i] || row.slice(1, 2).concat(row.slice(4)).some((v, k) => v !== secondTrace[i].slice(1, 2).concat(secondTrace[i].slice(4))[k]));

  await check('a second run opened beside the page\'s shows its first differing message and where the traces part', async () => {
    await page.goto(pageUrl, { waitUntil: 'load' });
    await page.waitForSelector('#position[data-frame]');
    const plotsBefore = await page.$$eval('#plots canvas', (all) => all.map((c) => c.toDataURL()));
    await page.setInputFiles('#open-second', [join(secondDir, 'run.mcap')]);
    await page.waitForSelector('#first-difference');
    const first = await page.$eval('#first-difference', (e) => ({ ...e.dataset }));
    assert.equal(first.seqA, String(mine[at].seq), 'this run\'s message');
    assert.equal(first.seqB, String(theirs[at].seq), 'the other run\'s message there');
    assert.deepEqual(first.parts.split(',').filter((p) => p !== 'type'), expectedParts);
    assert.equal(first.parts.includes('type'), decodedMine.type !== decodedTheirs.type);
    assert.deepEqual(first.fields.split(',').filter(Boolean).sort(), expectedFields);
    // Both cards mark exactly those fields and parts.
    for (const [card, fieldLeaves] of [[0, ownLeaves], [1, theirLeaves]]) {
      const marked = await page.$$eval(`.compare-message:nth-child(${card + 1}) tr.differs`, (rows) =>
        rows.map((r) => r.dataset.field ?? r.dataset.part));
      const expected = [...expectedParts, ...(first.parts.includes('type') ? ['type'] : []), ...expectedFields.filter((f) => fieldLeaves.has(f))];
      assert.deepEqual(marked.sort(), expected.sort(), `card ${card}`);
    }
    const summary = await page.$eval('#compare-summary', (e) => ({ ...e.dataset, text: e.textContent }));
    assert.equal(summary.traceFrame, String(traceFrame));
    assert.equal(summary.mode, 'fields');
    assert.match(summary.text, new RegExp(`^\\d+ of \\d+ aligned messages differ, the first at #${mine[at].seq} `));
    assert.match(summary.text, new RegExp(`the traces first differ at frame ${traceFrame}`));
    const plotsAfter = await page.$$eval('#plots canvas', (all) => all.map((c) => c.toDataURL()));
    assert.ok(plotsAfter.every((p, i) => p !== plotsBefore[i]), 'every plot overlays the second run');
  });

  await check('the first difference can be jumped to, in the list and in time', async () => {
    await page.click('#jump-first');
    const expected = Math.max(0, trace.findLastIndex((row) => row[1] <= mine[at].t_ms));
    assert.equal((await position()).frame, expected);
    assert.equal(await page.getAttribute('.message.first-difference', 'data-seq'), String(mine[at].seq));
    const inView = await page.$eval('#aligned', (list) => {
      const row = list.querySelector('.aligned-row.current');
      return row && row.offsetTop >= list.scrollTop && row.offsetTop < list.scrollTop + list.clientHeight;
    });
    assert.ok(inView, 'the aligned lists show the row');
  });

  await check('the 3D view shows the second run\'s body over the first', async () => {
    // Mid-motion, where the other run, which started later, stands elsewhere.
    const robotShot = async () => {
      await page.$eval('#frame-slider', (slider) => {
        slider.value = '200';
        slider.dispatchEvent(new Event('input'));
      });
      return createHash('sha256').update(await page.locator('#robot-view canvas').screenshot()).digest('hex');
    };
    const withSecond = await robotShot();
    await page.uncheck('#show-second');
    const alone = await robotShot();
    assert.notEqual(withSecond, alone);
    await page.check('#show-second');
    assert.equal(await robotShot(), withSecond);
    await page.click('#close-compare');
    assert.equal(await page.isHidden('#compare-panel'), true);
    await page.setInputFiles('#open-second', [join(secondDir, 'run.mcap')]);
    await page.waitForSelector('#first-difference');
    if (shotsDir) {
      await page.click('#jump-first');
      await page.locator('#frame-slider').focus();
      await page.keyboard.press('End');
      writeFileSync(join(shotsDir, 'compare.png'), await page.screenshot({ fullPage: true, clip: { x: 0, y: 0, width: 1400, height: 1300 } }));
    }
  });

  await check('a trace.csv and capture.jsonl compared with each other find the same message by bytes', async () => {
    await opened('#open-run', ['trace.csv', 'capture.jsonl']);
    await page.setInputFiles('#open-second', ['trace.csv', 'capture.jsonl'].map((name) => join(secondDir, name)));
    await page.waitForSelector('#first-difference');
    const first = await page.$eval('#first-difference', (e) => ({ ...e.dataset }));
    assert.equal(first.seqA, String(mine[at].seq));
    const bytesDiffer = mine[at].data !== theirs[at].data;
    assert.deepEqual(first.parts.split(',').filter((p) => p !== 'type'), [...expectedParts, ...(bytesDiffer ? ['bytes'] : [])]);
    assert.equal(await page.getAttribute('#compare-summary', 'data-mode'), 'bytes');
    assert.equal(await page.getAttribute('#compare-summary', 'data-trace-frame'), String(traceFrame));
  });

  await check('no console error and no request outside the file', async () => {
    assert.deepEqual(problems, []);
    assert.deepEqual(requests, []);
  });
  // A run too long for one page (LONG_RUN_PAGE, a 1,000-start run's): it opens in a context of its
  // own, keeps the run's first part and says so; the default run's page says nothing of the kind.
  if (process.env.LONG_RUN_PAGE) {
    await check('a page cut at its cap opens with the run\'s first part and a note that says what it kept', async () => {
      assert.equal(await page.isHidden('#truncated'), true);
      const longText = readFileSync(process.env.LONG_RUN_PAGE, 'utf8');
      const longData = JSON.parse(longText.slice(longText.indexOf(dataOpen) + dataOpen.length, longText.indexOf('</script>', longText.indexOf(dataOpen))));
      assert.ok(longData.truncated, 'the long run\'s page is not cut');
      const longContext = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
      try {
        const long = await longContext.newPage();
        const longProblems = [];
        long.on('pageerror', (error) => longProblems.push(error.message));
        long.on('console', (message) => message.type() === 'error' && longProblems.push(message.text()));
        const started = Date.now();
        await long.goto(pathToFileURL(resolve(process.env.LONG_RUN_PAGE)).href, { waitUntil: 'load' });
        await long.waitForSelector('#position[data-frame]', { timeout: 60000 });
        console.log(`     ${(longText.length / 2 ** 20).toFixed(1)} MiB page, ${longData.frames.length} frames and ${longData.messages.length} messages: loaded in ${Date.now() - started} ms`);
        assert.equal(await long.getAttribute('#status', 'data-frames'), String(longData.frames.length));
        assert.equal(await long.isVisible('#truncated'), true);
        assert.equal(await long.textContent('#truncated'), truncationNote(longData.truncated));
        assert.deepEqual(longProblems, []);
      } finally {
        await longContext.close();
      }
    });
  }
  // How large a run the page takes within 2 s of load and 50 ms per seek: the run, repeated k times
  // end to end, in a page of its own. The figures are printed, not held to: the machine's load
  // decides them as much as the page does.
  const pageText = readFileSync(page_path, 'utf8');
  const dataFrom = pageText.indexOf(dataOpen) + dataOpen.length;
  const dataTo = pageText.indexOf('</script>', dataFrom);
  const base = JSON.parse(pageText.slice(dataFrom, dataTo));
  const repeated = (k) => {
    const duration = base.frames.at(-1).t;
    const vectors = base.frames.at(-1).vector + 1;
    const seqs = Math.max(...base.messages.map((m) => m.seq ?? 0));
    const copy = { ...base, frames: [], messages: [] };
    for (let r = 0; r < k; ++r) {
      copy.frames.push(...base.frames.map((f) => ({ ...f, t: f.t + r * duration, vector: f.vector + r * vectors })));
      copy.messages.push(...base.messages.map((m) => (m.seq === undefined ? m
        : { ...m, seq: m.seq + r * seqs, t_ms: m.t_ms + r * duration, ...(m.re === undefined ? {} : { re: m.re + r * seqs }) })));
    }
    return copy;
  };
  const scratch = mkdtempSync(join(tmpdir(), 'viewer-size-'));
  const sized = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const limits = [];
  try {
    for (const k of [1, 4, 16, 64, 256, 512]) {
      const data = repeated(k);
      const file = join(scratch, `run-x${k}.html`);
      writeFileSync(file, pageText.slice(0, dataFrom) + JSON.stringify(data).replaceAll('<', '\\u003c') + pageText.slice(dataTo));
      const big = await sized.newPage();
      const started = Date.now();
      await big.goto(pathToFileURL(file).href, { waitUntil: 'load' });
      await big.waitForSelector('#position[data-frame]');
      const loadMs = Date.now() - started;
      // A seek's own work and the layout it causes, twenty times over the run.
      const seeks = await big.evaluate(async () => {
        const slider = document.getElementById('frame-slider');
        const times = [];
        for (let i = 0; i < 20; ++i) {
          const t0 = performance.now();
          slider.value = String(Math.floor((((i * 7919) % 20) / 20) * Number(slider.max)));
          slider.dispatchEvent(new Event('input'));
          void document.body.offsetHeight;
          times.push(performance.now() - t0);
          await new Promise((done) => requestAnimationFrame(done));
        }
        return times.sort((a, b) => a - b);
      });
      const seekMs = seeks[10];
      const slowestMs = seeks.at(-1);
      await big.close();
      const row = { frames: data.frames.length, messages: data.messages.length, loadMs, seekMs };
      limits.push(row);
      console.log(`size ${row.frames} frames, ${row.messages} messages: loaded in ${loadMs} ms, a seek ${seekMs.toFixed(1)} ms (median of 20; slowest ${slowestMs.toFixed(1)} ms)`);
      if (loadMs > 2000 || seekMs > 50) {
        break;
      }
    }
  } finally {
    await sized.close();
    rmSync(scratch, { recursive: true, force: true });
  }
  const within = limits.filter((row) => row.loadMs <= 2000 && row.seekMs <= 50).at(-1);
  console.log(within ? `largest run measured within 2 s of load and 50 ms per seek: ${within.frames} frames, ${within.messages} messages`
    : 'no run measured within 2 s of load and 50 ms per seek');
} finally {
  await browser.close();
}
if (failures > 0) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log('viewer browser test passed');
