// What the page's tests share: the checks' count, the key scripts and the
// headless machine's reference run of them (tools/webframes), the page's
// server, the browser and its pages, and playing a script on a page.
import { spawnSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { cpus, loadavg, tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import puppeteer from 'puppeteer-core';

const here = new URL('.', import.meta.url).pathname;
export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// ---- deadlines ----

// How much longer than on an idle machine a step may take now: 1 on an idle
// machine, more as the load average passes the cores (a load of 90 on 15
// cores gives 6), at most 10; OXL_TIME_SCALE sets it at least that high.
export function timeScale() {
  const busy = loadavg()[0] / Math.max(1, cpus().length);
  return Math.max(Number(process.env.OXL_TIME_SCALE) || 1, Math.min(10, busy));
}

// `seconds` as the machine is now, in milliseconds.
export function deadline(seconds) {
  return seconds * 1000 * timeScale();
}

// Runs `work` (a promise, or a function giving one) as the step `what`: a
// step that takes longer than its deadline (`seconds` on an idle machine,
// scaled) fails with the step's name, whatever it was waiting on.
export async function step(what, seconds, work) {
  const limit = deadline(seconds);
  let timer = null;
  const late = new Promise((ok, fail) => {
    timer = setTimeout(() => fail(new Error(`the step "${what}" took longer than its ${(limit / 1000).toFixed(0)} s`)), limit);
  });
  try {
    return await Promise.race([typeof work === 'function' ? work() : work, late]);
  } finally {
    clearTimeout(timer);
  }
}

export const counts = { passes: 0, failures: 0 };
export function check(ok, what) {
  if (ok) {
    ++counts.passes;
  } else {
    ++counts.failures;
    console.log('FAIL: ' + what);
  }
  return ok;
}

// The 32-bit FNV-1a hash of bytes, as hex: the page's packFiles() gives it.
export function fnv(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  return h.toString(16).padStart(8, '0');
}

// ---- the script and the reference ----

export function readScript(name) {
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
export function reference(webframes, script, folder, titleFrames = []) {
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
export function phaseIndex(frame) {
  const cursorOn = Math.floor(frame / 16) % 2 === 0;
  const blinkOn = Math.floor(frame / 32) % 2 === 0;
  return (cursorOn ? 0 : 2) + (blinkOn ? 0 : 1);
}

// The program's screen a stop of the scripts shows, by the stop's name.
function screenOfStop(name) {
  if (name.startsWith('device-menu')) return 'device';
  if (name.startsWith('file-menu')) return 'files';
  if (/^(nfo|tx1|tx2)-/.test(name)) return 'viewer';
  if (name.startsWith('memory-note')) return 'title';
  return null;
}

// ---- the page's server and browser ----

// Serves SITE; a path under /test/ is served from the folder `extra`. With
// `isolated` the page is cross-origin isolated, where performance.now() counts
// in microseconds, not tenths of a millisecond (the page's benchmark).
export async function startServer(site, extra, isolated = false) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.json': 'application/json' };
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const root = extra && path.startsWith('/test/') ? extra : site;
    const file = join(root, path === '/' ? 'index.html' : path.replace(/^\/test\//, '/'));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      const headers = { 'Content-Type': types[extname(file)] || 'application/octet-stream' };
      if (isolated) {
        headers['Cross-Origin-Opener-Policy'] = 'same-origin';
        headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
      }
      res.writeHead(200, headers);
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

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

export async function launchBrowser() {
  // Sound starts only after a gesture of the user's, as in a browser of
  // the desk: keys typed through the browser are such gestures, events the
  // page is handed from a script are not.
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--mute-audio', '--autoplay-policy=user-gesture-required'];
  // Chromium refuses to start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // A loaded machine may keep chromium from answering for minutes: every
  // step has its own, scaled deadline (step, waitFor), so the protocol's
  // own is only the last resort.
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args, protocolTimeout: deadline(600) });
}

// The resident memory of the browser's largest renderer (the page's: it
// holds the program), in MiB.
export async function rendererMiB(browser) {
  const session = await browser.target().createCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  let most = 0;
  for (const p of processInfo.filter((info) => info.type === 'renderer')) {
    try {
      const kb = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p.id}/status`, 'utf8'))[1]);
      most = Math.max(most, kb / 1024);
    } catch { /* gone */ }
  }
  return most;
}

// Set up before the page's own scripts: each music worklet the page makes
// (oxl-ring-player) gets a processor of ours after it, which sees the
// worklet's output quantum by quantum and tells the page, in window.oxlTap:
// `context`, `ready` once the tap runs, `quanta`, flat quadruples (the
// quantum's first context frame, the offsets in it of its first and last
// sample that is not 0, -1 for none, and the wall clock's Date.now() when it
// was rendered: the audio thread has no other clock the page shares), and
// `captured`, the first `captureFrames` frames
// (interleaved) from the first sample that is not 0 on. Its own output is
// silence, into the destination, so the graph keeps pulling it.
function tapWorklets(captureFrames) {
  const Original = window.AudioWorkletNode;
  if (!Original || !window.AudioWorklet) return;
  const code = `class OxlTap extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.batch = [];
      this.want = options.processorOptions.captureFrames;
      this.captured = null;
      this.at = 0;
    }
    process(inputs, outputs) {
      const input = inputs[0];
      const length = outputs[0][0].length;
      let first = -1;
      let last = -1;
      for (let f = 0; f < length; ++f) {
        for (const lane of input) {
          if (lane[f] !== 0) {
            if (first < 0) first = f;
            last = f;
            break;
          }
        }
      }
      this.batch.push(currentFrame, first, last, Date.now());
      if (this.want > 0 && input.length && (this.captured || first >= 0)) {
        if (!this.captured) this.captured = new Float32Array(this.want * input.length);
        for (let f = this.at === 0 ? first : 0; f < length && this.at < this.captured.length; ++f) {
          for (const lane of input) this.captured[this.at++] = lane[f];
        }
        if (this.at === this.captured.length) {
          this.port.postMessage({ captured: this.captured });
          this.want = 0;
        }
      }
      if (this.batch.length >= 4 * 16) {
        this.port.postMessage({ quanta: this.batch });
        this.batch = [];
      }
      return true;
    }
  }
  registerProcessor('oxl-tap', OxlTap);`;
  const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
  const tap = { context: null, ready: false, quanta: [], captured: null };
  window.oxlTap = tap;
  // The tap's processor is loaded with the page's, so the tap is there from
  // the worklet's first quantum on.
  const addModule = AudioWorklet.prototype.addModule;
  const loaded = new WeakMap();
  AudioWorklet.prototype.addModule = function withTap(moduleUrl, moduleOptions) {
    if (!loaded.has(this)) loaded.set(this, addModule.call(this, url));
    return Promise.all([addModule.call(this, moduleUrl, moduleOptions), loaded.get(this)]).then(() => undefined);
  };
  window.AudioWorkletNode = class extends Original {
    constructor(context, name, options) {
      super(context, name, options);
      if (name !== 'oxl-ring-player') return;
      Object.assign(tap, { context, ready: false, quanta: [], captured: null });
      const node = new Original(context, 'oxl-tap', {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: { captureFrames },
      });
      node.port.onmessage = (event) => {
        if (event.data.quanta) tap.quanta.push(...event.data.quanta);
        if (event.data.captured) tap.captured = event.data.captured;
        tap.ready = true;
      };
      this.connect(node);
      node.connect(context.destination);
    }
  };
}

// The tap's quanta from the `from`th on, as {frame, first, last, time}.
export async function tapQuanta(page, from = 0) {
  const flat = await page.evaluate((i) => window.oxlTap.quanta.slice(4 * i), from);
  const quanta = [];
  for (let i = 0; i < flat.length; i += 4) {
    quanta.push({ frame: flat[i], first: flat[i + 1], last: flat[i + 2], time: flat[i + 3] });
  }
  return quanta;
}

// The context frame at which the tapped output changed, in quanta that
// start at or after frame `from`: to 'sound', its first sample not 0; to
// 'silence', the first of at least `stretch` frames of 0s. null when the
// quanta seen so far do not show it.
export function outputChange(quanta, from, to, stretch = 0) {
  let i = quanta.findIndex((q) => q.frame >= from);
  if (i < 0) return null;
  if (to === 'sound') {
    for (; i < quanta.length; ++i) if (quanta[i].first >= 0) return quanta[i].frame + quanta[i].first;
    return null;
  }
  let start = null; // of the silence so far
  for (; i < quanta.length; ++i) {
    const q = quanta[i];
    if (q.first >= 0) start = q.last < 127 ? q.frame + q.last + 1 : null;
    else if (start === null) start = q.frame;
    if (start !== null && q.frame + 128 - start >= stretch) return start;
  }
  return null;
}

// A page of the site. options: autoStart (the sample pack runs at once),
// noWorklet (a page that cannot have an AudioWorklet, as one served over
// plain HTTP), lowestRate (an AudioContext that takes no rate below it, as
// some browsers), phone (390x844 with touch), viewport (puppeteer's, for
// any other size), tap (the music worklet's
// output seen: tapWorklets, with tap.captureFrames), shapeInProgram (the
// program shapes the sound, not the worklet's shaper), before (a script run
// before the page's own).
export async function openPage(browser, url, options = {}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(deadline(60));
  page.setDefaultNavigationTimeout(deadline(60));
  if (options.viewport) {
    await page.setViewport(options.viewport);
  } else if (options.phone) {
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  } else {
    await page.setViewport({ width: 800, height: 640 });
  }
  page.on('pageerror', (error) => check(false, 'page error: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') check(false, 'console error: ' + message.text());
  });
  if (!options.autoStart) await page.evaluateOnNewDocument(() => { window.oxlNoAutoStart = true; });
  if (options.noWorklet) await page.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; });
  if (options.lowestRate) {
    await page.evaluateOnNewDocument((lowest) => {
      const Original = window.AudioContext;
      window.AudioContext = function AudioContext(contextOptions) {
        if (contextOptions && contextOptions.sampleRate < lowest) throw new DOMException('rate', 'NotSupportedError');
        return new Original(contextOptions);
      };
    }, options.lowestRate);
  }
  if (options.tap) await page.evaluateOnNewDocument(tapWorklets, options.tap.captureFrames || 0);
  if (options.shapeInProgram) await page.evaluateOnNewDocument(() => { window.oxlShapeInProgram = true; });
  if (options.before) await page.evaluateOnNewDocument(options.before);
  await step('the page to load', 60, page.goto(url));
  return page;
}

// Waits until what `read` gives (evaluated in the page) satisfies
// `predicate`, for at most `seconds` on an idle machine, scaled; past that
// the wait fails with `what` and the last thing read.
export async function waitUntil(page, read, predicate, what, seconds = 30, arg = undefined) {
  const until = Date.now() + deadline(seconds);
  let seen;
  for (;;) {
    seen = await step(what, seconds, page.evaluate(read, arg));
    if (predicate(seen)) return seen;
    if (Date.now() > until) {
      throw new Error(`the step "${what}" took longer than its ${(deadline(seconds) / 1000).toFixed(0)} s: ` +
        JSON.stringify(seen));
    }
    await sleep(25);
  }
}

export async function waitFor(page, predicate, what, seconds = 30) {
  return waitUntil(page, () => window.oxl && window.oxl.state(), (s) => !!s && predicate(s), what, seconds);
}

// Files and folders on disk dropped onto the page, as the desktop drops them.
export async function dropPaths(page, paths) {
  const session = await page.createCDPSession();
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', { type, x: 100, y: 100, data });
  }
  await session.detach();
}

// The canvas and the frame it was drawn for, read in one go.
export async function picture(page) {
  return page.evaluate(() => ({ hash: window.oxl.canvasHash(), state: window.oxl.state() }));
}

export async function comparePicture(page, name, expected) {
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

// The keys the page shows beside the picture: the screen's, as text.
async function checkKeysShown(page, name, screen) {
  const shown = await page.$eval('#keys-help', (e) => ({
    screen: e.dataset.screen, text: e.querySelector('.shown').textContent,
  }));
  const words = { device: /mixing rate/, title: /Any key/, files: /Exit/, viewer: /a page/ }[screen];
  check(shown.screen === screen && words.test(shown.text),
    `${name}: the page shows the keys of the ${screen} screen: ${JSON.stringify(shown)}`);
}

// A key typed by a tap on the page's on-screen key for it.
async function tapKey(page, key) {
  const name = key === 'Space' ? ' ' : key;
  const button = await page.$(`#pad button[data-key="${name}"]`);
  if (!check(button !== null && await button.isVisible(), `an on-screen key for ${key}`)) {
    throw new Error('no on-screen key for ' + key);
  }
  await button.tap();
}

// Plays a script on the page; returns the measurements taken on the way.
// options: onKeysDone(step) after each keys step, titlePictures (pictures
// of the title show taken in its pause), tap (keys by taps on the on-screen
// keys), onStop(name) at each stop once its picture is compared.
export async function play(page, script, expected, options = {}) {
  const figures = {};
  for (const line of readScript(script)) {
    // Each line of the script is a step of its own, with its own deadline.
    const seconds = line.verb === 'pause' ? 60 + Number(line.words[0]) : 60;
    await step(`${script}: ${line.verb} ${line.words.join(' ')}`, seconds, () => playStep(page, line, expected, options, figures));
  }
  return figures;
}

async function playStep(page, step, expected, options, figures) {
  {
    if (step.verb === 'stop') {
      const name = step.words[0];
      const state = await waitFor(page, (s) => s.running && s.waitingForKey && !s.changed && s.presents > 0,
        'stop ' + name);
      await comparePicture(page, name, expected);
      const screen = screenOfStop(name);
      if (screen) {
        check(state.screen === screen, `${name}: the page takes it for the ${screen} screen: ${state.screen}`);
        await checkKeysShown(page, name, screen);
      }
      if (options.onStop) await options.onStop(name);
    } else if (step.verb === 'keys') {
      for (const key of keysOf(step.words)) {
        if (options.tap) {
          await tapKey(page, key);
        } else if (key.startsWith('Ctrl+')) {
          await page.keyboard.down('Control');
          await page.keyboard.press(key.slice(5));
          await page.keyboard.up('Control');
        } else {
          await page.keyboard.press(key);
        }
      }
      if (options.onKeysDone) await options.onKeysDone(step);
    } else if (step.verb === 'pause') {
      const before = await page.evaluate(() => { window.oxl.work(); return window.oxl.state(); });
      // Pictures of the title show as it runs, each with the title frame it
      // shows, once the opening (bars, logo stages) is over.
      const seconds = Number(step.words[0]);
      const started = Date.now();
      figures.titlePictures = [];
      if (options.titlePictures) await waitFor(page, (st) => st.shownStamp > 0, 'the title show', seconds);
      for (let i = 0; options.titlePictures && i < 4; ++i) {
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
      if (after.shownStamp > 0) {
        check(after.screen === 'title', 'the page takes the title show for the title: ' + after.screen);
        await checkKeysShown(page, 'title', 'title');
      }
    } else if (step.verb === 'end') {
      const state = await waitFor(page, (s) => s.result !== null, 'the end');
      figures.end = state;
      // "end any": the last picture depends on when the keys came.
      if (step.words[0] !== 'any') await comparePicture(page, 'end', expected);
    }
  }
}
