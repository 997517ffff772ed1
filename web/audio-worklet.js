// The audio thread's end of the ring buffer: the page's side writes blocks of
// interleaved frames pulled from the mixer; each render quantum takes the next
// 128 frames and, when the ring runs dry, plays silence and counts it.
class OxlRingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.channels = options.processorOptions.channels;
    this.ring = new Float32Array(options.processorOptions.capacityFrames * this.channels);
    this.read = 0; // in samples, both wrap at ring.length
    this.fill = 0;
    this.played = 0; // frames
    this.underruns = 0;
    this.port.onmessage = (event) => this.write(event.data);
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

  process(inputs, outputs) {
    const out = outputs[0];
    const frames = out[0].length;
    const channels = this.channels;
    const ring = this.ring;
    let missing = false;
    for (let f = 0; f < frames; ++f) {
      if (this.fill < channels) {
        missing = true;
        for (let c = 0; c < out.length; ++c) out[c][f] = 0;
        continue;
      }
      for (let c = 0; c < channels; ++c) {
        const v = ring[this.read];
        if (++this.read === ring.length) this.read = 0;
        if (c < out.length) out[c][f] = v;
      }
      // A mono device is heard on both speakers.
      for (let c = channels; c < out.length; ++c) out[c][f] = out[channels - 1][f];
      this.fill -= channels;
      ++this.played;
    }
    if (missing) ++this.underruns;
    if ((currentFrame & 0x3fff) < frames) {
      this.port.postMessage({ played: this.played, underruns: this.underruns });
    }
    return true;
  }
}
registerProcessor('oxl-ring-player', OxlRingPlayer);
