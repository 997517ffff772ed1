// Packs asked for at any moment against any other (a drop, the file chooser,
// "Run again"), with the page's finding and reading of each held back and let
// go in the order a case says: every case ends in a running show of the
// newest pack with the pack's files (else the show that was running, else
// the end with its "Run again"), whose keys work, with notes that say what
// came of each, and never "Reading the pack…" left standing.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, dropPaths, fnv, openPage, step, waitFor, waitUntil } from './harness.mjs';

// The page's finding (choose) and reading (read) of a pack, held where the
// test asks: gate.next[stage] = label holds the next call of that stage until
// gate.held[label].go() (or .fail()).
function installGates() {
  const gate = { next: {}, held: {} };
  window.gate = gate;
  for (const stage of ['choose', 'read']) {
    const real = window.oxlPack[stage];
    window.oxlPack[stage] = (arg) => {
      const label = gate.next[stage];
      if (!label) return real(arg);
      delete gate.next[stage];
      return new Promise((ok, fail) => {
        gate.held[label] = { go: () => ok(real(arg)), fail: () => fail(new Error('the disk failed')) };
      });
    };
  }
}

const kReading = 'Reading the pack…';
const shownIn = 'this pack is shown in its place.';

// Steps: [drop|pick, pack, hold], hold one of 'choose', 'read' or none (then
// the step waits until the page has dealt with it, unless 'nowait');
// [again, hold]; [end] (Ctrl+C ends the run); [go|fail, pack] lets a held
// stage go on or fail. `shows` is the pack running at the end ('ended': the
// end stays), `starts` the runs started, `notes` what the notes must say.
const kCases = [
  {
    what: 'a pack, then an empty folder while the pack is read',
    steps: [['drop', 'A', 'read'], ['drop', 'empty'], ['go', 'A']],
    shows: 'A', starts: 1, notes: [/^None of the pack's files .*: this pack is shown in its place\.$/],
    notesMeanwhile: [/^None of the pack's files .*: the pack taken before it is still being read, and then shown\.$/],
  },
  {
    what: 'a pack and an empty folder back to back',
    steps: [['drop', 'A', 'nowait'], ['drop', 'empty', 'nowait']],
    shows: 'A', starts: 1, notes: [/^None of the pack's files/],
  },
  {
    what: 'two packs, the first read last',
    steps: [['drop', 'A', 'read'], ['drop', 'B', 'read'], ['go', 'B'], ['go', 'A']],
    shows: 'B', starts: 1, notes: [],
  },
  {
    what: 'two packs, the first found last',
    steps: [['drop', 'A', 'choose'], ['drop', 'B'], ['go', 'A']],
    shows: 'B', starts: 1, notes: [],
  },
  {
    what: 'a pack found slowly, an empty folder dropped meanwhile',
    steps: [['drop', 'A', 'choose'], ['drop', 'empty'], ['go', 'A']],
    shows: 'A', starts: 1, notes: [new RegExp('^None of the pack\'s files .*: ' + shownIn.replace('.', '\\.') + '$')],
    notesMeanwhile: [/^None of the pack's files .*: the show goes on as it was\.$/],
  },
  {
    what: 'a pack that cannot be read',
    steps: [['drop', 'A', 'read'], ['fail', 'A']],
    shows: 'sample', starts: 0, notes: [/^The pack could not be read \(the disk failed\): the show goes on as it was\.$/],
  },
  {
    what: 'a pack that cannot be read, a pack dropped before it found later',
    steps: [['drop', 'A', 'choose'], ['drop', 'B', 'read'], ['fail', 'B'], ['go', 'A']],
    shows: 'A', starts: 1, notes: [],
  },
  {
    what: 'the file chooser, then a drop while the chosen pack is read',
    steps: [['pick', 'A', 'read'], ['drop', 'B'], ['go', 'A']],
    shows: 'B', starts: 1, notes: [],
  },
  {
    what: 'Run again, then an empty folder while the pack is read',
    steps: [['end'], ['again', 'read'], ['drop', 'empty'], ['go', 'again']],
    shows: 'sample', starts: 1, notes: [new RegExp('^None of the pack\'s files .*: ' + shownIn.replace('.', '\\.') + '$')],
  },
  {
    what: 'an empty folder after the end',
    steps: [['end'], ['drop', 'empty']],
    shows: 'ended', starts: 0, notes: [/^None of the pack's files .*: nothing was started\.$/],
  },
  {
    what: 'Run again, then a pack while the last one is read',
    steps: [['end'], ['again', 'read'], ['drop', 'B'], ['go', 'again']],
    shows: 'B', starts: 1, notes: [],
  },
];

const notesOf = (page) => page.$$eval('#notes li', (items) => items.map((e) => e.textContent));

function notesSay(notes, patterns) {
  return patterns.every((p) => notes.some((n) => p.test(n)));
}

async function playCase(browser, url, folders, c) {
  const page = await openPage(browser, url, { autoStart: true });
  await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'device', 'the sample pack\'s device menu');
  await page.evaluate(installGates);
  let asked = (await page.evaluate(() => window.oxl.state())).packsTaken;
  const firstRun = (await page.evaluate(() => window.oxl.state())).runId;
  for (const [verb, what, hold] of c.steps) {
    const name = `${c.what}: ${verb} ${what || ''}`;
    if (verb === 'end') {
      await page.keyboard.down('Control');
      await page.keyboard.press('c');
      await page.keyboard.up('Control');
      await waitFor(page, (s) => s.result !== null, name);
      continue;
    }
    if (verb === 'go' || verb === 'fail') {
      await page.evaluate((label, how) => window.gate.held[label][how](), what, verb);
      continue;
    }
    const label = verb === 'again' ? 'again' : what;
    const holding = verb === 'again' ? what : hold;
    if (holding === 'choose' || holding === 'read') {
      await page.evaluate((stage, l) => { window.gate.next[stage] = l; }, holding, label);
    }
    const taken = await page.evaluate(() => window.oxl.state().packsTaken);
    if (verb === 'drop') await dropPaths(page, [folders[what]]);
    else if (verb === 'pick') await (await page.$('#pick')).uploadFile(...folders.files(what));
    else await page.click('#again');
    ++asked;
    if (holding === 'choose' || holding === 'read') {
      await waitUntil(page, (l) => !!window.gate.held[l], (held) => held, name + ' (held)', 30, label);
      if (holding === 'read') {
        const status = await page.$eval('#status', (e) => e.textContent);
        check(status === kReading, `${name}: the page says it reads the pack: "${status}"`);
      }
    } else if (holding !== 'nowait') {
      await waitFor(page, (s) => s.packsTaken > taken, name);
    }
    if (c.notesMeanwhile && what === 'empty') {
      const notes = await notesOf(page);
      check(notesSay(notes, c.notesMeanwhile), `${c.what}: the notes say what came of the empty folder: ` +
        JSON.stringify(notes));
    }
  }
  const settled = await waitFor(page, (s) => s.packsTaken === asked &&
    (c.shows === 'ended' ? s.result !== null : s.running && s.waitingForKey && s.screen === 'device'),
  `${c.what}: the page settles`);
  const status = await page.$eval('#status', (e) => e.textContent);
  const notes = await notesOf(page);
  check(settled.runId - firstRun === c.starts && status !== kReading && notesSay(notes, c.notes),
    `${c.what}: ${c.starts} run(s) started, the status and notes true: ` +
    JSON.stringify({ started: settled.runId - firstRun, status, notes }));
  if (c.shows === 'ended') {
    check(await (await page.$('#again')).isVisible(), `${c.what}: the end stays, with its "Run again"`);
    await page.click('#again');
    await waitFor(page, (s) => s.running && s.waitingForKey && s.screen === 'device', `${c.what}: Run again`);
  } else {
    const nfo = (await page.evaluate(() => window.oxl.packFiles())).find((f) => f.name === 'OXL-0893.NFO');
    check(nfo && nfo.hash === folders.nfoHash[c.shows], `${c.what}: the show is pack ${c.shows}'s: ${JSON.stringify(nfo)}`);
    await waitUntil(page, () => document.getElementById('keys-help').dataset.screen, (help) => help === 'device',
      `${c.what}: the device menu's keys shown`);
  }
  // The show's keys work: Enter chooses the device and the title follows.
  await page.keyboard.press('Enter');
  await waitFor(page, (s) => s.running && s.screen === 'title', `${c.what}: Enter at the device menu`);
  await page.close();
}

export async function testRaces({ browser, url, pack, scratch }) {
  const root = join(scratch, 'races');
  const folders = { nfoHash: {} };
  for (const label of ['A', 'B']) {
    const folder = join(root, label);
    mkdirSync(folder, { recursive: true });
    for (const name of readdirSync(pack)) writeFileSync(join(folder, name), readFileSync(join(pack, name)));
    const nfo = Buffer.from(`pack ${label}\r\n`);
    writeFileSync(join(folder, 'OXL-0893.NFO'), nfo);
    folders[label] = folder;
    folders.nfoHash[label] = fnv(nfo);
  }
  folders.nfoHash.sample = fnv(readFileSync(join(pack, 'OXL-0893.NFO')));
  folders.empty = join(root, 'empty');
  mkdirSync(folders.empty, { recursive: true });
  writeFileSync(join(folders.empty, 'README'), 'none of the pack\'s files\n');
  folders.files = (label) => readdirSync(folders[label]).map((name) => join(folders[label], name));
  for (const c of kCases) {
    try {
      await step(c.what, 180, () => playCase(browser, url, folders, c));
    } catch (error) {
      check(false, error.stack || String(error));
    }
  }
}
