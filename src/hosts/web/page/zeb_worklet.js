// ZEB's two audio worklets.  They share the program's memory with the web
// host: "zeb-out" plays the sound the host's feeder writes into the output
// ring (the feeder keeps its own pace), "zeb-in" writes the microphone into
// the input ring and wakes the host's feeder.  Each ring is
// two counters (written, read; they only grow) and the samples; the
// counters are Int32 words moved with Atomics, so the host's threads can
// sleep on them.
'use strict';

class Ring {
    constructor(buffer, address, capacity) {
        this.i32 = new Int32Array(buffer);
        this.f32 = new Float32Array(buffer);
        this.write = address >> 2;
        this.read = this.write + 1;
        this.data = this.write + 2;
        this.mask = capacity - 1;
        this.capacity = capacity;
    }
    held() { return (Atomics.load(this.i32, this.write) - Atomics.load(this.i32, this.read)) >>> 0; }
}

class ZebOut extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const o = options.processorOptions;
        this.ring = new Ring(o.buffer, o.ring, o.capacity);
        this.i32 = this.ring.i32;
        this.open = o.open >> 2;
        this.underruns = o.underruns >> 2;
        this.played = o.played >> 2;
        this.started = false;  // sound has come since the sink opened
    }
    process(inputs, outputs) {
        const out = outputs[0][0];
        const n = out.length;
        const ring = this.ring;
        const open = Atomics.load(this.i32, this.open) !== 0;
        const r = Atomics.load(this.i32, ring.read);
        const held = (Atomics.load(this.i32, ring.write) - r) >>> 0;
        const take = Math.min(held, n);
        for (let i = 0; i < take; ++i) out[i] = ring.f32[ring.data + ((r + i) & ring.mask)];
        for (let i = take; i < n; ++i) out[i] = 0;
        if (take > 0) {
            Atomics.store(this.i32, ring.read, (r + take) | 0);
            Atomics.add(this.i32, this.played, take);
        }
        if (!open) {
            this.started = false;
        } else {
            if (take < n && this.started) Atomics.add(this.i32, this.underruns, 1);
            if (take > 0) this.started = true;
        }
        return true;
    }
}

class ZebIn extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const o = options.processorOptions;
        this.ring = new Ring(o.buffer, o.ring, o.capacity);
        this.i32 = this.ring.i32;
        this.open = o.open >> 2;
        this.dropped = o.dropped >> 2;
    }
    process(inputs, outputs) {
        const out = outputs[0] && outputs[0][0];
        if (out) out.fill(0);
        const input = inputs[0];
        if (!input || input.length === 0 || Atomics.load(this.i32, this.open) === 0) return true;
        const ring = this.ring;
        const n = input[0].length;
        const w = Atomics.load(this.i32, ring.write);
        const room = ring.capacity - ((w - Atomics.load(this.i32, ring.read)) >>> 0);
        const put = Math.min(room, n);
        const channels = input.length;
        for (let i = 0; i < put; ++i) {
            let v = 0;
            for (let c = 0; c < channels; ++c) v += input[c][i];
            ring.f32[ring.data + ((w + i) & ring.mask)] = v / channels;
        }
        Atomics.store(this.i32, ring.write, (w + put) | 0);
        if (put < n) Atomics.add(this.i32, this.dropped, n - put);
        Atomics.notify(this.i32, ring.write);
        return true;
    }
}

registerProcessor('zeb-out', ZebOut);
registerProcessor('zeb-in', ZebIn);
