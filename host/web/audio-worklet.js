// The page's audio output, on the audio thread: plays the mixed frames the
// page sends, in order, and silence when it has none; every few render
// quanta it tells the page which device frame it was playing at what
// context time, how many frames it still holds from there, and how often
// it has run dry. The page's clock follows that, so it never runs ahead of
// the sound.
"use strict";

class HolvandrikOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];  // { first: device frame, samples: Int16Array of stereo frames }
    this.offset = 0;   // frames of the first chunk already played
    this.held = 0;     // frames held in all the chunks, less offset
    this.next = -1;    // the device frame to play next (-1 before the first)
    this.quanta = 0;
    this.dry = 0;      // quanta it had too few frames for, once it had played some
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data.stop) {
        this.stopped = true;
        this.chunks = [];
        this.held = 0;
        return;
      }
      this.chunks.push(event.data);
      this.held += event.data.samples.length / 2;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1];
    const frame = this.chunks.length ? this.chunks[0].first + this.offset : this.next;
    const held = this.held;
    let i = 0;
    while (i < left.length && this.chunks.length) {
      const chunk = this.chunks[0], samples = chunk.samples;
      const n = Math.min(left.length - i, samples.length / 2 - this.offset);
      for (let k = 0; k < n; k++) {
        left[i + k] = samples[2 * (this.offset + k)] / 32768;
        right[i + k] = samples[2 * (this.offset + k) + 1] / 32768;
      }
      i += n;
      this.offset += n;
      this.held -= n;
      this.next = chunk.first + this.offset;
      if (this.offset * 2 >= samples.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (i < left.length && this.next >= 0) this.dry++;
    left.fill(0, i);
    right.fill(0, i);
    if (++this.quanta % 8 === 0) this.port.postMessage({ frame, time: currentTime, held, dry: this.dry });
    return !this.stopped;
  }
}

registerProcessor("holvandrik-output", HolvandrikOutput);
