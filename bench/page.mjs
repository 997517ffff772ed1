// The web page's figures, measured in one run in headless chromium and printed
// as one JSON object on stdout (progress on stderr):
//   node bench/page.mjs WEB_BUILD PACK_DIR [OLD_WEB_BUILD]
// WEB_BUILD is the page's folder (make web's build-web: the page's files; the
// CMake tree with the peer's target beside it, build-web-cmake/cmake, or in it
// as older trees had it), PACK_DIR the pack the page runs on (its
// files chosen with the page's file picker). The node modules are web/test's
// (npm ci there, as make test-web does).
//
// volume_latency_ms_median, volume_latency_ms_p95: from the program's volume
//   call to the change in what the music's worklet outputs. The music plays on
//   the Sound Blaster Pro at 22,000 Hz (8-bit) during the title show, and the
//   benchmark calls the program's SetChannelVolumes (oxl_web_set_volume, through
//   window.oxl.setVolume) 48 times, 250 ms apart, between levels 1 and 255: at
//   level 1 the 8-bit device's output is all 0s, at 255 it is the music. Just
//   before each call, in the same task, the page reads the wall clock
//   (Date.now()) and the AudioContext's currentTime: the frame of the next
//   render quantum. A processor of the benchmark's own after the worklet
//   (web/test/harness.mjs, tapWorklets) reports, quantum by quantum, the
//   context frames of the first and last sample that is not 0 and the wall
//   clock when it rendered the quantum; the change is the first sample not 0
//   after a call to 255, or the first of 20 ms of 0s after a call to 1. The
//   latency is, as the native bench_volume_latency's, the wait for the audio
//   thread's next render (the quantum at that frame: the browser renders a
//   burst of quanta per device callback, 10 ms here) plus where the change
//   falls in the stream from there on (its frame less that quantum's, over the
//   rate). The browser's own output latency after that is the same for any
//   sound and not counted. Date.now() counts whole ms, so each figure is
//   within about 1 ms.
// volume_latency_before_ms_median: the same with the program shaping the
//   sound (window.oxlShapeInProgram), the page's path before the worklet's
//   shaper: the change waits behind the music written ahead, 80 ms and what
//   the context played before the worklet did (the keys start the context at
//   once, the worklet comes a little later; the page counts that time as
//   heard).
// underruns: quanta the worklet played short of music (silence) from the
//   start of the measurements to their end, both paths' pages.
// wasm_bytes, wasm_gzip_bytes: every WebAssembly module the page loads
//   (oxlview.wasm and audio-shaper.wasm); js_bytes, js_gzip_bytes: its loader
//   oxlview.js and the page's own scripts (host.js, pack-files.js,
//   inflate-worker.js, screen-text.js, audio-worklet.js); raw and gzip -9, each file compressed on its own, as a
//   server would send it.
// peer_wasm_bytes, peer_wasm_gzip_bytes: the same libopenmpt static library
//   linked into a module that only renders a module file (web/openmpt_peer.cpp,
//   the openmpt-peer target, built here if need be), .wasm only.
// frame_work_ms_median, frame_work_ms_p95: the page's animation frame callback
//   (the picture rastered by the program and put on the canvas, the keys line)
//   timed with performance.now() from its start to its end, over the frames
//   that presented a picture during 5 s of the title show;
//   peer_frame_work_ms_median: a plain putImageData of the same 720x400
//   picture onto a canvas of its own, once per frame, in the same page at the
//   same time.
// frame_budget_ms: a frame of the 70.086 Hz text mode.
// first_picture_ms_median: from the start of the page's navigation to the
//   first picture put on its canvas (the first putImageData onto #screen),
//   the page opening on its sample pack, nothing cached (each load a fresh
//   page, the cache off); over kLoads loads. first_picture_wasm_ms_median and
//   first_picture_pack_ms_median: when the program's oxlview.wasm and the
//   last file of the sample pack had come (their responseEnd), the same loads.
// first_picture_old_ms_median (and its _wasm_ and _pack_): the same of the
//   page in OLD_WEB_BUILD, where one is given (a page of an older tree,
//   built by its own make web), its loads and the page's taken in turn in
//   one run, so both see the same machine; first_picture_ratio: the first
//   over the second.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import {
  counts, launchBrowser, openPage, outputChange, sleep, startServer, tapQuanta, waitFor, waitUntil,
} from '../web/test/harness.mjs';

