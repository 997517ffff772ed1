// The web page in Debian's chromium, headless: a whole run with the keys of
// run.keys, the canvas compared at every stop with the raster of the headless
// machine at the same stop of the same run (tools/webframes), the music pulled
// at the chosen rate, the exit code; then a pack without one of its text files,
// dropped onto the page, ends in the run-time error and exit code 2; Ctrl+C;
// a whole run by taps on a phone's screen; then layout.mjs (the picture at a
// phone's sizes and a laptop's), access.mjs (the page without
// sight or mouse), races.mjs (packs asked for
// against each other), runs.mjs (each run released when the next starts), packs.mjs (what the page takes of a dropped pack) and
// volume.mjs (the music's shaping on the audio thread).
//   node page_test.mjs SITE WEBFRAMES PACK
// SITE is the built page's folder, WEBFRAMES the helper, PACK the sample pack.
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import {
  check, counts, fnv, launchBrowser, openPage, play, reference, phaseIndex, startServer, waitFor, waitUntil,
} from './harness.mjs';
import { testAccess } from './access.mjs';
import { testLayout } from './layout.mjs';
import { testPacks } from './packs.mjs';
import { testRaces } from './races.mjs';
import { testRuns } from './runs.mjs';
import { testVolume } from './volume.mjs';

const [site, webframes, pack] = process.argv.slice(2).map((p) => resolve(p));
const scratch = mkdtempSync(join(tmpdir(), 'oxl-page-test-'));
const { server, url } = await startServer(site, scratch);
const browser = await launchBrowser();
let screenshotTaken = false;

try {
  // ---- what a visitor downloads: the program and its loader, compressed ----
  const sizes = ['oxlview.wasm', 'oxlview.js'].map((name) => gzipSync(readFileSync(join(site, name)), { level: 9 }).length);
  const total = sizes[0] + sizes[1];
  console.log(`oxlview.wasm + oxlview.js compressed (gzip -9): ${sizes[0]} + ${sizes[1]} = ${total} bytes`);
  check(total < 2 * 1024 * 1024, `the program's download stays under 2 MiB compressed: ${total} bytes`);

  // ---- the first load: every file once, the program and the sample pack
  // asked for by the page's first look (its preload links), not by a script ----
  {
    const first = await browser.newPage();
    await first.setCacheEnabled(false);
    const asked = [];
    first.on('request', (request) => asked.push({
      name: decodeURIComponent(new URL(request.url()).pathname).replace(/^\//, ''), by: request.initiator().type,
    }));
    await first.goto(url);
    await waitFor(first, (s) => s.running && s.waitingForKey && s.screen === 'device', 'the device menu');
    const names = asked.map((a) => a.name);
    check(names.length === new Set(names).size, 'the first load asks for each file once: ' + names.join(' '));
    const early = ['oxlview.wasm', ...readdirSync(pack).map((name) => 'pack/' + name)];
    const late = early.filter((name) => !asked.some((a) => a.name === name && a.by === 'parser'));
    check(late.length === 0, 'the program and the sample pack are asked for by the page\'s first look: ' +
      JSON.stringify(asked));
    await first.close();
  }

  // ---- the whole run on the sample pack ----
  const expected = reference(webframes, 'run.keys', pack);
  const page = await openPage(browser, url, { autoStart: true });
  check(await page.$eval('#pad', (e) => e.hidden), 'without a touch screen the on-screen keys wait to be asked for');
  let clicked = false;
  const figures = await play(page, 'run.keys', expected, {
    titlePictures: true,
    async onKeysDone(step) {
      if (clicked || !step.words.includes('Enter')) return;
      // The music has started: a click on the picture is the gesture that
      // lets the page's audio run.
      await waitFor(page, (s) => s.audio !== null, 'the music to start');
      await page.click('#screen');
      clicked = true;
    },
    async onStop() {
      // OXL_PAGE_SCREENSHOT=FILE keeps a picture of the page at its first
      // stop (the README's).
      if (process.env.OXL_PAGE_SCREENSHOT && !screenshotTaken) {
        screenshotTaken = true;
        await page.screenshot({ path: process.env.OXL_PAGE_SCREENSHOT });
      }
    },
  });
  // The title show's pictures against the headless machine's at the same title frames.
  const shots = figures.titlePictures;
  check(shots.length === 4 && new Set(shots.map((s) => s.stamp)).size === 4,
    'the title show runs on the canvas: ' + JSON.stringify(shots));
  const titleReference = reference(webframes, 'run.keys', pack, shots.map((s) => s.stamp));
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
  // Run again on the sample pack: the program is given its bytes again, whole.
  await page.click('#again');
  await waitFor(page, (s) => s.runId > figures.end.runId && s.running && s.screen === 'device', 'the run again');
  const packBytes = readdirSync(pack).sort().map((name) => {
    const bytes = readFileSync(join(pack, name));
    return { name, size: bytes.length, hash: fnv(bytes) };
  });
  check(JSON.stringify(await page.evaluate(() => window.oxl.packFiles())) === JSON.stringify(packBytes),
    'run again, the program has the sample pack\'s files as they are: ' + JSON.stringify(packBytes));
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
  const expectedBroken = reference(webframes, 'missing-file.keys', broken);
  const page2 = await openPage(browser, url, { noWorklet: true });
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
  const expectedBreak = reference(webframes, 'interrupt.keys', pack);
  // The pack's files chosen with the page's file picker this time.
  const page3 = await openPage(browser, url, { lowestRate: 8000 });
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
  await page3.close();

  // ---- a whole run by taps alone, on a phone's screen ----
  const expectedTouch = reference(webframes, 'touch.keys', pack);
  const phone = await openPage(browser, url, { autoStart: true, phone: true });
  await waitFor(phone, (s) => s.running && s.waitingForKey, 'the device menu');
  // The keys come with the run's first frames.
  await waitUntil(phone, () => !document.getElementById('pad').hidden, (shown) => shown, 'the on-screen keys');
  const layout = await phone.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    return { pad: !document.getElementById('pad').hidden, padBottom: box('pad').bottom, canvas: box('screen').width,
      wide: document.documentElement.scrollWidth, high: document.documentElement.scrollHeight };
  });
  check(layout.pad && layout.padBottom <= 844 && layout.canvas <= 390 && layout.wide <= 390 && layout.high <= 844,
    'on a phone the picture and the on-screen keys fit its screen: ' + JSON.stringify(layout));
  const touched = await play(phone, 'touch.keys', expectedTouch, { tap: true });
  check(touched.end.result.exitCode === 0 && expectedTouch.exitCode === 0,
    'the run by taps ends with exit code 0: ' + JSON.stringify(touched.end.result));
  check(touched.end.audio && touched.end.audio.rate === 12000 && touched.end.audio.nonSilentBlocks > 10,
    'the tapped device and rate play: ' + JSON.stringify(touched.end.audio));
  // The next run, by a tap on the end's button.
  const ended = touched.end.runId;
  await (await phone.$('#again')).tap();
  await waitFor(phone, (s) => s.runId > ended && s.running && s.waitingForKey && s.screen === 'device',
    'the next run\'s device menu after a tap on Run again');
  await phone.close();

  await testLayout({ browser, url });
  await testAccess({ browser, url, pack });
  await testRaces({ browser, url, pack, scratch });
  await testRuns({ browser, url, site, webframes, pack, scratch });
  await testPacks({ browser, url, site, webframes, pack, scratch });
  await testVolume({ browser, url });
} catch (error) {
  check(false, error.stack || String(error));
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`${counts.passes} passed, ${counts.failures} failed`);
process.exit(counts.failures ? 1 : 0);
