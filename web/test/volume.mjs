// The music's shaping on the page's audio thread, seen in what the worklet
// outputs: with the worklet's shaper the output is the program's own shaping,
// sample for sample (the PC speaker's low-pass and its odd level count, the
// hardest model to match); a volume call reaches the output (level 1 silences
// an 8-bit device, 255 brings the music back); where the context runs at
// twice the model's rate each shaped frame is held twice.
import { check, deadline, openPage, outputChange, sleep, tapQuanta, waitFor, waitUntil } from './harness.mjs';

// The sample pack's run up to the title with the music playing on the device
// the menu keys choose, and the tap running.
async function musicPage(browser, url, keys, options) {
  const page = await openPage(browser, url, { autoStart: true, tap: {}, ...options });
  await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'device', 'the device menu');
  for (const key of keys) await page.keyboard.press(key);
  await waitFor(page, (s) => s.audio !== null && s.audio.kind === 'worklet', 'the music to start');
  await page.click('#screen');
  await waitUntil(page, () => !!window.oxlTap && window.oxlTap.ready, (ready) => ready, 'the tap after the music worklet');
  return page;
}

async function captured(page) {
  await waitUntil(page, () => window.oxlTap.captured !== null, (got) => got, 'the tapped music');
  return page.evaluate(() => ({ samples: [...window.oxlTap.captured], state: window.oxl.state() }));
}

// Waits until the tapped output changes to `to` after context frame `from`
// (silence: for 100 ms at 22 kHz).
async function waitForChange(page, from, to) {
  const until = Date.now() + deadline(10);
  for (;;) {
    const at = outputChange(await tapQuanta(page), from, to, 2205);
    if (at !== null) return at;
    if (Date.now() > until) throw new Error(`the step "the output turning to ${to}" took longer than its deadline`);
    await sleep(50);
  }
}

export async function testVolume({ browser, url }) {
  // ---- the worklet's shaping is the program's ----
  const frames = 20000; // two seconds at the PC speaker's 10,000 Hz
  const outputs = [];
  for (const shapeInProgram of [true, false]) {
    const page = await musicPage(browser, url, ['ArrowDown', 'Enter'], { shapeInProgram, tap: { captureFrames: frames } });
    outputs.push(await captured(page));
    await page.close();
  }
  const [program, worklet] = outputs;
  check(program.state.audio.shapedBy === 'program' && worklet.state.audio.shapedBy === 'worklet',
    'the page shapes the sound where it is asked to: ' + program.state.audio.shapedBy + ', ' +
    worklet.state.audio.shapedBy);
  const differ = program.samples.findIndex((v, i) => v !== worklet.samples[i]);
  check(program.samples.length === frames && worklet.samples.length === frames && differ < 0,
    `the worklet's shaping is the program's, sample for sample, on the PC speaker: first difference at ${differ}` +
    ` (${program.samples[differ]} / ${worklet.samples[differ]}; underruns ${program.state.audio.underruns} / ` +
    `${worklet.state.audio.underruns})`);
  check(new Set(worklet.samples).size > 10, 'the compared two seconds are music: ' + new Set(worklet.samples).size + ' values');

  // ---- each frame held twice where the context runs at twice the rate ----
  const held = await musicPage(browser, url, Array(5).fill('ArrowDown').concat('Enter'),
    { lowestRate: 8000, tap: { captureFrames: 4000 } });
  const heldOutput = await captured(held);
  await held.close();
  const pairs = heldOutput.samples.filter((v, i) => i % 2 === 0);
  check(heldOutput.state.audio.contextRate === 14000 && heldOutput.state.audio.shapedBy === 'worklet' &&
    pairs.every((v, k) => heldOutput.samples[2 * k + 1] === v) && new Set(pairs).size > 10,
    'the Sound Source at 7,000 Hz in a 14,000 Hz context: the worklet holds each shaped frame twice: ' +
    JSON.stringify(heldOutput.state.audio));

  // ---- a volume call reaches the worklet's output ----
  const page = await musicPage(browser, url, ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter'], {});
  await sleep(500);
  const rate = await page.evaluate(() => window.oxlTap.context.sampleRate);
  for (const [level, to] of [[1, 'silence'], [255, 'sound']]) {
    const from = await page.evaluate((v) => {
      const t = window.oxlTap.context.currentTime;
      window.oxl.setVolume(v);
      return t;
    }, level);
    const at = await waitForChange(page, Math.round(from * rate), to).catch(() => null);
    check(at !== null, `at level ${level} the Sound Blaster Pro's output turns to ${to}`);
  }
  await page.close();
}
