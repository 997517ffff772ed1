//# allFunctionsCalledOnLoad
// (Compiled whole as it streams in, off the page's thread: web/compile-hint.js.)
// What the page takes of a pack dropped or chosen: the program opens five
// names only, so only those are looked for, in any case, at the top level or
// one folder down (a pack's folder, or the one folder a ZIP holds), and only
// what the program can use of them is read. A ZIP is read in place: its
// directory from the file's tail, then the chosen members alone, inflated by
// the browser's own DecompressionStream off the page's thread
// (web/inflate-worker.js). Archives of other kinds are named for what they
// are, and left out. window.oxlPack.choose() finds the
// files, read() takes their bytes; every file left out, refused or cut gets a
// note in plain words, which the page shows as text.
'use strict';

(() => {
  // The names the program opens, as its file system must hold them.
  const kPackNames = ['QW-TRANS.MOD', 'OXL1.DAT', 'OXL-0893.NFO', 'OXL-0893.TX2', 'OXL-0893.TX1'];
  const kModules = new Set(['QW-TRANS.MOD', 'OXL1.DAT']);

  // How much of a file the page takes, the one place these are set.
  const kCaps = {
    // music/module_player.cpp, kDefaultMemoryBudget (1 MiB): the player
    // refuses a module bigger than its budget as out of memory (and the
    // program then tries OXL1.DAT). One byte over the budget is all it needs
    // to see that, as natively, without the page holding the rest.
    moduleBytes: (1 << 20) + 1,
    // machine/pack/pack_archive.h, kMemberReadCap (16 MiB): natively no
    // member of an archive gives more (the viewer keeps 100 lines of 80
    // columns, browser/viewer.h kLineSlots and kLineSlotBytes). The page
    // takes as much of any text file, says it was cut, and so bounds what it
    // holds and what screen/console_files.cpp's ReadLine skips of a line.
    textBytes: 16 << 20,
  };
  // A ZIP's directory is read whole; a pack's is a few hundred bytes.
  const kMaxZipDirectoryBytes = 8 << 20;
  // The end record and the longest comment it may carry.
  const kZipTailBytes = 22 + 0xffff;

  const encoder = new TextEncoder();
  const decoder = new TextDecoder('utf-8');
  const kPackNameBytes = kPackNames.map((name) => encoder.encode(name));

  // ---- names ----

  // A name as a note shows it: quoted, controls and direction marks written
  // out, a very long one shortened.
  function shown(name) {
    let text = String(name).replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu,
      (c) => '\\u' + c.codePointAt(0).toString(16).padStart(4, '0'));
    if (text.length > 80) text = text.slice(0, 60) + '…' + text.slice(-19);
    return '“' + text + '”';
  }

  // A file's size to the byte; a cap, a whole number of MiB.
  function sizeText(bytes) {
    return bytes.toLocaleString('en') + ' bytes';
  }
  function mib(bytes) {
    return bytes / (1 << 20) + ' MiB';
  }

  // Which of the pack's names these bytes are under ASCII case folding
  // (DOS names have no case), and whether exactly; null for none.
  function packNameOf(bytes) {
    for (let i = 0; i < kPackNames.length; ++i) {
      const want = kPackNameBytes[i];
      if (bytes.length !== want.length) continue;
      let exact = true;
      let same = true;
      for (let k = 0; k < bytes.length && same; ++k) {
        const b = bytes[k];
        exact = exact && b === want[k];
        same = (b >= 0x61 && b <= 0x7a ? b - 0x20 : b) === want[k];
      }
      if (same) return { name: kPackNames[i], exact };
    }
    return null;
  }

  // A name a file in a folder can have: not empty, not . or .., no slash.
  function plainName(name) {
    return name !== '' && name !== '.' && name !== '..' && !/[/\\\u0000]/.test(name);
  }

  function compareBytes(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return a[i] - b[i];
    return a.length - b.length;
  }

  // A candidate: one file of what was dropped that has one of the pack's
  // names. depth 0 is the top level, 1 one folder down; pathBytes orders
  // candidates of the same rank; read(cap) gives at most cap bytes of it.
  function candidate(match, depth, pathBytes, label, size, read) {
    return { name: match.name, exact: match.exact, depth, pathBytes, label, size, read };
  }

  // The top level first, then one folder down; the exact name first; then
  // the first in byte order.
  function better(a, b) {
    if (a.depth !== b.depth) return a.depth < b.depth;
    if (a.exact !== b.exact) return a.exact;
    return compareBytes(a.pathBytes, b.pathBytes) < 0;
  }

  // ---- plain files ----

  async function readBlob(blob, cap) {
    const take = Math.min(blob.size, cap);
    return { bytes: new Uint8Array(await blob.slice(0, take).arrayBuffer()), whole: take === blob.size };
  }
  // Bytes the page already holds, copied: each run's file system owns what
  // it is given.
  function readBytes(bytes, cap) {
    const take = Math.min(bytes.length, cap);
    return Promise.resolve({ bytes: bytes.slice(0, take), whole: take === bytes.length });
  }

  // `file` has a name and a size; read(cap) gives its first bytes.
  function fileCandidate(file, folder, notes, read = (cap) => readBlob(file, cap)) {
    if (!plainName(file.name)) {
      notes.push(`Left out a file named ${shown(file.name)}: no file in a folder can have that name.`);
      return null;
    }
    const match = packNameOf(encoder.encode(file.name));
    if (!match) return null;
    const path = folder === null ? file.name : folder + '/' + file.name;
    return candidate(match, folder === null ? 0 : 1, encoder.encode(path), path, file.size, read);
  }

  // ---- ZIP archives ----

  function refusal(text) {
    const error = new Error(text);
    error.refusal = true;
    return error;
  }

  async function bytesAt(blob, from, length) {
    if (from < 0 || from + length > blob.size) throw refusal('is damaged: it ends early');
    return new DataView(await blob.slice(from, from + length).arrayBuffer());
  }

  // Bytes handed to the inflater and bytes kept of what it gave, so far in
  // this page, for the page's test: deflate gives at most 1,032 bytes for
  // one, so what was fed bounds what was inflated.
  const inflation = { fed: 0, kept: 0 };

  // Members are copied or inflated, and checked, off the page's thread
  // (web/inflate-worker.js), one worker for the page's life.
  let worker = null;
  let jobs = 0;
  const waiting = new Map();
  function offThread(data, method, room) {
    if (!worker) {
      worker = new Worker('inflate-worker.js');
      worker.onmessage = ({ data: answer }) => {
        const job = waiting.get(answer.id);
        waiting.delete(answer.id);
        inflation.fed += answer.fed;
        inflation.kept += answer.kept;
        if (answer.refusal) job.fail(refusal(answer.refusal));
        else if (answer.error) job.fail(new Error(answer.error));
        else job.done({ bytes: new Uint8Array(answer.bytes), got: answer.got, crc: answer.crc });
      };
      worker.onerror = (event) => {
        event.preventDefault();
        for (const job of waiting.values()) job.fail(new Error('the reader stopped: ' + (event.message || 'an error')));
        waiting.clear();
        worker = null;
      };
    }
    const id = ++jobs;
    return new Promise((done, fail) => {
      waiting.set(id, { done, fail });
      worker.postMessage({ id, data, method, room });
    });
  }

  // One member: its local header, then its data stored or inflated, at most
  // `cap` bytes; a member read whole is checked against its size and CRC.
  async function readMember(zip, m, cap) {
    if (m.flags & 0x41) throw refusal('is encrypted, which the page does not read');
    if (m.method !== 0 && m.method !== 8) {
      throw refusal(`is packed with method ${m.method}; the page reads stored and deflated members only`);
    }
    if (m.zip64) throw refusal('has ZIP64 sizes, which the page does not read');
    if (m.method === 8 && typeof DecompressionStream !== 'function') {
      throw refusal('is deflated, and this browser cannot inflate (no DecompressionStream)');
    }
    const local = await bytesAt(zip.file, m.offset, 30);
    if (local.getUint32(0, true) !== 0x04034b50) throw refusal('is damaged: its header is missing');
    if (local.getUint16(6, true) & 0x41) throw refusal('is encrypted, which the page does not read');
    const start = m.offset + 30 + local.getUint16(26, true) + local.getUint16(28, true);
    if (start + m.packedSize > zip.directoryStart) throw refusal('is damaged: its data runs past the archive');
    const data = zip.file.slice(start, start + m.packedSize);
    if (m.method === 0 && m.packedSize !== m.size) throw refusal('is damaged: its sizes disagree');
    // One byte more than a deflated member says it holds shows a size that lies.
    const read = await offThread(data, m.method, Math.min(cap, m.method === 0 ? m.size : m.size + 1));
    if (read.got > m.size) throw refusal('is damaged: it holds more than it says');
    const whole = read.got === m.size;
    if (!whole && read.got < cap) throw refusal('is damaged: it holds less than it says');
    if (whole && read.crc !== m.crc) throw refusal('is damaged: its check sum is wrong');
    return { bytes: read.bytes.subarray(0, read.got), whole };
  }

  // The archive's directory: every member's name, sizes and place.
  async function openZip(file) {
    const tailStart = Math.max(0, file.size - kZipTailBytes);
    const tail = new DataView(await file.slice(tailStart).arrayBuffer());
    let end = -1;
    for (let i = tail.byteLength - 22; i >= 0; --i) {
      if (tail.getUint32(i, true) === 0x06054b50 && i + 22 + tail.getUint16(i + 20, true) <= tail.byteLength) {
        end = i;
        break;
      }
    }
    if (end < 0) throw refusal('is not a ZIP archive (or a damaged one)');
    const disk = tail.getUint16(end + 4, true);
    const directoryDisk = tail.getUint16(end + 6, true);
    const count = tail.getUint16(end + 8, true);
    const total = tail.getUint16(end + 10, true);
    const directorySize = tail.getUint32(end + 12, true);
    const directoryOffset = tail.getUint32(end + 16, true);
    const zip64Locator = end >= 20 && tail.getUint32(end - 20, true) === 0x07064b50;
    if (zip64Locator || count === 0xffff || total === 0xffff || directorySize === 0xffffffff ||
        directoryOffset === 0xffffffff) {
      throw refusal('is a ZIP64 archive; the page reads plain ZIP archives only');
    }
    if (disk !== 0 || directoryDisk !== 0 || count !== total) {
      throw refusal('is split over several disks, which the page does not read');
    }
    const endAt = tailStart + end;
    // Bytes before the archive proper (a self-extracting program) move
    // every offset by as much.
    const shift = endAt - directorySize - directoryOffset;
    if (shift < 0) throw refusal('is damaged: its directory does not fit');
    if (directorySize > kMaxZipDirectoryBytes) {
      throw refusal(`has a directory of ${sizeText(directorySize)}, more than the page reads (${mib(kMaxZipDirectoryBytes)})`);
    }
    const directoryStart = shift + directoryOffset;
    const dir = new DataView(await file.slice(directoryStart, endAt).arrayBuffer());
    const members = [];
    for (let at = 0, n = 0; n < total; ++n) {
      if (at + 46 > dir.byteLength || dir.getUint32(at, true) !== 0x02014b50) {
        throw refusal('is damaged: its directory is cut short');
      }
      const nameLength = dir.getUint16(at + 28, true);
      const next = at + 46 + nameLength + dir.getUint16(at + 30, true) + dir.getUint16(at + 32, true);
      if (next > dir.byteLength) throw refusal('is damaged: its directory is cut short');
      const packedSize = dir.getUint32(at + 20, true);
      const size = dir.getUint32(at + 24, true);
      const offset = dir.getUint32(at + 42, true);
      members.push({
        flags: dir.getUint16(at + 8, true),
        method: dir.getUint16(at + 10, true),
        crc: dir.getUint32(at + 16, true),
        packedSize, size,
        offset: offset + shift,
        zip64: packedSize === 0xffffffff || size === 0xffffffff || offset === 0xffffffff,
        nameBytes: new Uint8Array(dir.buffer, dir.byteOffset + at + 46, nameLength),
      });
      at = next;
    }
    return { file, members, directoryStart };
  }

  // The members of a ZIP that have one of the pack's names, at its top level
  // or one folder down, as the native build takes them from an archive
  // (machine/pack/pack_names.h ChooseMember): a leading ./ is dropped and
  // folders are split at /; a path with an empty, . or .. part left is no
  // place a pack lies.
  function zipCandidates(zip, notes, into) {
    for (const m of zip.members) {
      let path = m.nameBytes;
      while (path.length > 2 && path[0] === 0x2e && path[1] === 0x2f) path = path.subarray(2);
      const parts = [];
      let from = 0;
      for (let i = 0; i <= path.length; ++i) {
        if (i === path.length || path[i] === 0x2f) {
          parts.push(path.subarray(from, i));
          from = i + 1;
        }
      }
      const last = parts[parts.length - 1];
      if (last.length === 0) continue; // a folder
      const match = packNameOf(last);
      if (!match) continue;
      const label = zip.file.name + ': ' + decoder.decode(m.nameBytes);
      const odd = parts.some((p) => p.length === 0 || (p.length <= 2 && p.every((b) => b === 0x2e)));
      if (odd) {
        notes.push(`Left out ${shown(label)}: its path is not one inside the archive.`);
        continue;
      }
      if (parts.length > 2) continue; // nested deeper: never taken
      into.push(candidate(match, parts.length - 1, path, label, m.size,
        (cap) => readMember(zip, m, cap)));
    }
  }

  // ---- what was dropped or chosen ----

  function entryFile(entry) {
    return new Promise((resolve, reject) => entry.file(resolve, reject));
  }

  // A folder's entries, all of them (the browser hands them out in batches).
  async function folderEntries(entry) {
    const reader = entry.createReader();
    const all = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) return all;
      all.push(...batch);
    }
  }

  function isZipName(name) {
    return /\.zip$/i.test(name);
  }

  // ---- archives of other kinds ----

  const startsWith = (bytes, at, magic) => magic.every((b, i) => bytes[at + i] === b);
  const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
  const isTar = (bytes) => startsWith(bytes, 257, ascii('ustar'));
  // The kinds the program reads through libarchive besides ZIP, by the
  // bytes they start with; compressed ones are a tar's when the name says so.
  const kCompressed = [
    { magic: [0x42, 0x5a, 0x68], kind: 'bzip2', tar: 'tar.bz2', names: /\.(tar\.bz2|tbz2?|tb2)$/i },
    { magic: [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00], kind: 'xz', tar: 'tar.xz', names: /\.(tar\.xz|txz)$/i },
    { magic: [0x28, 0xb5, 0x2f, 0xfd], kind: 'zstd', tar: 'tar.zst', names: /\.(tar\.zst|tzst)$/i },
    { magic: ascii('LZIP'), kind: 'lzip', tar: 'tar.lz', names: /\.(tar\.lz|tlz)$/i },
    { magic: [0x04, 0x22, 0x4d, 0x18], kind: 'lz4', tar: 'tar.lz4', names: /\.tar\.lz4$/i },
    { magic: [0x1f, 0x9d], kind: 'compress (.Z)', tar: 'tar.Z', names: /\.(tar\.Z|taz)$/i },
  ];
  const kArchives = [
    { magic: [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c], kind: '7z' },
    { magic: ascii('Rar!\x1a\x07'), kind: 'RAR' },
    { magic: ascii('MSCF'), kind: 'CAB' },
    { magic: ascii('xar!'), kind: 'XAR' },
    { magic: ascii('!<arch>\n'), kind: 'ar' },
    { magic: ascii('070707'), kind: 'cpio' },
    { magic: ascii('070701'), kind: 'cpio' },
    { magic: ascii('070702'), kind: 'cpio' },
    { magic: [0xc7, 0x71], kind: 'cpio' },
    { magic: [0x60, 0xea], kind: 'ARJ' },
  ];

  // What kind of archive a file is, by its first bytes: 'zip', another
  // kind's name ('tar.gz', '7z', ...), or null for none the program reads.
  async function archiveKind(file) {
    const head = new Uint8Array(await file.slice(0, 512).arrayBuffer());
    if (startsWith(head, 0, [0x50, 0x4b]) && [3, 5, 7].includes(head[2]) && head[3] === head[2] + 1) return 'zip';
    if (startsWith(head, 0, [0x1f, 0x8b])) return (await gzipHoldsTar(file)) ? 'tar.gz' : 'gzip';
    for (const c of kCompressed) if (startsWith(head, 0, c.magic)) return c.names.test(file.name) ? c.tar : c.kind;
    for (const a of kArchives) if (startsWith(head, 0, a.magic)) return a.kind;
    if (head.length > 4 && head[2] === 0x2d && head[3] === 0x6c && head[6] === 0x2d) return 'LHA';
    if (isTar(head)) return 'tar';
    if (file.size > 0x8006) {
      const volume = new Uint8Array(await file.slice(0x8001, 0x8006).arrayBuffer());
      if (startsWith(volume, 0, ascii('CD001'))) return 'ISO 9660';
    }
    return null;
  }

  // Whether a gzip file's first bytes, inflated, are a tar's header.
  async function gzipHoldsTar(file) {
    if (typeof DecompressionStream !== 'function') return /\.(tar\.gz|tgz)$/i.test(file.name);
    const reader = file.slice(0, 64 << 10).stream().pipeThrough(new DecompressionStream('gzip')).getReader();
    const head = new Uint8Array(512);
    let got = 0;
    try {
      while (got < head.length) {
        const { done, value } = await reader.read();
        if (done) break;
        const take = value.subarray(0, head.length - got);
        head.set(take, got);
        got += take.length;
      }
    } catch {
      // the slice ends inside the stream, or it is damaged: what came counts
    } finally {
      reader.cancel().catch(() => {});
    }
    return got >= 262 && isTar(head);
  }

  // Of the pack's names matched by more than one file: which was taken.
  function doublesNotes(found, chosen) {
    const notes = [];
    for (const name of kPackNames) {
      const all = found.filter((c) => c.name === name);
      if (all.length < 2) continue;
      const taken = chosen.get(name);
      const others = all.filter((c) => c !== taken).map((c) => shown(c.label));
      notes.push(`${all.length} files are ${name} in any case: took ${shown(taken.label)}, left out ` +
        `${others.slice(0, 3).join(', ')}${others.length > 3 ? ` and ${others.length - 3} more` : ''}.`);
    }
    return notes;
  }

  // From a drop's entries (files and folders, as webkitGetAsEntry gives
  // them), plain files (a file chooser, or a drop without entries) or files
  // the page fetched, their bytes in memory ([{name, bytes}], the sample
  // pack), each as a file at the top level: for
  // each of the pack's names the file taken, notes of what was left out,
  // and whether an archive the page cannot read was (`unread`). Of the
  // files only the names are looked at, but for the first bytes of those at
  // the top level (what kind of archive each is) and a ZIP's directory.
  async function choose({ entries = [], files = [], fetched = [] }) {
    const notes = [];
    const found = [];
    // The pack's names read from memory; anything else goes the way of a
    // file the user gave.
    files = [...files];
    for (const { name, bytes } of fetched) {
      if (plainName(name) && packNameOf(encoder.encode(name))) {
        found.push(fileCandidate({ name, size: bytes.length }, null, notes, (cap) => readBytes(bytes, cap)));
      } else {
        files.push(new File([bytes], name));
      }
    }
    const zips = [];
    let unread = false;
    // A file at the top level: one of the pack's, or an archive (its first
    // bytes read to tell which kind), or nothing the page takes.
    const top = (file) => {
      if (!plainName(file.name) || packNameOf(encoder.encode(file.name))) {
        const c = fileCandidate(file, null, notes);
        if (c) found.push(c);
        return null;
      }
      return archiveKind(file).then((kind) => {
        if (kind === 'zip' || (kind === null && isZipName(file.name))) {
          zips.push(file);
        } else if (kind !== null) {
          unread = true;
          return `Left out ${shown(file.name)}: this page reads ZIP archives; this one is ${kind}.`;
        }
        return null;
      }, (error) => `Left out ${shown(file.name)}: it could not be read (${error.name || error}).`);
    };
    // The archives' notes in the order the files came.
    const kinds = files.map(top);
    for (const entry of entries) {
      try {
        if (entry.isFile) {
          kinds.push(top(await entryFile(entry)));
        } else if (entry.isDirectory) {
          for (const inner of await folderEntries(entry)) {
            if (!inner.isFile || !packNameOf(encoder.encode(inner.name))) continue;
            const c = fileCandidate(await entryFile(inner), entry.name, notes);
            if (c) found.push(c);
          }
        }
      } catch (error) {
        notes.push(`Left out ${shown(entry.fullPath || entry.name)}: the browser could not list it (${error.name || error}).`);
      }
    }
    for (const note of await Promise.all(kinds)) if (note) notes.push(note);
    zips.sort((a, b) => compareBytes(encoder.encode(a.name), encoder.encode(b.name)));
    for (const file of zips) {
      try {
        zipCandidates(await openZip(file), notes, found);
      } catch (error) {
        notes.push(error.refusal ? `Left out ${shown(file.name)}: it ${error.message}.`
          : `Left out ${shown(file.name)}: it could not be read (${error.name || error}).`);
      }
    }
    const chosen = new Map();
    for (const c of found) {
      const held = chosen.get(c.name);
      if (!held || better(c, held)) chosen.set(c.name, c);
    }
    return { chosen, notes: [...notes, ...doublesNotes(found, chosen)], unread };
  }

  // The chosen files' bytes, each capped, in the order the program opens
  // them; notes for what was refused or cut. Reads again at every call, so a
  // run started again reads what it read before.
  async function read(choice) {
    const files = [];
    const notes = [];
    // All read at once (the reads wait on the disk and the worker, not on
    // each other), the notes then in the program's order.
    const names = kPackNames.filter((name) => choice.chosen.has(name));
    const reads = await Promise.all(names.map((name) => {
      const c = choice.chosen.get(name);
      return c.read(kModules.has(name) ? kCaps.moduleBytes : kCaps.textBytes).then((got) => ({ got }), (error) => ({ error }));
    }));
    for (const [i, name] of names.entries()) {
      const c = choice.chosen.get(name);
      const from = c.label === name ? name : `${name} (${shown(c.label)})`;
      const isModule = kModules.has(name);
      const { got, error } = reads[i];
      if (error) {
        notes.push(error.refusal ? `Left out ${from}: it ${error.message}.`
          : `Left out ${from}: it could not be read (${error.name || error}).`);
        continue;
      }
      files.push({ name, bytes: got.bytes });
      if (got.whole) continue;
      if (isModule) {
        notes.push(`${from} is ${sizeText(c.size)}, more than the music player's memory ` +
          `(${mib(kCaps.moduleBytes - 1)}): the program refuses it as out of memory` +
          (name === 'QW-TRANS.MOD' ? ' and tries OXL1.DAT instead.' : '.'));
      } else {
        notes.push(`${from} is ${sizeText(c.size)}: the page takes the first ` +
          `${mib(kCaps.textBytes)} of a text file, so the viewer shows it cut there.`);
      }
    }
    return { files, notes };
  }

  window.oxlPack = { kPackNames, kCaps, choose, read, inflation };
})();
