// A ZIP member's data read off the page's thread: stored, copied; deflated,
// inflated by the browser's DecompressionStream('deflate-raw'), never far
// past the room it is given; either way with its CRC-32. web/pack-files.js
// posts {id, data (a Blob), method (0 or 8), room} and gets back {id, bytes
// (an ArrayBuffer, handed over), got, crc, fed, kept}, or {id, refusal} with
// the reason the member is refused (the member "is damaged: ..."), or {id,
// error} for a failure of the browser's.
'use strict';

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

class Refusal extends Error {}

// A task's turn: the promise jobs queued before it, the inflater's and the
// reader's among them, have all run by then.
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
// bytes for one, so a piece of room / 1,032 bytes cannot pass the limit; the
// smallest piece, 64 bytes, passes it by at most 66 KB.
async function inflateRaw(blob, limit, out, counts) {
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
        counts.fed += bytes.length;
        await writer.write(bytes);
        await nextTask();
        i += bytes.length;
        fed += bytes.length;
        // No compressor needs twice its output in input.
        if (fed > 2 * got + (1 << 20)) throw new Refusal('is damaged: its compressed data gives far too little');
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
      counts.kept += keep.length;
      out.set(keep, got);
      crc = crcUpdate(crc, keep);
      got += keep.length;
    }
  } catch (error) {
    throw error instanceof Refusal ? error : new Refusal('is damaged: its compressed data does not inflate');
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

self.onmessage = async ({ data: { id, data, method, room } }) => {
  const counts = { fed: 0, kept: 0 };
  try {
    const out = new Uint8Array(room);
    const { got, crc } = method === 0 ? await copyStored(data, room, out) : await inflateRaw(data, room, out, counts);
    self.postMessage({ id, bytes: out.buffer, got, crc, ...counts }, [out.buffer]);
  } catch (error) {
    if (error instanceof Refusal) self.postMessage({ id, refusal: error.message, ...counts });
    else self.postMessage({ id, error: String(error.name || error), ...counts });
  }
};
