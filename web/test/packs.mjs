// What the page takes of a dropped (or chosen) pack: the five names in any
// case, at the top level or one folder down, written under the names the
// program opens, and nothing else; text files cut at 16 MiB and modules at
// the player's budget + 1 byte, so the program refuses a big module as it
// does natively (the run compared with the headless machine's on the full
// files); ZIPs made here, read in place and refused with a reason where the
// page cannot read them; bad names and HTML in names only ever shown as text.
import { mkdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { deflateRawSync, gzipSync } from 'node:zlib';
import { check, dropPaths, fnv, openPage, play, reference, rendererMiB, waitFor } from './harness.mjs';

const kNames = ['OXL-0893.NFO', 'OXL-0893.TX1', 'OXL-0893.TX2', 'OXL1.DAT', 'QW-TRANS.MOD'];
const kModuleCap = (1 << 20) + 1;
const kTextCap = 16 << 20;
// Deflate gives at most 1,032 bytes for each byte it takes; past a limit the
// page feeds at most a piece of 64 bytes more.
const kDeflateRatio = 1032;
const kInflateSlack = 64 * kDeflateRatio + (64 << 10);

// ---- a ZIP writer ----

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A ZIP of `members`: { name, data, method (0 stored, 8 deflated, or any
// number, stored as it is), flags, crc, size (what the directory says it
// holds), zip64 (sizes given as ZIP64's 0xFFFFFFFF) }; zip64 as a whole
// writes a ZIP64 end record's locator and counts.
function makeZip(members, { zip64 = false } = {}) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const m of members) {
    const name = Buffer.from(m.name, 'utf8');
    const data = Buffer.from(m.data);
    const method = m.method ?? 8;
    const packed = method === 8 ? deflateRawSync(data) : data;
    const crc = m.crc ?? crc32(data);
    const size = m.zip64 ? 0xffffffff : m.size ?? data.length;
    const packedSize = m.zip64 ? 0xffffffff : packed.length;
    const flags = (m.flags ?? 0) | 0x800; // names in UTF-8
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(flags, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packedSize, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(name.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(0x031e, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE(flags, 8);
    entry.writeUInt16LE(method, 10);
    entry.writeUInt32LE(crc, 16);
    entry.writeUInt32LE(packedSize, 20);
    entry.writeUInt32LE(size, 24);
    entry.writeUInt16LE(name.length, 28);
    entry.writeUInt32LE(offset, 42);
    parts.push(local, name, packed);
    central.push(entry, name);
    offset += 30 + name.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(zip64 ? 0xffff : members.length, 8);
  end.writeUInt16LE(zip64 ? 0xffff : members.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  const locator = Buffer.alloc(zip64 ? 20 : 0);
  if (zip64) locator.writeUInt32LE(0x07064b50, 0);
  return Buffer.concat([...parts, directory, locator, end]);
}

// A tar (ustar) of `members`: { name, data }.
function makeTar(members) {
  const parts = [];
  for (const m of members) {
    const data = Buffer.from(m.data);
    const header = Buffer.alloc(512);
    header.write(m.name, 0);
    header.write('0000644\0', 100);
    header.write('0000000\0', 108);
    header.write('0000000\0', 116);
    header.write(data.length.toString(8).padStart(11, '0') + '\0', 124);
    header.write('00000000000\0', 136);
    header.write('        ', 148);
    header.write('0', 156);
    header.write('ustar\0' + '00', 257);
    let sum = 0;
    for (const b of header) sum += b;
    header.write(sum.toString(8).padStart(6, '0') + '\0 ', 148);
    parts.push(header, data, Buffer.alloc((512 - (data.length % 512)) % 512));
  }
  return Buffer.concat([...parts, Buffer.alloc(1024)]);
}

// ---- files on disk, and drops of them ----

function writeTree(root, files) {
  for (const [path, content] of Object.entries(files)) {
    const file = join(root, path);
    mkdirSync(dirname(file), { recursive: true });
    if (typeof content === 'number') {
      // A file of zero bytes of that size, with no disk under it (sparse).
      writeFileSync(file, '');
      truncateSync(file, content);
    } else {
      writeFileSync(file, content);
    }
  }
}

// Files made in the page under any names at all, dropped onto it.
async function dropNamed(page, files) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([f.text], f.name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, files);
}

// A drop, and what came of it: the program's files (name, size, hash),
// the notes, whether a run started.
async function take(page, drop) {
  const before = await page.evaluate(() => window.oxl.state());
  await drop();
  const state = await waitFor(page, (s) => s.packsTaken > before.packsTaken, 'the pack to be taken');
  const started = state.runId > before.runId;
  if (started) await waitFor(page, (s) => s.running && s.waitingForKey, 'the new run\'s device menu');
  return {
    started,
    files: started ? await page.evaluate(() => window.oxl.packFiles()) : null,
    notes: await page.$$eval('#notes li', (items) => items.map((e) => e.textContent)),
    noteMarkup: await page.$$eval('#notes *', (all) => all.filter((e) => e.tagName !== 'LI').length),
  };
}

function filesAre(got, want) {
  const names = Object.keys(want).sort();
  return got !== null && got.length === names.length &&
    got.every((f, i) => f.name === names[i] && f.hash === fnv(want[names[i]]) && f.size === want[names[i]].length);
}

function someNote(notes, pattern) {
  return notes.some((n) => pattern.test(n));
}

export async function testPacks({ browser, url, webframes, pack, scratch }) {
  const sample = Object.fromEntries(kNames.map((n) => [n, readFileSync(join(pack, n))]));
  const text = (s) => Buffer.from(s);
  const page = await openPage(browser, url, { autoStart: true });
  await waitFor(page, (s) => s.running && s.waitingForKey, 'the sample pack\'s device menu');

  // ---- names in any case, one level down, nothing deeper ----
  const folder = join(scratch, 'folder');
  writeTree(folder, {
    'oxl-0893/qw-trans.mod': sample['QW-TRANS.MOD'],
    'oxl-0893/oxl1.dat': sample['OXL1.DAT'],
    'oxl-0893/oxl-0893.nfo': sample['OXL-0893.NFO'],
    'oxl-0893/Oxl-0893.Tx2': sample['OXL-0893.TX2'],
    'oxl-0893/OXL-0893.TX1': sample['OXL-0893.TX1'],
    'oxl-0893/OXL-0893.NFO.bak': text('a look-alike'),
    'oxl-0893/sub1/sub2/sub3/sub4/sub5/OXL-0893.NFO': text('nested five deep'),
    'oxl-0893/sub1/OXL-0893.TX1': text('nested two deep'),
  });
  let got = await take(page, () => dropPaths(page, [join(folder, 'oxl-0893')]));
  check(got.started && filesAre(got.files, sample),
    'a dropped folder with lower-case names gives the program its five files, none nested deeper: ' +
    JSON.stringify(got.files));

  const levels = join(scratch, 'levels');
  writeTree(levels, {
    'oxl-0893.tx2': text('at the top, lower case'),
    'a/OXL-0893.TX2': text('one down, the exact name'),
    'a/oxl-0893.nfo': text('in a, lower case'),
    'b/OXL-0893.NFO': text('in b, the exact name'),
    'a/Oxl-0893.tx1': text('in a, mixed case'),
    'b/oxl-0893.tx1': text('in b, lower case'),
  });
  got = await take(page, () => dropPaths(page, ['oxl-0893.tx2', 'b', 'a'].map((p) => join(levels, p))));
  check(got.started && filesAre(got.files, {
    'OXL-0893.TX2': text('at the top, lower case'),
    'OXL-0893.NFO': text('in b, the exact name'),
    'OXL-0893.TX1': text('in a, mixed case'),
  }), 'the top level wins over a folder, then the exact name, then the first in byte order: ' +
    JSON.stringify(got.files));

  // ---- what is not taken leaves the run as it was ----
  const runBefore = (await page.evaluate(() => window.oxl.state())).runId;
  writeTree(join(scratch, 'deep'), { 'outer/inner/OXL-0893.NFO': text('two down') });
  got = await take(page, () => dropPaths(page, [join(scratch, 'deep', 'outer')]));
  check(!got.started && someNote(got.notes, /None of the pack's files .* the show goes on/),
    'a pack two folders down is not taken and the show goes on: ' + JSON.stringify(got.notes));

  got = await take(page, () => dropNamed(page, [
    { name: '..', text: 'x' }, { name: '', text: 'x' }, { name: 'a/OXL-0893.NFO', text: 'x' },
    { name: 'x\\y', text: 'x' }, { name: 'OXL-0893.NFO', text: 'the only good name' }]));
  check(got.started && filesAre(got.files, { 'OXL-0893.NFO': text('the only good name') }) &&
    ['“..”', '“”', '“a/OXL-0893.NFO”', '“x\\y”'].every((n) => got.notes.some((t) => t.includes(`named ${n}`))),
    'files with names no folder holds are left out, each with a note: ' + JSON.stringify(got.notes));

  const hostile = '<img src=x onerror="window.pwned=1">.zip';
  got = await take(page, () => dropNamed(page, [{ name: '..', text: 'x' }, { name: hostile, text: 'not a zip' }]));
  const afterBad = await page.evaluate(() => ({ state: window.oxl.state(), pwned: window.pwned }));
  check(!got.started && got.noteMarkup === 0 && afterBad.pwned === undefined &&
    someNote(got.notes, /^Left out “<img src=x onerror="window.pwned=1">.zip”: it is not a ZIP archive/) &&
    someNote(got.notes, /None of the pack's files/) && afterBad.state.running && afterBad.state.runId > runBefore,
    'a drop of nothing usable says why, as text, and the run goes on: ' + JSON.stringify(got.notes));

  // ---- caps: text files of 1.875 GiB and 2.5 GiB (past what one ArrayBuffer holds), a 300 MB module ----
  const big = join(scratch, 'big');
  writeTree(big, {
    'OXL-0893.NFO': 2013265920, 'OXL-0893.TX1': 2684354560, 'QW-TRANS.MOD': 300_000_000,
    'OXL1.DAT': sample['OXL1.DAT'], 'OXL-0893.TX2': sample['OXL-0893.TX2'],
  });
  const memoryBefore = { heap: (await page.metrics()).JSHeapUsedSize, renderer: await rendererMiB(browser) };
  got = await take(page, () => dropPaths(page, [big]));
  const memoryAfter = { heap: (await page.metrics()).JSHeapUsedSize, renderer: await rendererMiB(browser) };
  const sizes = Object.fromEntries((got.files || []).map((f) => [f.name, f.size]));
  check(got.started && sizes['OXL-0893.NFO'] === kTextCap && sizes['OXL-0893.TX1'] === kTextCap &&
    sizes['QW-TRANS.MOD'] === kModuleCap && sizes['OXL1.DAT'] === sample['OXL1.DAT'].length &&
    someNote(got.notes, /^OXL-0893.TX1 \(“big\/OXL-0893.TX1”\) is 2,684,354,560 bytes: the page takes the first 16 MiB/) &&
    someNote(got.notes, /^OXL-0893.NFO \(“big\/OXL-0893.NFO”\) is 2,013,265,920 bytes: the page takes the first 16 MiB of a text file, so the viewer shows it cut there/) &&
    someNote(got.notes, /^QW-TRANS.MOD \(“big\/QW-TRANS.MOD”\) is 300,000,000 bytes, more than the music player's memory \(1 MiB\): the program refuses it as out of memory and tries OXL1.DAT/),
    'huge text files are cut at 16 MiB and a huge module at the budget + 1 byte, each with a note: ' +
    JSON.stringify({ sizes, notes: got.notes }));
  console.log(`text files of 1.875 and 2.5 GiB and a 300 MB module dropped: the page's renderer ` +
    `${memoryBefore.renderer.toFixed(0)} -> ${memoryAfter.renderer.toFixed(0)} MiB, JS heap ` +
    `${(memoryBefore.heap / (1 << 20)).toFixed(1)} -> ${(memoryAfter.heap / (1 << 20)).toFixed(1)} MiB`);
  // The run on the cut files against the headless machine's on the whole ones.
  const expected = reference(webframes, 'memory-note.keys', big);
  let load = null;
  const figures = await play(page, 'memory-note.keys', expected, {
    async onStop(name) {
      if (name === 'file-menu') await page.evaluate(() => window.oxl.work());
      if (name === 'nfo-long-line') load = await page.evaluate(() => window.oxl.work());
    },
  });
  check(figures.end.result.exitCode === 0 && figures.end.audio && figures.end.audio.nonSilentBlocks > 5,
    'the module refused as out of memory, OXL1.DAT plays: ' + JSON.stringify(figures.end.audio));
  if (load) {
    console.log(`opening the NFO cut at 16 MiB (one line of zero bytes): the program's longest step ` +
      `${load.longest.toFixed(1)} ms (${load.count} steps)`);
  }

  // ---- ZIP archives ----
  const zips = join(scratch, 'zips');
  mkdirSync(zips, { recursive: true });
  const zipFile = (name, members, options) => {
    const path = join(zips, name);
    writeFileSync(path, makeZip(members, options));
    return path;
  };
  const packZip = zipFile('oxl-0893.zip', [
    { name: 'oxl-0893/', data: '', method: 0 },
    { name: 'oxl-0893/qw-trans.mod', data: sample['QW-TRANS.MOD'], method: 0 },
    { name: './oxl-0893/oxl1.dat', data: sample['OXL1.DAT'] }, // a leading ./ is no folder
    { name: 'oxl-0893/oxl-0893.nfo', data: sample['OXL-0893.NFO'] },
    { name: 'oxl-0893/OXL-0893.TX1', data: sample['OXL-0893.TX1'] },
    { name: 'oxl-0893/oxl-0893.tx2', data: sample['OXL-0893.TX2'] },
    { name: 'oxl-0893/old/OXL-0893.NFO', data: 'an old copy, nested' },
    { name: 'OXL-0893.DIZ', data: 'not the pack\'s' },
  ]);
  const picker = await page.$('#pick');
  got = await take(page, () => picker.uploadFile(packZip));
  check(got.started && filesAre(got.files, sample) && got.notes.length === 0,
    'a ZIP chosen with the picker, its pack in one folder, stored and deflated, gives the program its five files: ' +
    JSON.stringify({ files: got.files, notes: got.notes }));

  const zeros = (n) => Buffer.alloc(n);
  const bomb = zipFile('bomb.zip', [
    { name: 'QW-TRANS.MOD', data: zeros(64 << 20) },
    { name: 'OXL-0893.NFO', data: zeros(64 << 20) },
    { name: 'OXL-0893.TX1', data: zeros(1 << 20), size: 1000 },
  ]);
  const inflationBefore = (await page.evaluate(() => window.oxl.state())).inflation;
  got = await take(page, () => dropPaths(page, [bomb]));
  const inflationAfter = (await page.evaluate(() => window.oxl.state())).inflation;
  const fed = inflationAfter.fed - inflationBefore.fed;
  const kept = inflationAfter.kept - inflationBefore.kept;
  const bombSizes = Object.fromEntries((got.files || []).map((f) => [f.name, f.size]));
  check(got.started && bombSizes['QW-TRANS.MOD'] === kModuleCap && bombSizes['OXL-0893.NFO'] === kTextCap &&
    !('OXL-0893.TX1' in bombSizes) && someNote(got.notes, /^Left out OXL-0893.TX1 .*holds more than it says/) &&
    someNote(got.notes, /^QW-TRANS.MOD .*out of memory/) && someNote(got.notes, /^OXL-0893.NFO .*cut there/),
    'members of 64 MiB are inflated up to the caps, and one bigger than it says is refused: ' +
    JSON.stringify({ bombSizes, notes: got.notes }));
  const limits = kModuleCap + kTextCap + 1001;
  console.log(`three deflated members of 1 MiB and 64 MiB: ${kept} bytes kept, ${fed} fed (so at most ` +
    `${fed * kDeflateRatio} inflated) for limits of ${limits}`);
  check(kept === limits && fed * kDeflateRatio <= limits + 3 * kInflateSlack,
    `nothing is inflated far past a cap: ${kept} bytes kept of at most ${fed * kDeflateRatio} inflated ` +
    `(${fed} fed) for limits of ${limits}`);

  const refused = zipFile('refused.zip', [
    { name: 'OXL-0893.NFO', data: 'sealed', flags: 1 },
    { name: 'OXL-0893.TX1', data: 'bzip2, say', method: 12 },
    { name: 'OXL-0893.TX2', data: 'damaged', crc: 12345 },
    { name: 'OXL1.DAT', data: sample['OXL1.DAT'], zip64: true },
    { name: 'QW-TRANS.MOD', data: sample['QW-TRANS.MOD'] },
  ]);
  got = await take(page, () => dropPaths(page, [refused]));
  check(got.started && filesAre(got.files, { 'QW-TRANS.MOD': sample['QW-TRANS.MOD'] }) &&
    someNote(got.notes, /^Left out OXL-0893.NFO .*encrypted/) &&
    someNote(got.notes, /^Left out OXL-0893.TX1 .*method 12/) &&
    someNote(got.notes, /^Left out OXL-0893.TX2 .*check sum/) &&
    someNote(got.notes, /^Left out OXL1.DAT .*ZIP64/),
    'members the page cannot read are refused, each with its reason: ' + JSON.stringify(got.notes));

  for (const [what, path, pattern] of [
    ['a ZIP64 archive', zipFile('zip64.zip', [{ name: 'OXL-0893.NFO', data: 'x' }], { zip64: true }),
      /zip64.zip”: it is a ZIP64 archive/],
    ['members outside the archive or two folders down', zipFile('outside.zip', [
      { name: '../OXL-0893.NFO', data: 'x' }, { name: '/OXL-0893.TX1', data: 'x' },
      { name: 'a/b/OXL-0893.TX2', data: 'x' }]),
    /outside.zip: \/OXL-0893.TX1”: its path is not one inside the archive/],
  ]) {
    got = await take(page, () => dropPaths(page, [path]));
    check(!got.started && someNote(got.notes, pattern) && someNote(got.notes, /None of the pack's files/),
      `${what}: nothing taken, and the page says why: ` + JSON.stringify(got.notes));
  }

  // ---- archives of the kinds the program reads and the page does not ----
  const packTar = makeTar(kNames.map((n) => ({ name: 'oxl-0893/' + n, data: sample[n] })));
  const magic = (...bytes) => Buffer.concat([Buffer.from(bytes), Buffer.alloc(600)]);
  const kinds = join(scratch, 'kinds');
  mkdirSync(kinds, { recursive: true });
  for (const [name, bytes, kind] of [
    ['oxl-0893.tar.gz', gzipSync(packTar), 'tar.gz'],
    ['oxl-0893.tgz', gzipSync(packTar), 'tar.gz'],
    ['oxl-0893.zip', gzipSync(packTar), 'tar.gz'], // named for a ZIP, and none
    ['oxl-0893.nfo.gz', gzipSync(sample['OXL-0893.NFO']), 'gzip'],
    ['oxl-0893.tar', packTar, 'tar'],
    ['oxl-0893.7z', magic(0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0, 4), '7z'],
    ['oxl-0893.rar', magic(0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0), 'RAR'],
    ['oxl-0893.tar.xz', magic(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00), 'tar.xz'],
    ['oxl-0893.tar.bz2', magic(0x42, 0x5a, 0x68, 0x39), 'tar.bz2'],
    ['oxl-0893.lzh', magic(0x1f, 0x00, 0x2d, 0x6c, 0x68, 0x35, 0x2d), 'LHA'],
  ]) {
    const path = join(kinds, name);
    writeFileSync(path, bytes);
    got = await take(page, () => dropPaths(page, [path]));
    const said = `Left out “${name}”: this page reads ZIP archives; this one is ${kind}.`;
    check(!got.started && got.notes.includes(said) && !someNote(got.notes, /None of the pack's files/) &&
      someNote(got.notes, /^No pack was taken: the show goes on as it was\.$/),
    `${name}: the page says what it is, and that it reads ZIPs: ` + JSON.stringify(got.notes));
  }

  // ---- two files for one name: the note says which was taken ----
  got = await take(page, () => dropNamed(page, [
    { name: 'oxl-0893.nfo', text: 'lower case' }, { name: 'Oxl-0893.Nfo', text: 'mixed case' },
    { name: 'OXL-0893.TX1', text: 'one alone' }]));
  check(got.started && filesAre(got.files, { 'OXL-0893.NFO': text('mixed case'), 'OXL-0893.TX1': text('one alone') }) &&
    got.notes.includes('2 files are OXL-0893.NFO in any case: took “Oxl-0893.Nfo”, left out “oxl-0893.nfo”.') &&
    !someNote(got.notes, /OXL-0893.TX1 in any case/),
  'of two files for one name the note says which was taken: ' + JSON.stringify(got.notes));

  // ---- a 16 MiB member inflated off the page's thread ----
  // Zero bytes: deflated as far as deflate goes (1,032 to 1), so one piece
  // of input inflates to megabytes (inflated on the page's thread, 75 ms to
  // 258 ms in one task).
  const sixteen = Buffer.alloc(kTextCap);
  const bigZip = zipFile('sixteen.zip', [
    ...kNames.filter((n) => n !== 'OXL-0893.NFO').map((n) => ({ name: n, data: sample[n] })),
    { name: 'OXL-0893.NFO', data: sixteen },
  ]);
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) =>
      ({ start: e.startTime, duration: e.duration })))).observe({ type: 'longtask' });
  });
  got = await take(page, () => dropPaths(page, [bigZip]));
  const { tasks, reading } = await page.evaluate(() => ({ tasks: window.longTasks, reading: window.oxl.state().reading }));
  const during = tasks.filter((t) => t.start < reading.ended && t.start + t.duration > reading.started);
  const longest = during.reduce((most, t) => Math.max(most, t.duration), 0);
  const nfo = (got.files || []).find((f) => f.name === 'OXL-0893.NFO');
  console.log(`a ZIP whose NFO inflates to 16 MiB, read in ${(reading.ended - reading.started).toFixed(0)} ms: ` +
    (during.length ? `the page's thread stalled ${longest.toFixed(0)} ms at the longest` :
      'no task of the page\'s thread over 50 ms'));
  check(got.started && nfo && nfo.size === kTextCap && nfo.hash === fnv(sixteen) && during.length === 0,
    'reading a 16 MiB member stalls the page\'s thread 50 ms at the most: ' + JSON.stringify({ nfo, during }));
  await page.close();
}
