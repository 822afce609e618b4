// What the browser tests share: a PNG reader for the headless host's shots,
// VOC and WAV fixtures, and a pitch fit.
import { inflateSync } from 'node:zlib';

// An 8-bit PNG (palette, grey, RGB or RGBA, not interlaced) as RGBA bytes.
export function readPng(buf) {
    if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
    let at = 8, width = 0, height = 0, type = 0, palette = null;
    const idat = [];
    while (at < buf.length) {
        const len = buf.readUInt32BE(at), kind = buf.toString('latin1', at + 4, at + 8);
        const data = buf.subarray(at + 8, at + 8 + len);
        if (kind === 'IHDR') {
            width = data.readUInt32BE(0); height = data.readUInt32BE(4);
            if (data[8] !== 8 || data[12] !== 0) throw new Error('only 8-bit, not interlaced');
            type = data[9];
        } else if (kind === 'PLTE') palette = data;
        else if (kind === 'IDAT') idat.push(data);
        at += 12 + len;
    }
    const channels = { 0: 1, 2: 3, 3: 1, 6: 4 }[type];
    const raw = inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const f = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? rows[y * stride + x - channels] : 0;
            const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
            let v = line[x];
            if (f === 1) v += a;
            else if (f === 2) v += b;
            else if (f === 3) v += (a + b) >> 1;
            else if (f === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            rows[y * stride + x] = v & 255;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; ++i) {
        let r, g, b, al = 255;
        if (type === 3) { const k = rows[i]; r = palette[3 * k]; g = palette[3 * k + 1]; b = palette[3 * k + 2]; }
        else if (type === 0) { r = g = b = rows[i]; }
        else { r = rows[i * channels]; g = rows[i * channels + 1]; b = rows[i * channels + 2]; if (type === 6) al = rows[i * 4 + 3]; }
        rgba[i * 4] = r; rgba[i * 4 + 1] = g; rgba[i * 4 + 2] = b; rgba[i * 4 + 3] = al;
    }
    return { width, height, rgba };
}

// Where two RGBA pictures of the same size differ: the count and the box
// around the differing pixels.
export function differences(a, b, width, height) {
    let count = 0, x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x) {
            const i = (y * width + x) * 4;
            if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
                ++count;
                x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
            }
        }
    return { count, box: count ? { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 } : null };
}

// A classic VOC file: one block of 8-bit unsigned samples at time constant tc.
export function vocFile(samples, tc) {
    const head = Buffer.from('Creative Voice File\x1a', 'latin1');
    const out = Buffer.alloc(26 + 4 + 2 + samples.length + 1);
    head.copy(out, 0);
    out.writeUInt16LE(26, 20);
    out.writeUInt16LE(0x010a, 22);
    out.writeUInt16LE(0x1129, 24);
    const n = samples.length + 2;
    out[26] = 1; out[27] = n & 255; out[28] = (n >> 8) & 255; out[29] = (n >> 16) & 255;
    out[30] = tc; out[31] = 0;
    Buffer.from(samples).copy(out, 32);
    out[out.length - 1] = 0;
    return out;
}

// The samples of a VOC file ZEB wrote (one sound block, as it saves them).
export function vocSamples(buf) {
    if (buf.length < 33 || buf.toString('latin1', 0, 19) !== 'Creative Voice File') return null;
    return buf.subarray(32, buf.length - 1);
}

export function sine(count, rate, hz, amplitude, centre = 0) {
    const out = new Array(count);
    for (let i = 0; i < count; ++i) out[i] = centre + amplitude * Math.sin(2 * Math.PI * hz * i / rate);
    return out;
}

// A 16-bit mono PCM WAV file.
export function wavFile(samples, rate) {
    const out = Buffer.alloc(44 + samples.length * 2);
    out.write('RIFF', 0, 'latin1'); out.writeUInt32LE(36 + samples.length * 2, 4); out.write('WAVE', 8, 'latin1');
    out.write('fmt ', 12, 'latin1'); out.writeUInt32LE(16, 16); out.writeUInt16LE(1, 20); out.writeUInt16LE(1, 22);
    out.writeUInt32LE(rate, 24); out.writeUInt32LE(rate * 2, 28); out.writeUInt16LE(2, 32); out.writeUInt16LE(16, 34);
    out.write('data', 36, 'latin1'); out.writeUInt32LE(samples.length * 2, 40);
    samples.forEach((v, i) => out.writeInt16LE(Math.round(v), 44 + 2 * i));
    return out;
}

// The frequency of a steady tone in `x` (centred on `centre`), from its
// rising crossings, interpolated: cycles over the time between the first
// and the last.
export function pitch(x, rate, centre = 0) {
    let first = -1, last = -1, crossings = 0;
    for (let i = 1; i < x.length; ++i) {
        const a = x[i - 1] - centre, b = x[i] - centre;
        if (a < 0 && b >= 0) {
            const t = i - 1 + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 3) return 0;
    return (crossings - 1) * rate / (last - first);
}
