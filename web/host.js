//# allFunctionsCalledOnLoad
// (Compiled whole as it streams in, off the page's thread: web/compile-hint.js.)
// The page's side of the web host: runs the program (oxlview.js/.wasm) on the
// pack's files (web/pack-files.js picks them), shows its picture on the
// canvas, hands it the page's keys and the on-screen keys, and plays its
// music through Web Audio. One run at a time: a run started drops the last
// one whole (its instance, audio graph and timers), and a dropped run never
// resumes. window.oxl tells how the run goes, for the page's test.
'use strict';

(() => {
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d');
  const status = document.getElementById('status');
  const notesList = document.getElementById('notes');
  const keysHelp = document.getElementById('keys-help');
  const pad = document.getElementById('pad');
  const ending = document.getElementById('ending');
  const pageBox = document.getElementById('page');
  const side = document.getElementById('side');
  const screenText = document.getElementById('screen-text');
  const said = document.getElementById('said');

  // Music kept ahead of what is heard, against a page busy for a while. The
  // worklet's shaper applies the volume to it as it plays; where the program
  // shapes the sound (no worklet, or no shaper) it is the volume's latency. A
  // page out of sight gets its timers about once a second, so it keeps more.
  const kAheadSeconds = 0.08;
  const kHiddenAheadSeconds = 1.5;
  const kRingSeconds = 2;
  const kPullFrames = 1024;
  const kSoundNote = 'Click the picture to start the sound.';

  let run = null; // the run in progress, or the last one (one program instance)
  let generation = 0; // of the newest run: an older run's callbacks do nothing
  let lastChoice = null; // the files the last pack was read from, for "Run again"
  let packsTaken = 0; // packs dropped or chosen and dealt with, for the page's test
  let reading = null; // when the last pack read whole was read (performance.now()), for the page's test

  function say(text) {
    status.textContent = text;
  }

  // What was left out, refused or cut of the pack, one line each, as text.
  function showNotes(notes) {
    notesList.replaceChildren(...notes.map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      return item;
    }));
    notesList.hidden = notes.length === 0;
    fitCanvas();
  }

  // ---- picture ----

  // The room a box takes in the page's flow, margins included.
  function outerHeight(element) {
    const style = getComputedStyle(element);
    return element.offsetHeight + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
  }

  // The narrowest the column beside the picture may be: three on-screen
  // keys of 44 px or more and their gaps, and the page's lines in a few words
  // each.
  const kBesideMin = 210;

  function fitCanvas() {
    // 720x400 shown at 4:3, as the monitor did, as large as the layout
    // viewport lets it be (a phone's visual one grows as it zooms out):
    // either above the rest of the page, or, where that gives a larger
    // picture (a phone held sideways, a wide low window), with the rest
    // beside it. Sharp scaling (CSS pixelated).
    const { clientWidth, clientHeight } = document.documentElement;
    const padding = 16; // the page's, above and below (or left and right)
    pageBox.classList.remove('beside');
    let below = 0;
    for (const element of side.children) if (!element.hidden) below += outerHeight(element);
    const above = Math.min(clientWidth, Math.floor((clientHeight - padding - below) * 4 / 3));
    const beside = Math.min(clientWidth - padding - 8 - kBesideMin, Math.floor((clientHeight - padding) * 4 / 3));
    const w = Math.max(160, Math.max(above, beside));
    pageBox.classList.toggle('beside', beside > above);
    canvas.style.width = w + 'px';
    canvas.style.height = Math.floor(w * 3 / 4) + 'px';
  }
  window.addEventListener('resize', fitCanvas);

  let image = null;
  let copyMillis = 0; // all pictures' copies to the canvas so far
  function present(r) {
    if (!r.module || r.ended) return false;
    const ptr = r.module._oxl_web_present();
    if (!ptr) return false;
    const started = performance.now();
    const width = r.module._oxl_web_width();
    if (!image || image.width !== width) {
      canvas.width = width;
      image = context2d.createImageData(width, 400);
    }
    image.data.set(r.module.HEAPU8.subarray(ptr, ptr + width * 400 * 4));
    context2d.putImageData(image, 0, 0);
    copyMillis += performance.now() - started;
    return true;
  }

  function animate() {
    if (run) {
      const drew = present(run);
      const screen = screenOf(run);
      showKeys(screen);
      if (drew || screen !== textShownFor) showScreenText(run, screen);
    }
    requestAnimationFrame(animate);
  }

  // The screen's text for those who do not see the picture (web/screen-text.js).
  let textShownFor = null;
  function showScreenText(r, screen) {
    textShownFor = screen;
    if (!r.module || r.ended) {
      window.oxlScreenText.show(null, screenText, said);
      return;
    }
    if (screen === 'title' && !r.titleWords) r.titleWords = window.oxlScreenText.titleWords(r.module);
    window.oxlScreenText.show(window.oxlScreenText.read(r.module, screen, r.titleWords), screenText, said);
  }
  requestAnimationFrame(animate);

  // ---- keys ----

  // The program's screens, as far as the page can tell them from the
  // program's state (web/main.cpp, oxl_web_program_facts): the device
  // menu until a device is chosen, the viewer while a text file is open,
  // the file menu once it waits for a key after the title, the title (or
  // the note before it) between.
  function screenOf(r) {
    if (!r.module || r.ended) return 'none';
    const facts = r.module._oxl_web_program_facts();
    if (!(facts & 1)) return 'device';
    if (facts & 2) return 'viewer';
    if (!r.fileMenuSeen && (facts & 4) && r.module._oxl_web_waiting_for_key() === 1) r.fileMenuSeen = true;
    return r.fileMenuSeen ? 'files' : 'title';
  }

  // Each screen's keys, as the README's "Keys" gives them.
  const kScreenKeys = {
    device: '↑ ↓ sound device · ← → mixing rate · Enter starts',
    title: 'Any key (Space) goes on',
    files: '↑ ↓ text file · Enter shows it · Esc to Exit, where Enter ends the run',
    viewer: '↑ ↓ a line · PgUp PgDn a page · Esc back to the menu',
    none: '',
  };
  // Every screen's keys stand in the same place, the one showing visible
  // (index.html), so the line count does not change from screen to screen.
  const keysLines = {};
  for (const [screen, text] of Object.entries(kScreenKeys)) {
    const line = document.createElement('span');
    line.dataset.screen = screen;
    keysLines[screen] = line;
    keysHelp.append(line);
  }
  let keysShown = null;
  function showKeys(screen) {
    if (screen === keysShown) return;
    keysShown = screen;
    keysHelp.dataset.screen = screen;
    for (const [name, line] of Object.entries(keysLines)) {
      line.textContent = kScreenKeys[name] + (name !== 'none' && pad.hidden ? ' · Ctrl+C ends the run' : '');
      line.classList.toggle('shown', name === screen);
    }
    showPad();
    fitCanvas();
  }

  // A key for the program, by KeyboardEvent.key (the keyboard's and the
  // on-screen keys' one way in). True when the program took it.
  function sendKey(key, ctrl, alt) {
    const r = run;
    if (!r || !r.module || r.ended) return false;
    const taken = r.module.ccall('oxl_web_key', 'number', ['string', 'number', 'number'],
      [key, ctrl ? 1 : 0, alt ? 1 : 0]);
    if (taken) r.wake();
    return taken !== 0;
  }

  // The page's keys go to the program, but for Tab (which the show never
  // needs: it moves on through the page, so the keyboard can always leave
  // the picture) and keys for the page's own controls while one of them
  // has the focus.
  document.addEventListener('keydown', (event) => {
    startSound();
    if (event.metaKey || event.key === 'Tab') return;
    const focused = document.activeElement;
    if (focused && focused !== canvas && focused !== document.body && focused.matches('button, a, input')) return;
    if (sendKey(event.key, event.ctrlKey, event.altKey)) event.preventDefault();
  });

  // The on-screen keys: on a touch screen, or when asked for, while a run
  // goes on. A touch or a click sends its key on pointerdown (at once, and
  // the canvas keeps the focus); a press by the keyboard or by assistive
  // technology (a click with no pointer, detail 0) on the click. The sound
  // may only start on a pointerup, as browsers count that as the user's
  // gesture.
  let padWanted = false;
  const padToggle = document.getElementById('pad-toggle');
  function showPad() {
    const on = padWanted && !!run && !run.ended;
    padToggle.textContent = padWanted ? 'hide on-screen keys' : 'on-screen keys';
    padToggle.setAttribute('aria-expanded', String(padWanted));
    if (pad.hidden === !on) return;
    pad.hidden = !on;
    keysShown = null;
    fitCanvas();
  }
  function wantPad(on) {
    padWanted = on;
    keysShown = null;
    if (run) showKeys(screenOf(run));
    showPad();
  }
  for (const button of pad.querySelectorAll('button[data-key]')) {
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      sendKey(button.dataset.key, false, false);
    });
    button.addEventListener('click', (event) => {
      if (event.detail === 0) sendKey(button.dataset.key, false, false);
    });
  }
  padToggle.addEventListener('click', () => wantPad(!padWanted));
  const coarse = window.matchMedia('(pointer: coarse)');
  wantPad(coarse.matches);
  coarse.addEventListener('change', () => wantPad(coarse.matches || padWanted));
  window.addEventListener('touchstart', () => { if (!padWanted) wantPad(true); }, { once: true, passive: true });

  document.getElementById('choose').addEventListener('click', () => document.getElementById('pick').click());

  // ---- sound ----

  // The audio thread's shaping (hosts/audio/audio_shaper.cpp), fetched once
  // for all runs; null where it cannot be had.
  let shaperBytes = null;
  function audioShaper() {
    if (!shaperBytes) {
      shaperBytes = fetch('audio-shaper.wasm').then((response) => (response.ok ? response.arrayBuffer() : null))
        .catch(() => null);
      shaperBytes.then((bytes) => { if (!bytes) shaperBytes = null; });
    }
    return shaperBytes;
  }

  // `model` is the device model's {levels, lowpassHz}; `volume` the output
  // gain of the levels at the start.
  function makeAudio(r, rate, channels, model, volume) {
    const audio = {
      rate, channels, model, volume, kind: 'none', context: null, node: null, gain: null, ring: null,
      repeat: 1, unshaped: false, written: 0, pulledBlocks: 0, nonSilentBlocks: 0, started: performance.now(),
      played: 0, underruns: 0, timer: 0, ready: false, closed: false, contextRate: 0,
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
          audio.contextRate = ctx.sampleRate;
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
      // window.oxlShapeInProgram: the program shapes the sound, as where
      // there is no shaper (the page's benchmark compares the two).
      const shaper = window.oxlShapeInProgram ? Promise.resolve(null) : audioShaper();
      Promise.all([ctx.audioWorklet.addModule('audio-worklet.js'), shaper]).then(([, bytes]) => {
        if (audio.closed) return;
        const node = new AudioWorkletNode(ctx, 'oxl-ring-player', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
          processorOptions: {
            channels, repeat: audio.repeat, capacityFrames: kRingSeconds * rate, shaper: bytes,
            model: { rateHz: rate, ...model }, gain: audio.volume,
          },
        });
        audio.unshaped = bytes !== null;
        node.port.onmessage = (event) => {
          audio.played = event.data.played;
          audio.underruns = event.data.underruns;
        };
        node.connect(audio.gain);
        audio.node = node;
        audio.ready = true;
      }, () => {
        if (!audio.closed) useScriptProcessor(audio);
      });
    } else if (ctx) {
      useScriptProcessor(audio);
    } else {
      audio.ready = true; // no Web Audio: pulled at the same pace, into nothing
      say('No sound output was available: the music plays silently.');
    }
    if (ctx && ctx.state !== 'running') say(kSoundNote);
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
      const ptr = r.module._oxl_audio_pull(frames, audio.unshaped ? 1 : 0);
      if (!ptr) return;
      const pulled = r.module.HEAPF32.slice(ptr >> 2, (ptr >> 2) + frames * audio.channels);
      audio.written += frames;
      ++audio.pulledBlocks;
      if (pulled.some((v) => Math.abs(v) > 1e-4)) ++audio.nonSilentBlocks;
      if (audio.kind === 'worklet') {
        // The worklet holds each frame for a context at a multiple of the rate.
        audio.node.port.postMessage(pulled, [pulled.buffer]);
      } else if (audio.kind === 'script') {
        const samples = held(pulled, audio.channels, audio.repeat);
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

  // Gives the audio graph back. At a run's end it first plays out what was
  // written (the end of the closing fade among it) and fades over 10 ms into
  // silence, as the native output ends; a run dropped for another is cut
  // short with the same 10 ms fade. The worklet's port is closed, so nothing
  // of the run stays reachable from the audio thread.
  function closeAudio(audio, playOut) {
    if (!audio || audio.closed) return;
    audio.closed = true;
    clearInterval(audio.timer);
    audio.timer = 0;
    const { context: ctx, node, gain } = audio;
    if (node && node.port) {
      node.port.onmessage = null;
      node.port.close();
    }
    if (node) node.onaudioprocess = null;
    if (!ctx) return;
    const left = playOut && ctx.state === 'running' ? Math.max(0, (audio.written - heardFrames(audio)) / audio.rate) : 0;
    const end = ctx.currentTime + left;
    gain.gain.setValueAtTime(1, end);
    gain.gain.linearRampToValueAtTime(0, end + 0.01);
    setTimeout(() => {
      if (node) node.disconnect();
      gain.disconnect();
      ctx.close();
    }, (left + 0.05) * 1000);
  }

  // Browsers start a context's sound only after the user did something.
  function startSound() {
    const audio = run && !run.ended && run.audio;
    if (audio && audio.context && audio.context.state !== 'running') {
      audio.context.resume().then(() => { if (status.textContent === kSoundNote) say(''); }, () => {});
    }
  }
  canvas.addEventListener('click', () => {
    canvas.focus();
    startSound();
  });
  document.addEventListener('pointerup', startSound);

  // ---- runs ----

  // The program compiled once, for all runs (a compile per run would cost
  // its time and keep its code).
  // The page's head started it at load (index.html, window.oxlEarly).
  let compiling = window.oxlEarly && window.oxlEarly.program;
  if (compiling) compiling.catch(() => { compiling = null; });
  function compiledProgram() {
    if (!compiling) {
      compiling = WebAssembly.compileStreaming(fetch('oxlview.wasm'));
      compiling.catch(() => { compiling = null; });
    }
    return compiling;
  }

  // One program instance on the given files ([{name, bytes}], the names the
  // program opens). Every callback of the program checks that its run is
  // still the newest: a run dropped for another never wakes again, so its
  // instance goes with its last reference.
  function startRun(files) {
    if (run) dropRun(run);
    const r = {
      generation: ++generation, module: null, ended: false, dropped: false, result: null,
      audio: null, lastAudio: null, sleeper: null, fileMenuSeen: false, finalFrame: 0,
    };
    const current = () => !r.dropped && r.generation === generation;
    r.wake = () => {
      if (r.sleeper && r.sleeper.onKey) r.sleeper.wake();
    };
    const host = {
      sleep(milliseconds, wakeOnKey) {
        // A dropped run sleeps for ever: the promise is never settled and,
        // holding nothing, goes with the run.
        if (!current()) return new Promise(() => {});
        return new Promise((resolve) => {
          const sleeper = { onKey: wakeOnKey, timer: 0, wake: null };
          sleeper.wake = () => {
            clearTimeout(sleeper.timer);
            if (r.sleeper !== sleeper) return;
            r.sleeper = null;
            if (current()) resolve();
          };
          sleeper.timer = setTimeout(sleeper.wake, Math.max(0, milliseconds));
          r.sleeper = sleeper;
        });
      },
      ended(exitCode, report, detail) {
        if (!current()) return;
        present(r);
        r.finalFrame = r.module._oxl_web_shown_frame();
        r.ended = true;
        r.result = { exitCode, report, detail };
        closeAudio(r.audio, true);
        r.audio = null;
        if (status.textContent === kSoundNote) say('');
        showEnd(r);
      },
      audioOpen(rate, channels, model, volume) {
        if (!current()) return false;
        closeAudio(r.audio, false);
        r.audio = makeAudio(r, rate, channels, model, volume);
        r.lastAudio = r.audio;
        return r.audio.context !== null;
      },
      // The output gain of the levels the program set, at once: the worklet's
      // shaper applies it from its next render quantum.
      audioGain(volume) {
        const audio = current() && r.audio;
        if (!audio || audio.closed) return;
        audio.volume = volume;
        if (audio.unshaped) audio.node.port.postMessage({ gain: volume });
      },
      audioClose() {
        closeAudio(r.audio, true);
        r.audio = null;
      },
    };
    run = r;
    ending.hidden = true;
    canvas.classList.remove('ended');
    say('');
    const instance = spare || makeInstance();
    spare = null;
    instance.forward.host = host;
    instance.made.then((module) => {
      if (!current()) return;
      r.module = module;
      module.FS.mkdir('/pack');
      // The page's bytes become the files' own (no copy).
      for (const file of files) module.FS.writeFile('/pack/' + file.name, file.bytes, { canOwn: true });
      module.FS.chdir('/pack');
      canvas.focus();
      module.callMain([]);
    }, (error) => {
      if (current()) say('The program could not start: ' + error);
    });
  }

  // A program instance, made before the run that takes it (the first run's
  // at load, beside the sample pack's fetch): the host it is given hands
  // each call on to that run's (the program calls none before its main).
  function makeInstance() {
    const forward = { host: null };
    const host = {};
    for (const name of ['sleep', 'ended', 'audioOpen', 'audioGain', 'audioClose']) {
      host[name] = (...args) => forward.host[name](...args);
    }
    let failed = null;
    const failing = new Promise((_, fail) => { failed = fail; });
    const module = createOxlview({
      oxlHost: host,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      // Every run is an instance of the one compiled program.
      instantiateWasm(imports, receiveInstance) {
        compiledProgram().then((program) => WebAssembly.instantiate(program, imports))
          .then((made) => receiveInstance(made), failed);
        return {};
      },
    });
    return { made: Promise.race([module, failing]), forward };
  }
  let spare = null;

  // Cuts a run off for the next: its pending sleep is cancelled (so it never
  // resumes, nor reaches its end), its audio graph and timers are given back.
  function dropRun(r) {
    r.dropped = true;
    r.ended = true;
    if (r.sleeper) {
      clearTimeout(r.sleeper.timer);
      r.sleeper = null;
    }
    closeAudio(r.audio, false);
    r.audio = null;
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
    window.oxlScreenText.say(`The run ended with exit code ${exitCode}.` + (text ? ' ' + text : ''), said);
  }

  // The packs asked for (a drop, the file chooser, "Run again", the sample
  // pack at load) are numbered in the order they were asked for, and the
  // newest one with the pack's files is in charge: it is read while the
  // show goes on, and its run starts once it is read, unless a newer one
  // took charge meanwhile. One without the pack's files (or one that cannot
  // be read) changes nothing but the notes: the pack in charge before it
  // stays in charge, being read or running.
  let asked = 0; // numbers given out
  let inCharge = 0; // the newest pack with the pack's files: being read, or running
  let running = 0; // the pack whose run was started last
  let notesOfRun = []; // the running pack's own notes
  let refusedSince = []; // the latest refused pack asked for since the one in charge: {number, notes(outcome)}

  const kNoneThere = () => 'None of the pack\'s files (' + window.oxlPack.kPackNames.join(', ') +
    ', in any case) was there, at the top level or one folder down: ';

  // What came of a refused pack, as things stand.
  function outcome() {
    if (inCharge !== running) return 'the pack taken before it is still being read, and then shown.';
    return run && !run.ended ? 'the show goes on as it was.' : 'nothing was started.';
  }

  function refuse(number, notes) {
    if (number > inCharge) {
      // The latest refused pack's notes stand for all refused since.
      refusedSince = [{ number, notes }];
      showNotes([...notesOfRun, ...refusedSince.map((r) => r.notes(outcome())).flat()]);
    }
    ++packsTaken;
  }

  // Reads the chosen files and runs the program on them.
  async function runPack(number, choice) {
    if (choice.chosen.size === 0) {
      // An archive the page cannot read may hold the pack: its note says so.
      refuse(number, (end) => [...choice.notes, (choice.unread ? 'No pack was taken: ' : kNoneThere()) + end]);
      return;
    }
    if (number < inCharge) {
      ++packsTaken; // a pack asked for later is in charge
      return;
    }
    inCharge = number;
    refusedSince = refusedSince.filter((r) => r.number > number);
    say('Reading the pack…');
    let pack;
    const started = performance.now();
    try {
      pack = await window.oxlPack.read(choice);
      reading = { started, ended: performance.now() };
    } catch (error) {
      if (number === inCharge) {
        inCharge = running;
        say('');
        refuse(number, (end) => [...choice.notes,
          'The pack could not be read (' + (error.message || error) + '): ' + end]);
      } else {
        ++packsTaken;
      }
      return;
    }
    if (number !== inCharge) {
      ++packsTaken;
      return;
    }
    lastChoice = choice;
    running = number;
    notesOfRun = [...choice.notes, ...pack.notes];
    startRun(pack.files);
    const later = refusedSince.map((r) => r.notes('this pack is shown in its place.')).flat();
    showNotes([...notesOfRun, ...later]);
    ++packsTaken;
  }

  // A pack asked for: its files found (web/pack-files.js), then read and run.
  async function takePack(find) {
    const number = ++asked;
    let choice;
    try {
      choice = await find();
    } catch (error) {
      refuse(number, (end) => ['The pack could not be read (' + (error.message || error) + '): ' + end]);
      return;
    }
    await runPack(number, choice);
  }

  // The sample pack: fetched by the page's head as the page starts (the
  // first time), else here; its files' bytes held as they came.
  let earlyPack = window.oxlEarly && window.oxlEarly.pack;
  async function samplePack() {
    const early = earlyPack;
    earlyPack = null;
    const fetched = early ? await early : await Promise.all((await (await fetch('pack/index.json')).json())
      .map(async (name) => {
        const response = await fetch('pack/' + encodeURIComponent(name));
        if (!response.ok) throw new Error(name + ': ' + response.status);
        return { name, bytes: new Uint8Array(await response.arrayBuffer()) };
      }));
    return window.oxlPack.choose({ fetched });
  }

  // ---- dropped files and folders ----

  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    // The drop's items are the page's only during the event.
    const entries = [];
    for (const item of event.dataTransfer.items || []) {
      const entry = item.kind === 'file' && item.webkitGetAsEntry && item.webkitGetAsEntry();
      if (entry) entries.push(entry);
    }
    const sources = entries.length ? { entries } : { files: [...event.dataTransfer.files] };
    takePack(() => window.oxlPack.choose(sources));
  });

  document.getElementById('pick').addEventListener('change', (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    if (files.length) takePack(() => window.oxlPack.choose({ files }));
  });

  document.getElementById('again').addEventListener('click', () => {
    const choice = lastChoice;
    takePack(() => choice || samplePack());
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
        runId: r ? r.generation : 0,
        packsTaken,
        reading,
        screen: r ? screenOf(r) : 'none',
        waitingForKey: live ? m._oxl_web_waiting_for_key() === 1 : false,
        changed: live ? m._oxl_web_changed() === 1 : false,
        shownFrame: live ? m._oxl_web_shown_frame() : (r && r.finalFrame) || 0,
        shownStamp: live ? m._oxl_web_shown_stamp() : 0,
        keyWaits: live ? m._oxl_web_key_waits() : 0,
        presents: live ? m._oxl_web_presents() : 0,
        rasterMillis: live ? m._oxl_web_raster_millis() : 0,
        copyMillis,
        result: r ? r.result : null,
        inflation: { ...window.oxlPack.inflation },
        audio: audio ? {
          kind: audio.kind, rate: audio.rate, channels: audio.channels,
          contextRate: audio.contextRate, shapedBy: audio.unshaped ? 'worklet' : 'program',
          contextState: audio.context ? audio.context.state : 'none',
          pulledBlocks: audio.pulledBlocks, nonSilentBlocks: audio.nonSilentBlocks,
          written: audio.written, played: audio.played, underruns: audio.underruns,
        } : null,
      };
    },
    // The files the program's folder holds: name, size and a 32-bit FNV-1a
    // hash of the bytes, as hex.
    packFiles() {
      const m = run && run.module;
      if (!m) return null;
      return m.FS.readdir('/pack').filter((n) => n !== '.' && n !== '..').sort().map((name) => {
        const bytes = m.FS.readFile('/pack/' + name);
        let h = 0x811c9dc5;
        for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
        return { name, size: bytes.length, hash: h.toString(16).padStart(8, '0') };
      });
    },
    // The program's volume call, all four channels at `level` (0-255).
    setVolume(level) {
      const m = run && run.module;
      if (m && !run.ended) m._oxl_web_set_volume(level);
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

  fitCanvas();
  if (!window.oxlNoAutoStart) {
    // The first run's instance, made once the program is compiled (the
    // page's thread is then free for it), unless the run came first.
    compiledProgram().then(() => { if (!run) spare = makeInstance(); }, () => {});
    takePack(() => samplePack().catch((error) => {
      say('The sample pack could not be loaded; drop a pack\'s files here.');
      throw error;
    }));
  }
})();
