// The web page in Debian's chromium, headless: a whole run with the keys of
// run.keys, the canvas compared at every stop with the raster of the headless
// machine at the same stop of the same run (tools/webframes), the music pulled
// at the chosen rate, the exit code; then a pack without one of its text files,
// dropped onto the page, ends in the run-time error and exit code 2.
//   node page_test.mjs SITE WEBFRAMES PACK
// SITE is the built page's folder, WEBFRAMES the helper, PACK the sample pack.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, copyFileSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [site, webframes, pack] = process.argv.slice(2).map((p) => resolve(p));
const here = new URL('.', import.meta.url).pathname;
let failures = 0;
let passes = 0;
function check(ok, what) {
  if (ok) {
    ++passes;
  } else {
    ++failures;
    console.log('FAIL: ' + what);
  }
}

// ---- the script and the reference ----

function readScript(name) {
  const steps = [];
  for (let line of readFileSync(join(here, name), 'utf8').split('\n')) {
    line = line.replace(/#.*/, '').trim();
    if (!line) continue;
    const [verb, ...words] = line.split(/\s+/);
    steps.push({ verb, words });
  }
  return steps;
}

function keysOf(words) {
  const keys = [];
  for (const word of words) {
    const [name, times] = word.split('*');
    for (let i = 0; i < (times ? Number(times) : 1); ++i) keys.push(name);
  }
  return keys;
}

// The headless machine's run of the same script in the same files.
function reference(script, folder, titleFrames = []) {
  const extra = titleFrames.length ? ['--title-frames', titleFrames.join(',')] : [];
  const out = spawnSync(webframes, [join(here, script), ...extra], { cwd: folder, encoding: 'utf8' });
  if (out.status !== 0) throw new Error('webframes failed: ' + out.stderr);
  const stops = new Map();
  let exitCode = null;
  let report = null;
  let detail = null;
  for (const line of out.stdout.split('\n')) {
    if (line.startsWith('exit ')) exitCode = Number(line.slice(5));
    else if (line.startsWith('report ')) report = line.slice(7);
    else if (line.startsWith('detail ')) detail = line.slice(7);
    else if (line) {
      const [name, ...hashes] = line.split(' ');
      stops.set(name, hashes);
    }
  }
  return { stops, exitCode, report, detail };
}

// Which of the reference's four pictures a frame number shows: the cursor
// changes every 16 frames, blinking characters every 32.
function phaseIndex(frame) {
  const cursorOn = Math.floor(frame / 16) % 2 === 0;
  const blinkOn = Math.floor(frame / 32) % 2 === 0;
  return (cursorOn ? 0 : 2) + (blinkOn ? 0 : 1);
}

// ---- the page's server and browser ----

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.json': 'application/json' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = join(site, path === '/' ? 'index.html' : path);
  if (!file.startsWith(site)) {
    res.writeHead(403).end();
    return;
  }
  try {
    const body = readFileSync(file);
    res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        if (statSync(join(dir, name)).isFile()) return join(dir, name);
      } catch { /* not here */ }
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--mute-audio'];
// Chromium refuses to start as root with its sandbox; users are not root.
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
let screenshotTaken = false;

async function openPage(autoStart, noWorklet = false, lowestRate = 0) {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 640 });
  page.on('pageerror', (error) => check(false, 'page error: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') check(false, 'console error: ' + message.text());
  });
  if (!autoStart) await page.evaluateOnNewDocument(() => { window.oxlNoAutoStart = true; });
  // A page that cannot have an AudioWorklet, as one served over plain HTTP.
  if (noWorklet) await page.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; });
  // A browser whose AudioContext takes no rate below `lowest`, as some do.
  if (lowestRate) {
    await page.evaluateOnNewDocument((lowest) => {
      const Original = window.AudioContext;
      window.AudioContext = function AudioContext(options) {
        if (options && options.sampleRate < lowest) throw new DOMException('rate', 'NotSupportedError');
        return new Original(options);
      };
    }, lowestRate);
  }
  await page.goto(url);
  return page;
}

async function waitFor(page, predicate, what, seconds = 30) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const state = await page.evaluate(() => window.oxl && window.oxl.state());
    if (state && predicate(state)) return state;
    if (Date.now() > until) throw new Error('timed out waiting for ' + what + ': ' + JSON.stringify(state));
    await sleep(25);
  }
}

// The canvas and the frame it was drawn for, read in one go.
async function picture(page) {
  return page.evaluate(() => ({ hash: window.oxl.canvasHash(), state: window.oxl.state() }));
}

async function comparePicture(page, name, expected) {
  const { hash, state } = await picture(page);
  const want = expected.stops.get(name);
  if (!want) {
    check(false, `${name}: no reference picture`);
    return;
  }
  const ok = hash === want[phaseIndex(state.shownFrame)];
  check(ok, `${name}: the canvas (${hash}, frame ${state.shownFrame}) is not the headless raster (${want.join(' ')})`);
  if (!ok) {
    const shot = join(tmpdir(), `oxl-page-${name}.png`);
    await page.screenshot({ path: shot });
    console.log('  screenshot: ' + shot);
  }
}

