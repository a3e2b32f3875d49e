// Opens a real run's viewer.html in Debian's chromium, headless, and checks what a person would
// look at: it loads cleanly and offline, it shows the run's frames and final angles, its 3D view
// is drawn and moves, a click on a message seeks to that message's time, and the plots read as
// the trace beside the page (axis, values under the pointer, zoom, seek, legend); the message
// list follows the shown time, and long lines wrap.
// Usage: node browser_test.mjs OUT/viewer.html [SCREENSHOT.png]
// CHROMIUM names the browser; by default the chromium found on PATH. MOTION_FIGURES is the JSON
// that the build's tests/support/motion_figures prints: the run's counts, times and final angles.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [page_path, screenshotPath] = process.argv.slice(2);
if (!page_path) {
  console.error('usage: node browser_test.mjs OUT/viewer.html [SCREENSHOT.png]');
  process.exit(2);
}
if (!process.env.MOTION_FIGURES) {
  console.error('MOTION_FIGURES is not set: run this through make viewer-test');
  process.exit(2);
}
const figures = JSON.parse(process.env.MOTION_FIGURES);
const pageUrl = pathToFileURL(resolve(page_path)).href;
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
    if (screenshotPath) {
      writeFileSync(screenshotPath, await page.screenshot({ fullPage: false }));
    }
  });

  await check('clicking a message seeks to its time', async () => {
    const times = await page.$$eval('.message[data-seq]', (rows) => rows.map((r) => Number(r.dataset.time)));
    assert.ok(times.length > 100, `only ${times.length} messages`);
    const frames = await page.evaluate(() =>
      JSON.parse(document.getElementById('run-data').textContent).frames.map((f) => f.t));
    // One message mid-motion, one at the end of the run, and the first (before any frame played).
    const late = times.findIndex((t) => t > 0);
    const middle = late + Math.floor((times.length - late) / 2);
    for (const index of [middle, times.length - 1, 0]) {
      const row = page.locator('.message[data-seq]').nth(index);
      await row.scrollIntoViewIfNeeded();
      await row.click();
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
    const total = await page.locator('.message').count();
    const robotId = await page.$eval('#object-filter', (select) =>
      [...select.options].find((o) => o.textContent.startsWith('VVirtualRobot'))?.value);
    await page.selectOption('#object-filter', robotId);
    const shown = page.locator('.message:visible');
    const count = await shown.count();
    assert.ok(count > 0 && count < total, `${count} of ${total}`);
    const texts = await shown.allTextContents();
    assert.ok(texts.every((t) => t.includes('VVirtualRobot')));
    assert.ok(texts.some((t) => t.includes('NotifyBatch')), 'messages are shown by their decoded type');
    await page.selectOption('#object-filter', '');
    assert.equal(await page.locator('.message:visible').count(), total);
  });

  // The trace the run wrote beside its page, as the plots must show it.
  const trace = readFileSync(join(dirname(page_path), 'trace.csv'), 'utf8').trim().split('\n').slice(1)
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
    assert.deepEqual(ticks, [0, 1000, 2000, 3000, 4000, 5000, 6000]);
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
    assert.ok(start < 2000 && end > 2000 && end - start < 6272, `wheel: ${zoomed[0]}`);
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

  await check('no console error and no request outside the file', async () => {
    assert.deepEqual(problems, []);
    assert.deepEqual(requests, []);
  });
} finally {
  await browser.close();
}
if (failures > 0) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log('viewer browser test passed');
