// What the page takes of a pack dropped or chosen: the program opens five
// names only, so only those are looked for, in any case, at the top level or
// one folder down (a pack's folder, or the one folder a ZIP holds), and only
// what the program can use of them is read. A ZIP is read in place: its
// directory from the file's tail, then the chosen members alone, inflated by
// the browser's own DecompressionStream. window.oxlPack.choose() finds the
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

  function fileCandidate(file, folder, notes) {
    if (!plainName(file.name)) {
      notes.push(`Left out a file named ${shown(file.name)}: no file in a folder can have that name.`);
      return null;
    }
    const match = packNameOf(encoder.encode(file.name));
    if (!match) return null;
    const path = folder === null ? file.name : folder + '/' + file.name;
    return candidate(match, folder === null ? 0 : 1, encoder.encode(path), path, file.size,
      (cap) => readBlob(file, cap));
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

  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crcUpdate(crc, bytes) {
    let c = ~crc;
    for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
  }

  // Bytes handed to the inflater and bytes kept of what it gave, so far in
  // this page, for the page's test: deflate gives at most 1,032 bytes for
  // one, so what was fed bounds what was inflated.
  const inflation = { fed: 0, kept: 0 };

  // A task's turn: the promise jobs queued before it, the inflater's and
  // the reader's among them, have all run by then.
  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  // At most `limit` bytes of a deflate stream into `out`, without inflating
  // far past it: the input goes in pieces, each sized by the room left once
  // the reader has taken all the last one gave. Deflate gives at most 1,032
  // bytes for one, so a piece of room / 1,032 bytes cannot pass the limit;
  // the smallest piece, 64 bytes, passes it by at most 66 KB. Returns the
  // bytes inflated (at most `limit`) and their CRC.
  async function inflateRaw(blob, limit, out) {
    const stream = new DecompressionStream('deflate-raw');
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    let got = 0;
    let crc = 0;
    let stop = false;
    const feeding = (async () => {
      let fed = 0;
      for (let at = 0; at < blob.size && !stop;) {
        const block = new Uint8Array(await blob.slice(at, at + (256 << 10)).arrayBuffer());
        at += block.length;
        for (let i = 0; i < block.length && !stop;) {
          const piece = Math.max(64, Math.min(64 << 10, Math.floor((limit - got) / 1032)));
          const bytes = block.subarray(i, i + piece);
          inflation.fed += bytes.length;
          await writer.write(bytes);
          await nextTask();
          i += bytes.length;
          fed += bytes.length;
          // No compressor needs twice its output in input.
          if (fed > 2 * got + (1 << 20)) throw refusal('is damaged: its compressed data gives far too little');
        }
      }
      if (!stop) await writer.close();
    })();
    feeding.catch(() => {}); // a failure is taken in the race below
    const never = new Promise(() => {});
    try {
      while (got < limit) {
        const next = await Promise.race([reader.read(), feeding.then(() => never)]);
        if (next.done) break;
        const keep = next.value.subarray(0, limit - got);
        inflation.kept += keep.length;
        out.set(keep, got);
        crc = crcUpdate(crc, keep);
        got += keep.length;
      }
    } catch (error) {
      throw error.refusal ? error : refusal('is damaged: its compressed data does not inflate');
    } finally {
      stop = true;
      reader.cancel().catch(() => {});
      writer.abort().catch(() => {});
    }
    return { got, crc };
  }

  // A stored member's first `length` bytes into `out`, a block at a time.
  async function copyStored(blob, length, out) {
    let crc = 0;
    for (let at = 0; at < length;) {
      const block = new Uint8Array(await blob.slice(at, Math.min(length, at + (1 << 20))).arrayBuffer());
      out.set(block, at);
      crc = crcUpdate(crc, block);
      at += block.length;
    }
    return { got: length, crc };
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
    let read;
    let out;
    if (m.method === 0) {
      if (m.packedSize !== m.size) throw refusal('is damaged: its sizes disagree');
      out = new Uint8Array(Math.min(cap, m.size));
      read = await copyStored(data, out.length, out);
    } else {
      // One byte more than it says it holds shows a size that lies.
      out = new Uint8Array(Math.min(cap, m.size + 1));
      read = await inflateRaw(data, out.length, out);
      if (read.got > m.size) throw refusal('is damaged: it holds more than it says');
    }
    const whole = read.got === m.size;
    if (!whole && read.got < cap) throw refusal('is damaged: it holds less than it says');
    if (whole && read.crc !== m.crc) throw refusal('is damaged: its check sum is wrong');
    return { bytes: out.subarray(0, read.got), whole };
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

  // From a drop's entries (files and folders, as webkitGetAsEntry gives
  // them) or plain files (a file chooser, or a drop without entries): for
  // each of the pack's names the file taken, and notes of what was left out.
  // Only the names are looked at: no file is read here but a ZIP's directory.
  async function choose({ entries = [], files = [] }) {
    const notes = [];
    const found = [];
    const zips = [];
    const top = (file) => {
      if (plainName(file.name) && isZipName(file.name)) {
        zips.push(file);
        return;
      }
      const c = fileCandidate(file, null, notes);
      if (c) found.push(c);
    };
    for (const file of files) top(file);
    for (const entry of entries) {
      try {
        if (entry.isFile) {
          if (isZipName(entry.name) || packNameOf(encoder.encode(entry.name))) top(await entryFile(entry));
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
    return { chosen, notes };
  }

  // The chosen files' bytes, each capped, in the order the program opens
  // them; notes for what was refused or cut. Reads again at every call, so a
  // run started again reads what it read before.
  async function read(choice) {
    const files = [];
    const notes = [];
    for (const name of kPackNames) {
      const c = choice.chosen.get(name);
      if (!c) continue;
      const from = c.label === name ? name : `${name} (${shown(c.label)})`;
      const isModule = kModules.has(name);
      let got;
      try {
        got = await c.read(isModule ? kCaps.moduleBytes : kCaps.textBytes);
      } catch (error) {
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
