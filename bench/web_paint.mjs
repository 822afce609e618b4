// What a painted frame costs the whole headless Chromium, by the way it is
// painted: a blank page changes a 5 x 280 strip of a 640 x 480 canvas
// (scaled 2x, as ZEB's screen) 18 times a second, as the play cursor does.
//   node bench/web_paint.mjs [--seconds 10] [--only NAME]
// Figures, not pass/fail (needs tests/web's node_modules).
import fs from 'node:fs';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '..');
const { chromium } = await import(path.join(root, 'tests/web/node_modules/playwright-core/index.mjs'));
const argv = process.argv.slice(2);
const opt = (name, fallback) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : fallback; };
const seconds = Number(opt('--seconds', '10'));
const onlyName = opt('--only', '');

function treeCpu(rootPid) {
    const procs = new Map();
    for (const d of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(d)) continue;
        try {
            const s = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
            const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
            procs.set(Number(d), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / 100 });
        } catch { /* gone */ }
    }
    let total = 0;
    for (const [pid, p] of procs) {
        if (pid === rootPid) continue;
        let q = p.ppid;
        while (q > 1 && q !== rootPid) q = procs.get(q)?.ppid ?? 0;
        if (q === rootPid) total += p.cpu;
    }
    return total;
}

// Each way: page code that sets itself up and returns a step(x) that moves
// the strip to column x.
const ways = {
    'putImageData, low-latency canvas (as ZEB)': `
        const c = document.createElement('canvas'); c.width = 640; c.height = 480; c.style.width = '1280px';
        c.style.imageRendering = 'pixelated'; document.body.appendChild(c);
        const g = c.getContext('2d', { alpha: false, desynchronized: true });
        const img = g.createImageData(640, 480);
        return (x) => { for (let i = 0; i < img.data.length; i += 4) img.data[i + 3] = 255;
            for (let y = 100; y < 380; ++y) for (let k = 0; k < 5; ++k) img.data[(y * 640 + x + k) * 4] = 255;
            g.putImageData(img, 0, 0, x - 5, 100, 10, 280); };`,
    'putImageData of a small image, low-latency canvas': `
        const c = document.createElement('canvas'); c.width = 640; c.height = 480; c.style.width = '1280px';
        c.style.imageRendering = 'pixelated'; document.body.appendChild(c);
        const g = c.getContext('2d', { alpha: false, desynchronized: true });
        const part = new ImageData(10, 280);
        return (x) => { for (let i = 0; i < part.data.length; i += 4) { part.data[i] = (i / 4) % 10 >= 5 ? 255 : 0; part.data[i + 3] = 255; }
            g.putImageData(part, x - 5, 100); };`,
    'drawImage of an ImageBitmap, low-latency canvas': `
        const c = document.createElement('canvas'); c.width = 640; c.height = 480; c.style.width = '1280px';
        c.style.imageRendering = 'pixelated'; document.body.appendChild(c);
        const g = c.getContext('2d', { alpha: false, desynchronized: true });
        const part = new ImageData(10, 280);
        for (let i = 0; i < part.data.length; i += 4) { part.data[i] = (i / 4) % 10 >= 5 ? 255 : 0; part.data[i + 3] = 255; }
        return async (x) => { const bm = await createImageBitmap(part); g.drawImage(bm, x - 5, 100); bm.close(); };`,
    'putImageData, low-latency canvas, contain: strict': `
        const c = document.createElement('canvas'); c.width = 640; c.height = 480; c.style.width = '1280px';
        c.style.imageRendering = 'pixelated'; c.style.contain = 'strict'; c.style.height = '960px'; document.body.appendChild(c);
        const g = c.getContext('2d', { alpha: false, desynchronized: true });
        const part = new ImageData(10, 280);
        return (x) => { for (let i = 0; i < part.data.length; i += 4) { part.data[i] = 255; part.data[i + 3] = 255; }
            g.putImageData(part, x - 5, 100); };`,
    'a strip element moved by a CSS transform over an unchanged canvas': `
        const c = document.createElement('canvas'); c.width = 640; c.height = 480; c.style.width = '1280px';
        c.style.imageRendering = 'pixelated'; document.body.appendChild(c);
        c.getContext('2d', { alpha: false }).fillRect(0, 0, 640, 480);
        const s = document.createElement('div');
        s.style.cssText = 'position:absolute;left:0;top:200px;width:10px;height:560px;background:#f00;will-change:transform';
        document.body.appendChild(s);
        return (x) => { s.style.transform = 'translateX(' + (2 * x) + 'px)'; };`,
    'putImageData, plain canvas': `
        const c = document.createElement('canvas'); c.width = 640; c.height = 480; c.style.width = '1280px';
        c.style.imageRendering = 'pixelated'; document.body.appendChild(c);
        const g = c.getContext('2d', { alpha: false });
        const part = new ImageData(10, 280);
        return (x) => { for (let i = 0; i < part.data.length; i += 4) { part.data[i] = 255; part.data[i + 3] = 255; }
            g.putImageData(part, x - 5, 100); };`,
};

for (const [name, code] of Object.entries(ways)) {
    if (onlyName && !name.includes(onlyName)) continue;
    const browser = await chromium.launch({ executablePath: process.env.ZEB_CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
    try {
        const page = await (await browser.newContext({ viewport: { width: 1600, height: 1000 } })).newPage();
        await page.goto('about:blank');
        await page.evaluate((code) => {
            document.body.style.margin = '0';
            const step = new Function(code)();
            let x = 10;
            setInterval(() => { step(x); x = x >= 630 ? 10 : x + 5; }, 1000 / 18);
        }, code);
        await page.waitForTimeout(1500);
        const c0 = treeCpu(process.pid), t0 = Date.now();
        await page.waitForTimeout(seconds * 1000);
        const c1 = treeCpu(process.pid);
        console.log(`${name.padEnd(68)} ${(100 * (c1 - c0) / ((Date.now() - t0) / 1000)).toFixed(1).padStart(5)} % of a core`);
    } finally { await browser.close(); }
}
process.exit(0);
