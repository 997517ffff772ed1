// Each run given back when the next starts: 20 packs dropped while the music
// plays through the AudioWorklet, and runs started again after their end,
// leave one program instance alive; a run dropped (even as it ends) never
// calls into the page again, so its end never shows over the next run; the
// note that asks for a click to start the sound goes with the run.
import { check, deadline, openPage, rendererMiB, sleep, step, waitFor } from './harness.mjs';

// Run before the page's scripts: counts the program's instances (each
// createOxlview's module until the garbage collector takes it) and keeps,
// by instance, the time of its last call into the page's host and the time
// it was dropped for the next.
function probe() {
  const p = { made: 0, live: 0, last: {}, droppedAt: {} };
  window.probe = p;
  const registry = new FinalizationRegistry(() => { --p.live; });
  let real = null;
  Object.defineProperty(window, 'createOxlview', {
    configurable: true,
    set(value) { real = value; },
    get() {
      return real && ((options) => {
        const id = ++p.made;
        // The page drops the last run as it makes the next one's instance.
        if (id > 1) p.droppedAt[id - 1] = performance.now();
        const host = options.oxlHost;
        const spied = {};
        for (const key of Object.keys(host)) {
          spied[key] = (...args) => {
            p.last[id] = { key, at: performance.now() };
            return host[key](...args);
          };
        }
        return real({ ...options, oxlHost: spied }).then((module) => {
          ++p.live;
          registry.register(module, id);
          return module;
        });
      });
    },
  });
}

