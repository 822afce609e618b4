// CPU of the whole browser (headless Chromium: every process it starts) for
// ZEB's page against a blank page, over the same time: at the menu, and
// while a voice plays.  Figures, not pass/fail:
//   node bench/web_cpu.mjs [--page build-web/page] [--seconds 10] [--shots DIR]
// (needs tests/web's node_modules: cd tests/web && npm ci).  With --shots it
// also writes pictures of the page (the menu, a loaded voice) to DIR.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { sine, vocFile } from '../tests/web/support.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '..');
const { chromium } = await import(path.join(root, 'tests/web/node_modules/playwright-core/index.mjs'));
const argv = process.argv.slice(2);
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

// utime + stime of all descendants of a process, in seconds.
const tick = 100;  // USER_HZ on Linux
function treeCpu(rootPid) {
    const parent = new Map(), cpu = new Map();
    for (const d of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(d)) continue;
        try {
            const s = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
            const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
            parent.set(Number(d), Number(f[1]));
            cpu.set(Number(d), (Number(f[11]) + Number(f[12])) / tick);
        } catch { /* gone */ }
    }
    let total = 0;
    for (const [pid, t] of cpu) {
        if (pid === rootPid || pid === server.pid) continue;
        for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === rootPid) { total += t; break; }
    }
    return total;
}
// The browser is this process's child; this process and the server are not counted.
async function measure(browser, what) {
    const c0 = treeCpu(process.pid), t0 = Date.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const used = treeCpu(process.pid) - c0, wall = (Date.now() - t0) / 1000;
    const percent = 100 * used / wall;
    console.log(`${what.padEnd(28)} ${percent.toFixed(1).padStart(5)} % of a core`);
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

const blank = await session(async (browser, page) => {
    await page.goto('about:blank');
    await page.waitForTimeout(2000);
    return measure(browser, 'blank page');
});
// What Web Audio costs by itself: a blank page sounding a tone.
const blankTone = await session(async (browser, page) => {
    await page.goto(url + 'zeb_worklet.js');  // any page of the same server
    await page.evaluate(async () => {
        const ctx = new AudioContext();
        const osc = new OscillatorNode(ctx, { frequency: 440 });
        osc.connect(ctx.destination);
        osc.start();
        await ctx.resume();
    });
    await page.waitForTimeout(1000);
    return measure(browser, 'blank page sounding a tone');
}, ['--autoplay-policy=no-user-gesture-required']);
const atMenu = await session(async (browser, page) => {
    await page.goto(url);
    await page.waitForFunction(() => window.zebPage && zebPage.frames() > 0, null, { timeout: 20000 });
    await page.waitForTimeout(500);
    await click(page, 5, 5);
    await page.waitForTimeout(2000);
    if (shots) { fs.mkdirSync(shots, { recursive: true }); await page.screenshot({ path: path.join(shots, 'page-menu.png') }); }
    return measure(browser, 'ZEB at the menu');
});
const playing = await session(async (browser, page) => {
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
    console.log(`  (played ${a1.played - a0.played} frames at ${a1.rate}, ${a1.underruns - a0.underruns} short render quanta; ` +
                `${f1 - f0} screen frames shown)`);
    return p;
});
console.log(`menu - blank: ${(atMenu - blank).toFixed(1)} points; playing - blank: ${(playing - blank).toFixed(1)} points; ` +
            `playing - blank sounding a tone: ${(playing - blankTone).toFixed(1)} points`);
process.exit(0);
