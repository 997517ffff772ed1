// The page's side of the web host: runs the program (oxlview.js/.wasm) on the
// pack's files, shows its picture on the canvas, hands it the page's keys and
// plays its music through Web Audio. window.oxl tells how the run goes, for
// the page's status line and its test.
'use strict';

(() => {
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d');
  const status = document.getElementById('status');
  const ending = document.getElementById('ending');

  // Music kept ahead of what is heard: the volume's latency. A page out of
  // sight gets its timers about once a second, so it keeps more.
  const kAheadSeconds = 0.08;
  const kHiddenAheadSeconds = 1.5;
  const kRingSeconds = 2;
  const kPullFrames = 1024;

  let run = null; // the run in progress (one program instance)

  function say(text) {
    status.textContent = text;
  }

  // ---- picture ----

  function fitCanvas() {
    // 720x400 shown at 4:3, as the monitor did; sharp scaling (CSS pixelated).
    const w = Math.min(window.innerWidth, Math.floor((window.innerHeight - 64) * 4 / 3));
    canvas.style.width = w + 'px';
    canvas.style.height = Math.floor(w * 3 / 4) + 'px';
  }
  window.addEventListener('resize', fitCanvas);
  fitCanvas();

  let image = null;
  let copyMillis = 0; // all pictures' copies to the canvas so far
  function present(r) {
    if (!r.module || r.ended) return;
    const ptr = r.module._oxl_web_present();
    if (!ptr) return;
    const started = performance.now();
    const width = r.module._oxl_web_width();
    if (!image || image.width !== width) {
      canvas.width = width;
      image = context2d.createImageData(width, 400);
    }
    image.data.set(r.module.HEAPU8.subarray(ptr, ptr + width * 400 * 4));
    context2d.putImageData(image, 0, 0);
    copyMillis += performance.now() - started;
  }

  function animate() {
    if (run) present(run);
    requestAnimationFrame(animate);
  }
  requestAnimationFrame(animate);

  // ---- keys ----

  document.addEventListener('keydown', (event) => {
    if (!run || !run.module || run.ended || event.metaKey) return;
    const taken = run.module.ccall('oxl_web_key', 'number', ['string', 'number', 'number'],
      [event.key, event.ctrlKey ? 1 : 0, event.altKey ? 1 : 0]);
    if (taken) {
      event.preventDefault();
      run.wake();
    }
  });

  // ---- sound ----

  function makeAudio(r, rate, channels) {
    const audio = {
      rate, channels, kind: 'none', context: null, node: null, ring: null, repeat: 1,
      written: 0, pulledBlocks: 0, nonSilentBlocks: 0, started: performance.now(),
      played: 0, underruns: 0, timer: 0, ready: false,
    };
    const Context = window.AudioContext || window.webkitAudioContext;
    // The context runs at the model's rate; where a browser takes only
    // 8,000 Hz and up, at the nearest whole multiple, each frame held for it.
    for (const repeat of [1, Math.ceil(8000 / rate)]) {
      if (!Context || audio.context || (repeat === 1 && rate < 3000)) continue;
      try {
        const ctx = new Context({ sampleRate: rate * repeat });
        if (ctx.sampleRate === rate * repeat) {
          audio.context = ctx;
          audio.repeat = repeat;
        } else {
          ctx.close();
        }
      } catch (e) {
        // this rate is not for this browser
      }
    }
    const ctx = audio.context;
    if (ctx) {
      // The way out, for the short fade of a close (no click at an abrupt end).
      audio.gain = ctx.createGain();
      audio.gain.connect(ctx.destination);
    }
    if (ctx && ctx.audioWorklet && window.AudioWorkletNode) {
      audio.kind = 'worklet';
      ctx.audioWorklet.addModule('audio-worklet.js').then(() => {
        if (audio.closed) return;
        audio.node = new AudioWorkletNode(ctx, 'oxl-ring-player', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
          processorOptions: { channels, capacityFrames: kRingSeconds * ctx.sampleRate },
        });
        audio.node.port.onmessage = (event) => {
          audio.played = event.data.played;
          audio.underruns = event.data.underruns;
        };
        audio.node.connect(audio.gain);
        audio.ready = true;
      }, () => useScriptProcessor(audio));
    } else if (ctx) {
      useScriptProcessor(audio);
    } else {
      audio.ready = true; // no Web Audio: pulled at the same pace, into nothing
      say('No sound output was available: the music plays silently.');
    }
    if (ctx && ctx.state !== 'running') say('Click the picture to start the sound.');
    audio.timer = setInterval(() => pump(r, audio), 20);
    return audio;
  }

  // Where a page cannot load an AudioWorklet (a page not served from a
  // secure origin, say): the ring and its reader on the page's thread.
  function useScriptProcessor(audio) {
    const ctx = audio.context;
    const channels = audio.channels;
    audio.kind = 'script';
    audio.ring = { data: new Float32Array(kRingSeconds * ctx.sampleRate * channels), read: 0, fill: 0 };
    audio.node = ctx.createScriptProcessor(2048, 0, channels);
    audio.node.onaudioprocess = (event) => {
      const ring = audio.ring;
      const out = event.outputBuffer;
      const lanes = [];
      for (let c = 0; c < channels; ++c) lanes.push(out.getChannelData(c));
      let missing = false;
      for (let f = 0; f < out.length; ++f) {
        if (ring.fill < channels) {
          missing = true;
          for (const lane of lanes) lane[f] = 0;
          continue;
        }
        for (let c = 0; c < channels; ++c) {
          lanes[c][f] = ring.data[ring.read];
          if (++ring.read === ring.data.length) ring.read = 0;
        }
        ring.fill -= channels;
        ++audio.played;
      }
      if (missing) ++audio.underruns;
    };
    audio.node.connect(audio.gain);
    audio.ready = true;
  }

  // Model frames heard so far.
  function heardFrames(audio) {
    if (audio.context) return audio.context.currentTime * audio.rate;
    return (performance.now() - audio.started) / 1000 * audio.rate;
  }

  // Each frame `repeat` times over.
  function held(samples, channels, repeat) {
    if (repeat === 1) return samples;
    const out = new Float32Array(samples.length * repeat);
    for (let f = 0, o = 0; f < samples.length; f += channels) {
      for (let k = 0; k < repeat; ++k) {
        for (let c = 0; c < channels; ++c) out[o++] = samples[f + c];
      }
    }
    return out;
  }

  // Keeps kAheadSeconds of music written ahead of what is heard.
  function pump(r, audio) {
    if (!audio.ready || audio.closed || r.ended) return;
    const ahead = document.hidden ? kHiddenAheadSeconds : kAheadSeconds;
    const target = heardFrames(audio) + ahead * audio.rate;
    while (audio.written < target) {
      const frames = Math.min(kPullFrames, Math.ceil(target - audio.written));
      const ptr = r.module._oxl_audio_pull(frames);
      if (!ptr) return;
      const pulled = r.module.HEAPF32.slice(ptr >> 2, (ptr >> 2) + frames * audio.channels);
      audio.written += frames;
      ++audio.pulledBlocks;
      if (pulled.some((v) => Math.abs(v) > 1e-4)) ++audio.nonSilentBlocks;
      const samples = held(pulled, audio.channels, audio.repeat);
      if (audio.kind === 'worklet') {
        audio.node.port.postMessage(samples, [samples.buffer]);
      } else if (audio.kind === 'script') {
        const ring = audio.ring;
        const n = Math.min(samples.length, ring.data.length - ring.fill);
        let at = (ring.read + ring.fill) % ring.data.length;
        for (let i = 0; i < n; ++i) {
          ring.data[at] = samples[i];
          if (++at === ring.data.length) at = 0;
        }
        ring.fill += n;
      }
    }
  }

  // Plays out what was written (the end of the closing fade among it), then
  // fades over 10 ms into silence, as the native output ends, and gives the
  // context back.
  function closeAudio(audio) {
    if (!audio || audio.closed) return;
    audio.closed = true;
    clearInterval(audio.timer);
    const ctx = audio.context;
    if (!ctx) return;
    const left = ctx.state === 'running' ? Math.max(0, (audio.written - heardFrames(audio)) / audio.rate) : 0;
    const end = ctx.currentTime + left;
    audio.gain.gain.setValueAtTime(1, end);
    audio.gain.gain.linearRampToValueAtTime(0, end + 0.01);
    setTimeout(() => {
      if (audio.node) audio.node.disconnect();
      ctx.close();
    }, (left + 0.05) * 1000);
  }

  canvas.addEventListener('click', () => {
    canvas.focus();
    const audio = run && run.audio;
    if (audio && audio.context && audio.context.state !== 'running') {
      audio.context.resume().then(() => say(''));
    }
  });

  // ---- runs ----

  // One program instance on the given files ([{name, bytes}]).
  function startRun(files) {
    if (run) abandon(run);
    const r = { files, module: null, ended: false, result: null, audio: null, sleeper: null, lastAudio: null };
    r.wake = () => {
      if (r.sleeper && r.sleeper.onKey) r.sleeper.resolve();
    };
    const host = {
      sleep(milliseconds, wakeOnKey) {
        return new Promise((resolve) => {
          if (r.abandoned) return; // an abandoned run sleeps for ever
          const sleeper = { onKey: wakeOnKey, timer: 0, resolve: null };
          sleeper.resolve = () => {
            clearTimeout(sleeper.timer);
            if (r.sleeper === sleeper) r.sleeper = null;
            resolve();
          };
          sleeper.timer = setTimeout(sleeper.resolve, Math.max(0, milliseconds));
          r.sleeper = sleeper;
        });
      },
      ended(exitCode, report, detail) {
        present(r);
        r.finalFrame = r.module._oxl_web_shown_frame();
        r.ended = true;
        r.result = { exitCode, report, detail };
        closeAudio(r.audio);
        showEnd(r);
      },
      audioOpen(rate, channels) {
        closeAudio(r.audio);
        r.audio = makeAudio(r, rate, channels);
        r.lastAudio = r.audio;
        return r.audio.context !== null;
      },
      audioClose() {
        closeAudio(r.audio);
        r.audio = null;
      },
    };
    run = r;
    ending.hidden = true;
    canvas.classList.remove('ended');
    say('');
    createOxlview({
      oxlHost: host,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    }).then((module) => {
      if (r.abandoned) return;
      r.module = module;
      module.FS.mkdir('/pack');
      for (const file of files) module.FS.writeFile('/pack/' + file.name, file.bytes);
      module.FS.chdir('/pack');
      canvas.focus();
      module.callMain([]);
    }, (error) => say('The program could not start: ' + error));
  }

  function abandon(r) {
    r.abandoned = true;
    r.ended = true;
    closeAudio(r.audio);
  }

  function showEnd(r) {
    canvas.classList.add('ended');
    const { exitCode, report, detail } = r.result;
    document.getElementById('ending-code').textContent = String(exitCode);
    const text = [report, detail].filter((line) => line !== '').join('\n');
    const pre = document.getElementById('ending-report');
    pre.textContent = text;
    pre.hidden = text === '';
    ending.hidden = false;
  }

  async function loadPack() {
    const names = await (await fetch('pack/index.json')).json();
    return Promise.all(names.map(async (name) => ({
      name, bytes: new Uint8Array(await (await fetch('pack/' + encodeURIComponent(name))).arrayBuffer()),
    })));
  }

  // ---- dropped files and folders ----

  function readEntry(entry, out) {
    if (entry.isFile) {
      return new Promise((resolve) => entry.file((f) => { out.push(f); resolve(); }, resolve));
    }
    if (!entry.isDirectory) return Promise.resolve();
    const reader = entry.createReader();
    return new Promise((resolve) => {
      const batch = () => reader.readEntries(async (entries) => {
        if (entries.length === 0) return resolve();
        await Promise.all(entries.map((e) => readEntry(e, out)));
        batch();
      }, resolve);
      batch();
    });
  }

  async function droppedFiles(dataTransfer) {
    const files = [];
    const entries = [];
    for (const item of dataTransfer.items || []) {
      const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
      if (entry) entries.push(entry);
    }
    if (entries.length) {
      await Promise.all(entries.map((e) => readEntry(e, files)));
    } else {
      files.push(...dataTransfer.files);
    }
    // The program reads plain names in its folder: a folder's files, flat.
    return Promise.all(files.map(async (f) => ({
      name: f.name, bytes: new Uint8Array(await f.arrayBuffer()),
    })));
  }

  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    const files = await droppedFiles(event.dataTransfer);
    if (files.length) startRun(files);
  });

  document.getElementById('pick').addEventListener('change', async (event) => {
    const picked = [...event.target.files];
    event.target.value = '';
    if (!picked.length) return;
    startRun(await Promise.all(picked.map(async (f) => ({
      name: f.name, bytes: new Uint8Array(await f.arrayBuffer()),
    }))));
  });

  document.getElementById('again').addEventListener('click', async () => {
    startRun(run && run.files ? run.files : await loadPack());
  });

  // ---- what the page's test reads ----

  window.oxl = {
    startRun,
    state() {
      const r = run;
      const m = r && r.module;
      const live = m && !r.ended;
      const audio = r && r.lastAudio;
      return {
        running: !!live,
        waitingForKey: live ? m._oxl_web_waiting_for_key() === 1 : false,
        changed: live ? m._oxl_web_changed() === 1 : false,
        shownFrame: live ? m._oxl_web_shown_frame() : (r && r.finalFrame) || 0,
        shownStamp: live ? m._oxl_web_shown_stamp() : 0,
        keyWaits: live ? m._oxl_web_key_waits() : 0,
        presents: live ? m._oxl_web_presents() : 0,
        rasterMillis: live ? m._oxl_web_raster_millis() : 0,
        copyMillis,
        result: r ? r.result : null,
        audio: audio ? {
          kind: audio.kind, rate: audio.rate, channels: audio.channels,
          contextRate: audio.context ? audio.context.sampleRate : 0,
          contextState: audio.context ? audio.context.state : 'none',
          pulledBlocks: audio.pulledBlocks, nonSilentBlocks: audio.nonSilentBlocks,
          written: audio.written, played: audio.played, underruns: audio.underruns,
        } : null,
      };
    },
    // The program's work between its sleeps since the last call (ms).
    work() {
      const m = run && run.module;
      if (!m || run.ended) return null;
      const w = { count: m._oxl_web_work(0), total: m._oxl_web_work(1), longest: m._oxl_web_work(2) };
      m._oxl_web_work(3);
      return w;
    },
    // Two 32-bit FNV-1a hashes of the canvas as 0xFFRRGGBB words, as hex.
    canvasHash() {
      const data = new Uint32Array(context2d.getImageData(0, 0, canvas.width, canvas.height).data.buffer);
      let a = 0x811c9dc5, b = 0x01000193;
      for (let i = 0; i < data.length; ++i) {
        const q = data[i];
        const p = ((q & 0xff00ff00) | ((q >> 16) & 0xff) | ((q & 0xff) << 16)) >>> 0;
        a = Math.imul(a ^ p, 0x01000193) >>> 0;
        b = Math.imul(b ^ p, 0x0100019d) >>> 0;
      }
      return a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
    },
  };

  if (!window.oxlNoAutoStart) {
    loadPack().then(startRun, () => say('The sample pack could not be loaded; drop a pack\'s files here.'));
  }
})();