// Drops the sample pack onto the page.
async function dropSamplePack(page) {
  await page.evaluate(async () => {
    const names = await (await fetch('pack/index.json')).json();
    const transfer = new DataTransfer();
    for (const name of names) transfer.items.add(new File([await (await fetch('pack/' + name)).blob()], name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  });
}

// Collects garbage until at most `want` instances live (the registry's
// callbacks come some time after a collection); the instances alive.
async function liveAfterCollecting(page, want) {
  const session = await page.createCDPSession();
  let live = Infinity;
  for (const end = Date.now() + deadline(6); live > want && Date.now() < end;) {
    await session.send('HeapProfiler.collectGarbage');
    await sleep(100);
    live = await page.evaluate(() => window.probe.live);
  }
  await session.detach();
  return live;
}

async function memory(page, browser) {
  await liveAfterCollecting(page, 0);
  const metrics = await page.metrics();
  return { heap: metrics.JSHeapUsedSize / (1 << 20), renderer: await rendererMiB(browser) };
}

const atDeviceMenu = (s) => s.running && s.waitingForKey && s.screen === 'device';

// No dropped run called into the page after it was dropped.
async function droppedStayedDropped(page, what) {
  const { last, droppedAt } = await page.evaluate(() => window.probe);
  const late = Object.keys(droppedAt).filter((id) => last[id] && last[id].at > droppedAt[id]);
  check(Object.keys(droppedAt).length > 0 && late.length === 0,
    `${what}: a dropped run never wakes again (runs that did: ${late.map((id) => `${id} (${last[id].key})`).join(', ')})`);
}

// Run before the page's scripts: an AudioContext suspended until resumed
// in a gesture of the user's.
function heldSound() {
  const Original = window.AudioContext;
  const realState = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'state').get;
  window.AudioContext = function AudioContext(options) {
    const context = new Original(options);
    let held = true;
    context.suspend();
    Object.defineProperty(context, 'state', { get: () => (held ? 'suspended' : realState.call(context)) });
    const resume = context.resume.bind(context);
    context.resume = () => {
      if (!navigator.userActivation.isActive) return Promise.reject(new DOMException('no gesture', 'NotAllowedError'));
      held = false;
      return resume();
    };
    return context;
  };
}

export async function testRuns({ browser, url }) {
  // ---- 20 drops while the music plays ----
  const page = await openPage(browser, url, { autoStart: true, before: probe });
  await waitFor(page, atDeviceMenu, 'the first device menu');
  const before = await memory(page, browser);
  const kDrops = 20;
  for (let i = 0; i < kDrops; ++i) {
    await waitFor(page, atDeviceMenu, 'the device menu');
    await page.keyboard.press('ArrowDown'); // the PC Squeaker
    await page.keyboard.press('Enter');
    await waitFor(page, (s) => s.audio && s.audio.kind === 'worklet' && s.audio.pulledBlocks > 3,
      'the music through the worklet');
    await dropSamplePack(page);
  }
  await waitFor(page, atDeviceMenu, 'the last device menu');
  const live = await liveAfterCollecting(page, 1);
  const after = await memory(page, browser);
  const made = await page.evaluate(() => window.probe.made);
  console.log(`${kDrops} packs dropped while the music played: ${live} program instance(s) alive of ${made} made; ` +
    `JS heap ${before.heap.toFixed(1)} -> ${after.heap.toFixed(1)} MiB, the page's renderer ` +
    `${before.renderer.toFixed(0)} -> ${after.renderer.toFixed(0)} MiB`);
  check(made === kDrops + 1 && live === 1, `only the run in progress keeps its instance: ${live} of ${made} alive`);

  // ---- a pack dropped as a run ends ----
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Space'); // taken once the title runs
  await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'files', 'the file menu');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Enter'); // Exit: the music fades, the screen is given back, the run ends
  await dropSamplePack(page);
  await waitFor(page, atDeviceMenu, 'the device menu of the pack dropped as the last run ended');
  // Well past the old run's end, had it woken: into the next run's title.
  await page.keyboard.press('Enter');
  await waitFor(page, (s) => s.running && s.shownStamp > 30, 'the title show');
  const shown = await page.evaluate(() => ({
    ending: !document.getElementById('ending').hidden,
    faded: document.getElementById('screen').classList.contains('ended'),
  }));
  check(!shown.ending && !shown.faded, 'a run dropped as it ends shows no end over the next run: ' + JSON.stringify(shown));
  await droppedStayedDropped(page, 'drops mid-music and at the end');

  // ---- runs started again after their end (the first from the title it is in) ----
  for (let i = 0; i < 3; ++i) {
    if (i > 0) {
      await waitFor(page, atDeviceMenu, 'the device menu');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
    }
    await page.keyboard.press('Space');
    await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'files', 'the file menu');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Enter');
    await waitFor(page, (s) => s.result !== null && s.result.exitCode === 0, 'the end');
    await page.click('#again');
  }
  await waitFor(page, atDeviceMenu, 'the device menu after Run again');
  const liveAgain = await liveAfterCollecting(page, 1);
  const madeAgain = await page.evaluate(() => window.probe.made);
  check(liveAgain === 1, `runs started again after their end keep no instance: ${liveAgain} of ${madeAgain} alive`);
  await page.close();

  // ---- the sound waits for a gesture, and the note asking for it goes with the run ----
  // Headless chromium lets every context sound at once; this page's contexts
  // wait for a gesture of the user's, as a browser of the desk holds them.
  // Everything here goes through the protocol's own evaluate, which (unlike
  // puppeteer's) is no gesture; nor are keys handed to the page by a script.
  const quiet = await openPage(browser, url, { autoStart: true, before: heldSound });
  const session = await quiet.createCDPSession();
  const evaluate = async (expression) =>
    (await session.send('Runtime.evaluate', { expression, returnByValue: true, userGesture: false })).result.value;
  const until = async (predicate, what) => {
    const end = Date.now() + deadline(30);
    for (;;) {
      const state = JSON.parse(await step(what, 30, evaluate('JSON.stringify(window.oxl && window.oxl.state())')));
      if (state && predicate(state)) return state;
      if (Date.now() > end) throw new Error(`the step "${what}" took longer than its deadline: ${JSON.stringify(state)}`);
      await sleep(25);
    }
  };
  const type = (key) => evaluate(`document.dispatchEvent(new KeyboardEvent('keydown', { key: ${JSON.stringify(key)} }))`);
  await until(atDeviceMenu, 'the device menu');
  await type('ArrowDown');
  await type('Enter');
  const waiting = await until((s) => s.audio !== null, 'the music');
  const note = await evaluate('document.getElementById("status").textContent');
  check(waiting.audio.contextState === 'suspended' && note === 'Click the picture to start the sound.',
    `before a gesture the sound waits and the page says so: ${waiting.audio.contextState}, "${note}"`);
  await type(' ');
  await until((s) => s.running && s.waitingForKey && s.screen === 'files', 'the file menu');
  await type('Escape');
  await type('Enter');
  await until((s) => s.result !== null, 'the end');
  const noteAfter = await evaluate('document.getElementById("status").textContent');
  check(noteAfter === '', `the note on the sound goes when the run ends: "${noteAfter}"`);
  await session.detach();
  await quiet.close();
}