// Plays a script on the page; returns the measurements taken on the way.
async function play(page, script, expected, onKeysDone, titlePictures = false) {
  const figures = {};
  for (const step of readScript(script)) {
    if (step.verb === 'stop') {
      await waitFor(page, (s) => s.running && s.waitingForKey && !s.changed && s.presents > 0,
        'stop ' + step.words[0]);
      await comparePicture(page, step.words[0], expected);
      // OXL_PAGE_SCREENSHOT=FILE keeps a picture of the page at its first stop
      // (the README's).
      if (process.env.OXL_PAGE_SCREENSHOT && !screenshotTaken) {
        screenshotTaken = true;
        await page.screenshot({ path: process.env.OXL_PAGE_SCREENSHOT });
      }
    } else if (step.verb === 'keys') {
      for (const key of keysOf(step.words)) {
        if (key.startsWith('Ctrl+')) {
          await page.keyboard.down('Control');
          await page.keyboard.press(key.slice(5));
          await page.keyboard.up('Control');
        } else {
          await page.keyboard.press(key);
        }
      }
      if (onKeysDone) await onKeysDone(step);
    } else if (step.verb === 'pause') {
      const before = await page.evaluate(() => { window.oxl.work(); return window.oxl.state(); });
      // Pictures of the title show as it runs, each with the title frame it
      // shows, once the opening (bars, logo stages) is over.
      const seconds = Number(step.words[0]);
      const started = Date.now();
      figures.titlePictures = [];
      if (titlePictures) await waitFor(page, (st) => st.shownStamp > 0, 'the title show', seconds);
      for (let i = 0; titlePictures && i < 4; ++i) {
        const { hash, state } = await picture(page);
        figures.titlePictures.push({ hash, frame: state.shownFrame, stamp: state.shownStamp });
        await sleep(300);
      }
      await sleep(Math.max(0, seconds * 1000 - (Date.now() - started)));
      figures.work = await page.evaluate(() => window.oxl.work());
      const after = await page.evaluate(() => window.oxl.state());
      const pictures = after.presents - before.presents;
      figures.pictures = pictures;
      figures.rasterMillis = (after.rasterMillis - before.rasterMillis) / pictures;
      figures.copyMillis = (after.copyMillis - before.copyMillis) / pictures;
    } else if (step.verb === 'end') {
      const state = await waitFor(page, (s) => s.result !== null, 'the end');
      figures.end = state;
      // "end any": the last picture depends on when the keys came.
      if (step.words[0] !== 'any') await comparePicture(page, 'end', expected);
    }
  }
  return figures;
}

