// CPU of the whole browser (headless Chromium: every process it starts) for
// ZEB's page against a blank page, over the same time: at the menu, and
// while a voice plays.  Figures, not pass/fail:
//   node bench/web_cpu.mjs [--page build-web/page] [--seconds 10] [--shots DIR] [--detail] [--only NAME]
// (needs tests/web's node_modules: cd tests/web && npm ci).  With --shots it
// also writes pictures of the page (the menu, a loaded voice, the voice
// playing) to DIR; with --detail it also shares each figure out by
// Chromium process and thread;
// --only NAME (blank, blankOsc, blankTone, atMenu, playing) runs one.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { sine, vocFile } from '../tests/web/support.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '..');
const { chromium } = await import(path.join(root, 'tests/web/node_modules/playwright-core/index.mjs'));
const argv = process.argv.slice(2);
const only = (what) => !argv.includes('--only') || argv[argv.indexOf('--only') + 1] === what;
const opt = (name, fallback) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : fallback; };
const pageDir = path.resolve(opt('--page', path.join(root, 'build-web/page')));
const seconds = Number(opt('--seconds', '10'));
const shots = opt('--shots', '');

const server = spawn('python3', [path.join(root, 'tools/serve_web.py'), pageDir, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
process.on('exit', () => { if (server.exitCode === null && server.pid > 0) server.kill('SIGTERM'); });
const url = await new Promise((resolve) => {
    let out = '';
    server.stdout.on('data', (d) => { out += d; const m = /http:\/\/\S+\//.exec(out); if (m) resolve(m[0]); });
});

// CPU time (utime + stime, seconds) of every process below a process: the
// total, by Chromium's process type, and by thread (name within type).
const tick = 100;  // USER_HZ on Linux
const detail = argv.includes('--detail');
function stat(file) {
    const s = fs.readFileSync(file, 'utf8');
    const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
    return { comm: s.slice(s.indexOf('(') + 1, s.lastIndexOf(')')), ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / tick };
}
function kind(pid) {
    try {
        // (Chromium rewrites its command line: one string, spaces between.)
        const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
        const type = (cmd.find((a) => a.startsWith('--type=')) || '--type=browser').slice(7);
        const sub = cmd.find((a) => a.startsWith('--utility-sub-type='));
        return sub ? type + ':' + sub.slice(19).replace(/\.mojom\..*/, '') : type;
    } catch { return '?'; }
}
function treeCpu(rootPid) {
    const procs = new Map();
    for (const d of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(d)) continue;
        try { procs.set(Number(d), stat(`/proc/${d}/stat`)); } catch { /* gone */ }
    }
    const out = { total: 0, byKind: new Map(), byThread: new Map() };
    for (const [pid, p] of procs) {
        if (pid === rootPid || pid === server.pid) continue;
        let q = p.ppid;
        while (q > 1 && q !== rootPid) q = procs.get(q)?.ppid ?? 0;
        if (q !== rootPid) continue;
        const k = kind(pid);
        out.total += p.cpu;
        out.byKind.set(k, (out.byKind.get(k) || 0) + p.cpu);
        if (!detail) continue;
        try {
            for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
                try {
                    const ts = stat(`/proc/${pid}/task/${t}/stat`);
                    // Workers (the program's threads among them) one by one.
                    const name = ts.comm.startsWith('DedicatedWorker') ? `worker ${t}` : ts.comm.replace(/\d+$/, '#');
                    const key = `${k} ${name}`;
                    out.byThread.set(key, (out.byThread.get(key) || 0) + ts.cpu);
                } catch { /* gone */ }
            }
        } catch { /* gone */ }
    }
    return out;
}
// The browser is this process's child; this process and the server are not counted.
async function measure(browser, what) {
    const c0 = treeCpu(process.pid), t0 = Date.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const c1 = treeCpu(process.pid), wall = (Date.now() - t0) / 1000;
    const pc = (a, b) => 100 * (a - (b || 0)) / wall;
    const percent = pc(c1.total, c0.total);
    console.log(`${what.padEnd(34)} ${percent.toFixed(1).padStart(5)} % of a core`);
    if (detail) {
        const parts = (m0, m1, min) => [...m1].map(([k, v]) => [k, pc(v, m0.get(k))]).filter(([, v]) => v >= min)
            .sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');
        console.log(`    by process: ${parts(c0.byKind, c1.byKind, 0.05)}`);
        console.log(`    by thread:  ${parts(c0.byThread, c1.byThread, 0.2)}`);
    }
    return percent;
}

const W = 640, H = 480;
async function click(page, x, y) {
    const b = await page.evaluate(() => { const r = document.getElementById('screen').getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
    await page.mouse.click(b[0] + (x + 0.5) * b[2] / W, b[1] + (y + 0.5) * b[3] / H);
    await page.waitForTimeout(300);
}
const menu = async (page, title, row) => {
    await click(page, title, 5);
    await click(page, title + 6, 24 + 13 * (row - 1));
    await click(page, title + 6, 24 + 13 * (row - 1));
};

async function session(fn, extra = []) {
    const browser = await chromium.launch({ executablePath: process.env.ZEB_CHROMIUM || '/usr/bin/chromium',
                                            args: ['--no-sandbox', ...extra] });
    try {
        const page = await (await browser.newContext({ viewport: { width: 1600, height: 1000 } })).newPage();
        return await fn(browser, page);
    } finally {
        await browser.close();
    }
}

const blank = !only('blank') ? NaN : await session(async (browser, page) => {
    await page.goto('about:blank');
    await page.waitForTimeout(2000);
    return measure(browser, 'blank page');
});
// What Web Audio costs by itself: a blank page sounding a tone, from an
// OscillatorNode and, as ZEB's page does it, from an AudioWorklet.
const blankOsc = !only('blankOsc') ? NaN : await session(async (browser, page) => {
    await page.goto(url + 'zeb_worklet.js');  // any page of the same server
    await page.evaluate(async () => {
        const ctx = new AudioContext();
        const osc = new OscillatorNode(ctx, { frequency: 440 });
        osc.connect(ctx.destination);
        osc.start();
        await ctx.resume();
    });
    await page.waitForTimeout(1000);
    return measure(browser, 'blank page, an OscillatorNode tone');
}, ['--autoplay-policy=no-user-gesture-required']);
const blankTone = !only('blankTone') ? NaN : await session(async (browser, page) => {
    await page.goto(url + 'zeb_worklet.js');
    await page.evaluate(async () => {
        const code = `registerProcessor('tone', class extends AudioWorkletProcessor {
            constructor() { super(); this.phase = 0; }
            process(inputs, outputs) {
                const out = outputs[0][0], step = 2 * Math.PI * 440 / sampleRate;
                for (let i = 0; i < out.length; ++i) { out[i] = 0.3 * Math.sin(this.phase); this.phase += step; }
                this.phase %= 2 * Math.PI;
                return true;
            }
        });`;
        const ctx = new AudioContext({ latencyHint: 0.02 });  // as ZEB's page makes its own
        await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
        new AudioWorkletNode(ctx, 'tone', { numberOfInputs: 0, outputChannelCount: [1] }).connect(ctx.destination);
        await ctx.resume();
    });
    await page.waitForTimeout(1000);
    return measure(browser, 'blank page, an AudioWorklet tone');
}, ['--autoplay-policy=no-user-gesture-required']);
const atMenu = !only('atMenu') ? NaN : await session(async (browser, page) => {
    await page.goto(url);
    await page.waitForFunction(() => window.zebPage && zebPage.frames() > 0, null, { timeout: 20000 });
    await page.waitForTimeout(500);
    await click(page, 5, 5);
    await page.waitForTimeout(2000);
    if (shots) { fs.mkdirSync(shots, { recursive: true }); await page.screenshot({ path: path.join(shots, 'page-menu.png') }); }
    return measure(browser, 'ZEB at the menu');
});
const playing = !only('playing') ? NaN : await session(async (browser, page) => {
    await page.goto(url);
    await page.waitForFunction(() => window.zebPage && zebPage.frames() > 0, null, { timeout: 20000 });
    await page.waitForTimeout(500);
    await click(page, 5, 5);
    // A voice longer than the measurement: 440 Hz at 8000 a second.
    const voc = vocFile(sine(8000 * (seconds + 6), 8000, 440, 90, 128).map(Math.round), 131);
    await page.setInputFiles('#upload', [{ name: 'LONG.VOC', mimeType: 'application/octet-stream', buffer: voc }]);
    await page.waitForTimeout(500);
    await menu(page, 60, 1);
    await click(page, 319, 211);
    await page.waitForTimeout(1000);
    if (shots) await page.screenshot({ path: path.join(shots, 'page-loaded.png') });
    await menu(page, 320, 1);
    await page.waitForTimeout(1000);
    const a0 = await page.evaluate(() => zebPage.audio()), f0 = await page.evaluate(() => zebPage.frames());
    const p = await measure(browser, 'ZEB playing a voice');
    const a1 = await page.evaluate(() => zebPage.audio()), f1 = await page.evaluate(() => zebPage.frames());
    if (shots) await page.screenshot({ path: path.join(shots, 'page-playing.png') });
    console.log(`  (played ${a1.played - a0.played} frames at ${a1.rate}, ${a1.underruns - a0.underruns} short render quanta; ` +
                `${f1 - f0} screen frames shown)`);
    return p;
});
console.log(`menu - blank: ${(atMenu - blank).toFixed(1)} points; playing - blank: ${(playing - blank).toFixed(1)} points; ` +
            `playing - blank with an AudioWorklet tone: ${(playing - blankTone).toFixed(1)} points`);
process.exit(0);