const [webBuild, packDir, oldWebBuild] = process.argv.slice(2).map((p) => p && resolve(p));
if (!webBuild || !packDir) {
  console.error('usage: node bench/page.mjs WEB_BUILD PACK_DIR');
  process.exit(2);
}
// stdout is the JSON's alone: the harness's words go to stderr.
const say = (...words) => console.error(...words);
console.log = say;

const kChanges = 48;
const kChangeGapMs = 250;
const kSilenceMs = 20;
const kFrameSeconds = 5;
const kLoads = 15;
// Sound Blaster Pro, 22,000 Hz.
const kDeviceKeys = [...Array(4).fill('ArrowDown'), ...Array(12).fill('ArrowRight'), 'Enter'];

function median(values) {
  return quantile(values, 0.5);
}
function quantile(values, q) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const low = Math.floor(at);
  return sorted[low] + (sorted[Math.min(low + 1, sorted.length - 1)] - sorted[low]) * (at - low);
}
const round3 = (v) => Math.round(v * 1000) / 1000;

function sizes(folder, names) {
  let raw = 0;
  let gzip = 0;
  for (const name of names) {
    const bytes = readFileSync(join(folder, name));
    raw += bytes.length;
    gzip += gzipSync(bytes, { level: 9 }).length;
  }
  return { raw, gzip };
}

// The web build's CMake tree, with the peer's target: beside the page's
// folder (make web's build-web-cmake/cmake; WEB_CMAKE_BUILD names another),
// or inside it, as older trees kept it.
function webCMakeTree() {
  const candidates = [process.env.WEB_CMAKE_BUILD, webBuild + '-cmake', webBuild].filter(Boolean)
    .map((folder) => join(resolve(folder), 'cmake'));
  const found = candidates.find((dir) => existsSync(join(dir, 'CMakeCache.txt')));
  if (!found) throw new Error('no web CMake tree in ' + candidates.join(', '));
  return found;
}

function peerWasm() {
  const cmakeDir = webCMakeTree();
  say('building the peer (libopenmpt alone) ...');
  const built = spawnSync('cmake', ['--build', cmakeDir, '--target', 'openmpt-peer'], {
    encoding: 'utf8', env: { ...process.env, NODE_PATH: process.env.NODE_PATH || '/usr/share/nodejs' },
  });
  const wasm = join(cmakeDir, 'peer', 'openmpt-peer.wasm');
  if (built.status !== 0 || !existsSync(wasm)) {
    throw new Error('the peer did not build: ' + (built.stderr || built.stdout || built.error));
  }
  return sizes(join(cmakeDir, 'peer'), ['openmpt-peer.wasm']);
}

// Times each animation frame callback of the page and notes whether it put a
// picture on the page's canvas; the peer's frames run from the browser's own
// requestAnimationFrame, untimed by this.
function timeFrames() {
  const raf = window.requestAnimationFrame.bind(window);
  const bench = { raf, measuring: false, frames: [], peerFrames: [], presented: false };
  window.oxlBench = bench;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function putImageData(...args) {
    if (this.canvas.id === 'screen') bench.presented = true;
    return put.apply(this, args);
  };
  window.requestAnimationFrame = (callback) => raf((time) => {
    bench.presented = false;
    const started = performance.now();
    callback(time);
    const took = performance.now() - started;
    if (bench.measuring && bench.presented) bench.frames.push(took);
  });
}

// The pack's files through the page's file picker, the device chosen, the
// sound started with a click, the title show running and the tap seeing the
// worklet's output.
async function titleWithMusic(browser, url, options) {
  const page = await openPage(browser, url, { tap: {}, before: timeFrames, ...options });
  const picker = await page.$('#pick');
  await picker.uploadFile(...readdirSync(packDir).map((name) => join(packDir, name)));
  await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'device', 'the device menu');
  for (const key of kDeviceKeys) await page.keyboard.press(key);
  await waitFor(page, (s) => s.audio !== null && s.audio.kind === 'worklet', 'the music to start');
  // The keys already started the sound (a key is a gesture); a click would.
  await page.click('#screen');
  await waitUntil(page, () => !!window.oxlTap && window.oxlTap.ready, (ready) => ready, 'the tap after the music worklet');
  await waitFor(page, (s) => s.shownStamp > 0 && s.screen === 'title', 'the title show', 60);
  await sleep(500);
  return page;
}

async function underrunsNow(page) {
  // The worklet reports every 16,384 frames.
  return (await page.evaluate(() => window.oxl.state().audio)).underruns;
}

