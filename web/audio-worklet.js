// The audio thread's end of the ring buffer: the page's side writes blocks of
// interleaved frames pulled from the mixer at the device model's rate; each
// render quantum takes the frames it needs (each held `repeat` times where the
// context runs at a multiple of the model's rate) and, when the ring runs dry,
// plays silence and counts it.
// Given the audio shaper's bytes (hosts/audio/audio_shaper.cpp) the ring holds
// the mix without its output gain and device model, and the shaper applies
// both to each quantum's frames as they are taken, at the gain the page last
// sent: a volume change is heard from the next quantum on, not after what is
// written ahead.
class OxlRingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.channels = o.channels;
    this.repeat = o.repeat;
    this.ring = new Float32Array(o.capacityFrames * this.channels);
    this.read = 0; // in samples, both wrap at ring.length
    this.fill = 0;
    this.held = new Float32Array(this.channels); // the frame still to be held
    this.heldLeft = 0; // quantum frames it still fills
    this.played = 0; // model frames
    this.underruns = 0;
    this.shaper = null;
    this.gain = o.gain;
    if (o.shaper) {
      const instance = new WebAssembly.Instance(new WebAssembly.Module(o.shaper), {});
      const x = instance.exports;
      x._initialize();
      x.oxl_shaper_open(o.model.rateHz, this.channels, o.model.levels, o.model.lowpassHz);
      this.shaper = x;
      this.frames = new Float32Array(x.memory.buffer, x.oxl_shaper_frames(), x.oxl_shaper_capacity() * this.channels);
    } else {
      this.frames = new Float32Array(256 * this.channels);
    }
    this.port.onmessage = (event) => {
      if (event.data instanceof Float32Array) this.write(event.data);
      else if (typeof event.data.gain === 'number') this.gain = event.data.gain;
    };
  }

  write(samples) {
    const ring = this.ring;
    const room = ring.length - this.fill;
    const n = Math.min(samples.length, room - (room % this.channels));
    let at = (this.read + this.fill) % ring.length;
    for (let i = 0; i < n; ++i) {
      ring[at] = samples[i];
      if (++at === ring.length) at = 0;
    }
    this.fill += n;
  }

  // The next `count` model frames from the ring into this.frames, shaped
  // where there is a shaper.
  take(count) {
    const ring = this.ring;
    const frames = this.frames;
    const n = count * this.channels;
    for (let i = 0; i < n; ++i) {
      frames[i] = ring[this.read];
      if (++this.read === ring.length) this.read = 0;
    }
    this.fill -= n;
    this.played += count;
    if (this.shaper) this.shaper.oxl_shaper_shape(count, this.gain);
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const length = out[0].length;
    const { channels, repeat, held } = this;
    // A mono device is heard on both speakers.
    const lane = (c) => (c < channels ? c : channels - 1);
    let f = 0;
    for (; f < length && this.heldLeft > 0; ++f, --this.heldLeft) {
      for (let c = 0; c < out.length; ++c) out[c][f] = held[lane(c)];
    }
    const wanted = Math.ceil((length - f) / repeat);
    const count = Math.min(wanted, this.fill / channels, this.frames.length / channels);
    if (count > 0) this.take(count);
    const frames = this.frames;
    for (let k = 0; k < count; ++k) {
      const base = k * channels;
      let times = repeat;
      for (; times > 0 && f < length; --times, ++f) {
        for (let c = 0; c < out.length; ++c) out[c][f] = frames[base + lane(c)];
      }
      if (times > 0) {
        for (let c = 0; c < channels; ++c) held[c] = frames[base + c];
        this.heldLeft = times;
      }
    }
    if (f < length) {
      ++this.underruns;
      for (; f < length; ++f) {
        for (let c = 0; c < out.length; ++c) out[c][f] = 0;
      }
    }
    if ((currentFrame & 0x3fff) < length) {
      this.port.postMessage({ played: this.played, underruns: this.underruns });
    }
    return true;
  }
}
registerProcessor('oxl-ring-player', OxlRingPlayer);