try {
  // ---- what a visitor downloads: the program and its loader, compressed ----
  const sizes = ['oxlview.wasm', 'oxlview.js'].map((name) => gzipSync(readFileSync(join(site, name)), { level: 9 }).length);
  const total = sizes[0] + sizes[1];
  console.log(`oxlview.wasm + oxlview.js compressed (gzip -9): ${sizes[0]} + ${sizes[1]} = ${total} bytes`);
  check(total < 2 * 1024 * 1024, `the program's download stays under 2 MiB compressed: ${total} bytes`);

  // ---- the whole run on the sample pack ----
  const expected = reference('run.keys', pack);
  const page = await openPage(true);
  let clicked = false;
  const figures = await play(page, 'run.keys', expected, async (step) => {
    if (clicked || !step.words.includes('Enter')) return;
    // The music has started: a click on the picture is the gesture that
    // lets the page's audio run.
    await waitFor(page, (s) => s.audio !== null, 'the music to start');
    await page.click('#screen');
    clicked = true;
  }, true);
  // The title show's pictures against the headless machine's at the same title frames.
  const shots = figures.titlePictures;
  check(shots.length === 4 && new Set(shots.map((s) => s.stamp)).size === 4,
    'the title show runs on the canvas: ' + JSON.stringify(shots));
  const titleReference = reference('run.keys', pack, shots.map((s) => s.stamp));
  for (const shot of shots) {
    const want = titleReference.stops.get('title-' + shot.stamp);
    check(want && shot.hash === want[phaseIndex(shot.frame)],
      `title frame ${shot.stamp}: the canvas (${shot.hash}) is not the headless raster (${want})`);
  }
  const audio = figures.end.audio;
  check(audio && audio.rate === 22000 && audio.channels === 2 && audio.contextRate === 22000,
    'the music plays at the chosen 22,000 Hz in stereo: ' + JSON.stringify(audio));
  check(audio && audio.kind === 'worklet', 'the music goes through the AudioWorklet: ' + (audio && audio.kind));
  check(audio && audio.nonSilentBlocks > 10, 'the audio side pulled music, not silence: ' + JSON.stringify(audio));
  check(audio && audio.played > 22000, 'the audio thread played the pulled frames: ' + JSON.stringify(audio));
  check(figures.end.result.exitCode === 0 && expected.exitCode === 0,
    `the run ends with exit code 0 (page ${figures.end.result.exitCode}, headless ${expected.exitCode})`);
  check(figures.end.result.report === '', 'a normal end has no report: ' + figures.end.result.report);
  const endText = await page.$eval('#ending', (e) => (e.hidden ? '' : e.textContent));
  check(/The run ended with exit code 0\./.test(endText), 'the page says the run ended: ' + endText);
  const work = figures.work;
  const step = work.total / work.count;
  console.log(`title show in the page, ${figures.pictures} pictures: the program's step ` +
    `${step.toFixed(3)} ms on average (longest ${work.longest.toFixed(3)} ms, ${work.count} steps), ` +
    `the raster ${figures.rasterMillis.toFixed(3)} ms, the copy to the canvas ` +
    `${figures.copyMillis.toFixed(3)} ms: a title frame's work ` +
    `${(step + figures.rasterMillis + figures.copyMillis).toFixed(3)} ms`);
  await page.close();

  // ---- a pack without its second text file, dropped onto the page ----
  const broken = mkdtempSync(join(tmpdir(), 'oxl-broken-pack-'));
  for (const name of readdirSync(pack)) {
    if (!name.endsWith('.TX2')) copyFileSync(join(pack, name), join(broken, name));
  }
  const expectedBroken = reference('missing-file.keys', broken);
  const page2 = await openPage(false, true);
  const files = readdirSync(broken).map((name) => ({ name, bytes: [...readFileSync(join(broken, name))] }));
  await page2.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const f of files) transfer.items.add(new File([new Uint8Array(f.bytes)], f.name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, files);
  const figures2 = await play(page2, 'missing-file.keys', expectedBroken);
  const result = figures2.end.result;
  const audio2 = figures2.end.audio;
  check(audio2 && audio2.kind === 'script' && audio2.rate === 10000 && audio2.channels === 1 &&
    audio2.contextRate === 10000 && audio2.nonSilentBlocks > 10 && audio2.played > 0,
    'without an AudioWorklet the music plays through a ScriptProcessorNode at 10,000 Hz mono: ' +
    JSON.stringify(audio2));
  check(result.exitCode === 2 && expectedBroken.exitCode === 2,
    `a missing text file ends with exit code 2 (page ${result.exitCode}, headless ${expectedBroken.exitCode})`);
  // The place's offset comes from the call's line and column, and GCC and
  // clang count columns differently: the code and the file's segment agree.
  const sameError = (a, b) => a.slice(0, a.indexOf(':')) === b.slice(0, b.indexOf(':'));
  check(/^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.$/.test(result.report) &&
    sameError(result.report, expectedBroken.report),
    `the page reports the run-time error as the program does: "${result.report}" / "${expectedBroken.report}"`);
  check(result.detail === 'oxlview: OXL-0893.TX2: No such file or directory' &&
    result.detail === 'oxlview: ' + expectedBroken.detail,
    `the page says what failed as the program does: "${result.detail}" / "${expectedBroken.detail}"`);
  const endText2 = await page2.$eval('#ending', (e) => e.textContent);
  check(endText2.includes(result.report) && endText2.includes(result.detail) && endText2.includes('exit code 2'),
    'the page shows the report and what failed: ' + endText2);
  rmSync(broken, { recursive: true, force: true });
  await page2.close();

  // ---- Ctrl+C during the title show ----
  const expectedBreak = reference('interrupt.keys', pack);
  // The pack's files chosen with the page's file picker this time.
  const page3 = await openPage(false, false, 8000);
  const picker = await page3.$('#pick');
  await picker.uploadFile(...readdirSync(pack).map((name) => join(pack, name)));
  const figures3 = await play(page3, 'interrupt.keys', expectedBreak);
  const audio3 = figures3.end.audio;
  check(audio3 && audio3.rate === 7000 && audio3.contextRate === 14000 && audio3.channels === 1 &&
    audio3.nonSilentBlocks > 5 && audio3.played > 0,
    'a browser without 7,000 Hz plays the Sound Source at 14,000 Hz, each frame twice: ' +
    JSON.stringify(audio3));
  check(figures3.end.result.exitCode === 255 && expectedBreak.exitCode === 255 &&
    figures3.end.result.report === '^C' && expectedBreak.report === '^C',
    'Ctrl+C ends the run with ^C and exit code 255: ' + JSON.stringify(figures3.end.result));
} catch (error) {
  check(false, error.stack || String(error));
} finally {
  await browser.close();
  server.close();
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