// kChanges volume calls, alternately to 1 and 255; the latency of each.
async function volumeLatencies(page, what) {
  const rate = await page.evaluate(() => window.oxlTap.context.sampleRate);
  const calls = [];
  for (let i = 0; i < kChanges; ++i) {
    const level = i % 2 === 0 ? 1 : 255;
    const call = await page.evaluate((v) => {
      const at = window.oxlTap.context.currentTime;
      const wall = Date.now();
      window.oxl.setVolume(v);
      return { at, wall };
    }, level);
    calls.push({ level, ...call });
    await sleep(kChangeGapMs);
  }
  await sleep(500);
  const quanta = await tapQuanta(page);
  const latencies = [];
  let missed = 0;
  calls.forEach((call, i) => {
    const from = Math.round(call.at * rate);
    const next = quanta.find((q) => q.frame >= from);
    const change = outputChange(quanta, from, call.level === 1 ? 'silence' : 'sound', Math.round(kSilenceMs * rate / 1000));
    const nextCall = i + 1 < calls.length ? calls[i + 1].at * rate : Infinity;
    // A change not seen before the next call's is not this call's.
    if (!next || change === null || change >= nextCall) {
      ++missed;
      return;
    }
    latencies.push(Math.max(0, next.time - call.wall) + (change - next.frame) / rate * 1000);
  });
  say(`${what}: ${latencies.length} changes seen of ${calls.length}${missed ? ` (${missed} not seen)` : ''}: ` +
    `median ${median(latencies).toFixed(1)} ms, p95 ${quantile(latencies, 0.95).toFixed(1)} ms, ` +
    `min ${Math.min(...latencies).toFixed(1)}, max ${Math.max(...latencies).toFixed(1)}`);
  if (latencies.length < 20) throw new Error(`${what}: only ${latencies.length} volume changes seen`);
  return latencies;
}

async function frameWork(page) {
  // The peer's picture: the page's canvas as it is, 720x400.
  await page.evaluate(() => {
    const bench = window.oxlBench;
    const screen = document.getElementById('screen');
    const picture = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height);
    const canvas = document.createElement('canvas');
    canvas.width = picture.width;
    canvas.height = picture.height;
    canvas.style.cssText = 'position: fixed; right: 0; bottom: 0; width: 180px; height: 100px';
    document.body.appendChild(canvas);
    const context = canvas.getContext('2d');
    const peer = () => {
      if (!bench.measuring) return;
      const started = performance.now();
      context.putImageData(picture, 0, 0);
      bench.peerFrames.push(performance.now() - started);
      bench.raf(peer);
    };
    bench.measuring = true;
    bench.raf(peer);
  });
  await sleep(kFrameSeconds * 1000);
  const { frames, peerFrames, size } = await page.evaluate(() => {
    const bench = window.oxlBench;
    bench.measuring = false;
    const screen = document.getElementById('screen');
    return { frames: bench.frames, peerFrames: bench.peerFrames, size: [screen.width, screen.height] };
  });
  say(`title show: ${frames.length} frames presented in ${kFrameSeconds} s (picture ${size.join('x')}): ` +
    `median ${median(frames).toFixed(3)} ms, p95 ${quantile(frames, 0.95).toFixed(3)} ms; ` +
    `the peer's putImageData median ${median(peerFrames).toFixed(3)} ms over ${peerFrames.length} frames`);
  if (frames.length < 50) throw new Error('too few frames presented: ' + frames.length);
  return { frames, peerFrames };
}

// Run before a page's scripts: notes when the first picture reaches the
// page's canvas.
function markFirstPicture() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function putImageData(...args) {
    if (this.canvas.id === 'screen' && window.oxlFirstPicture === undefined) window.oxlFirstPicture = performance.now();
    return put.apply(this, args);
  };
}

// One load of the page at `at`, nothing cached: when its first picture came,
// and its program and its sample pack.
async function firstPicture(browser, at) {
  const page = await browser.newPage();
  await page.setCacheEnabled(false);
  await page.evaluateOnNewDocument(markFirstPicture);
  await page.goto(at);
  await waitUntil(page, () => window.oxlFirstPicture, (t) => t !== undefined && t !== null, 'the first picture', 60);
  const times = await page.evaluate(() => {
    const loaded = performance.getEntriesByType('resource');
    const wasm = loaded.find((e) => /\/oxlview\.wasm$/.test(e.name));
    const pack = loaded.filter((e) => /\/pack\/[^/]+$/.test(e.name) && !/index\.json$/.test(e.name));
    return { first: window.oxlFirstPicture, wasm: wasm ? wasm.responseEnd : NaN,
      pack: pack.length ? Math.max(...pack.map((e) => e.responseEnd)) : NaN };
  });
  await page.close();
  return times;
}

// kLoads loads of each page, taken in turn (the old one first every other
// time).
async function firstPictures(browser, pages) {
  const seen = pages.map(() => ({ first: [], wasm: [], pack: [] }));
  for (let i = 0; i < kLoads; ++i) {
    const order = i % 2 === 0 ? pages.map((_, k) => k) : pages.map((_, k) => k).reverse();
    for (const k of order) {
      const t = await firstPicture(browser, pages[k]);
      for (const key of ['first', 'wasm', 'pack']) seen[k][key].push(t[key]);
    }
  }
  return seen.map((s) => ({ first: median(s.first), wasm: median(s.wasm), pack: median(s.pack) }));
}

// Cross-origin isolated, for performance.now() in microseconds.
const { server, url } = await startServer(webBuild, undefined, true);
const old = oldWebBuild ? await startServer(oldWebBuild, undefined, true) : null;
const browser = await launchBrowser();
let result = null;
try {
  say(`the first picture, ${kLoads} loads${old ? ' of each page in turn' : ''} ...`);
  const [pictures, oldPictures] = await firstPictures(browser, old ? [url, old.url] : [url]);
  say(`first picture: ${pictures.first.toFixed(1)} ms (the program came at ${pictures.wasm.toFixed(1)} ms, ` +
    `the pack at ${pictures.pack.toFixed(1)} ms)` + (oldPictures ? `; the old page's ${oldPictures.first.toFixed(1)} ms ` +
    `(${oldPictures.wasm.toFixed(1)} ms, ${oldPictures.pack.toFixed(1)} ms): ` +
    `${(pictures.first / oldPictures.first).toFixed(3)}x` : ''));

  const wasm = sizes(webBuild, ['oxlview.wasm', 'audio-shaper.wasm']);
  const js = sizes(webBuild, ['oxlview.js', 'host.js', 'pack-files.js', 'inflate-worker.js', 'screen-text.js',
    'audio-worklet.js']);
  const peer = peerWasm();

  say('the page, the worklet shaping the sound ...');
  const page = await titleWithMusic(browser, url, {});
  const underrunsBefore = await underrunsNow(page);
  const work = await frameWork(page);
  const latencies = await volumeLatencies(page, 'volume, shaped by the worklet');
  await sleep(1000);
  let underruns = (await underrunsNow(page)) - underrunsBefore;
  await page.close();

  say('the page, the program shaping the sound (the path before) ...');
  const before = await titleWithMusic(browser, url, { shapeInProgram: true });
  const shapedBy = (await before.evaluate(() => window.oxl.state().audio)).shapedBy;
  if (shapedBy !== 'program') throw new Error('the program did not shape the sound: ' + shapedBy);
  const beforeUnderruns = await underrunsNow(before);
  const latenciesBefore = await volumeLatencies(before, 'volume, shaped by the program');
  await sleep(1000);
  underruns += (await underrunsNow(before)) - beforeUnderruns;
  await before.close();

  result = {
    volume_latency_ms_median: round3(median(latencies)),
    volume_latency_ms_p95: round3(quantile(latencies, 0.95)),
    volume_latency_before_ms_median: round3(median(latenciesBefore)),
    underruns,
    wasm_bytes: wasm.raw,
    wasm_gzip_bytes: wasm.gzip,
    js_bytes: js.raw,
    js_gzip_bytes: js.gzip,
    peer_wasm_bytes: peer.raw,
    peer_wasm_gzip_bytes: peer.gzip,
    frame_work_ms_median: round3(median(work.frames)),
    frame_work_ms_p95: round3(quantile(work.frames, 0.95)),
    peer_frame_work_ms_median: round3(median(work.peerFrames)),
    frame_budget_ms: round3(1000 / 70.086),
    first_picture_ms_median: round3(pictures.first),
    first_picture_wasm_ms_median: round3(pictures.wasm),
    first_picture_pack_ms_median: round3(pictures.pack),
    ...(oldPictures ? {
      first_picture_old_ms_median: round3(oldPictures.first),
      first_picture_old_wasm_ms_median: round3(oldPictures.wasm),
      first_picture_old_pack_ms_median: round3(oldPictures.pack),
      first_picture_ratio: round3(pictures.first / oldPictures.first),
    } : {}),
  };
} catch (error) {
  say(error.stack || String(error));
} finally {
  await browser.close();
  server.close();
  if (old) old.server.close();
}
if (!result || counts.failures) {
  say('the page benchmark failed' + (counts.failures ? ` (${counts.failures} page errors)` : ''));
  process.exit(1);
}
process.stdout.write(JSON.stringify(result) + '\n');
