// ZEB's page in headless Chromium (playwright-core over Debian's chromium):
//   node run.mjs --page build-web/page --zeb build/zeb [--only WORD]
// Each test starts what it needs (the page's server, a browser) and ends
// it again.  The screens are compared with the headless host's shots of the
// same steps (the pointer aside).  The last line is "N passed, N failed";
// the exit status is 1 when any failed.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { differences, pitch, readPng, sine, vocFile, vocSamples, wavFile } from './support.mjs';

const argv = process.argv.slice(2);
const opt = (name, fallback) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : fallback; };
const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '../..');
const pageDir = path.resolve(opt('--page', path.join(root, 'build-web/page')));
const zeb = path.resolve(opt('--zeb', path.join(root, 'build/zeb')));
const only = opt('--only', '');
const chromiumPath = process.env.ZEB_CHROMIUM || '/usr/bin/chromium';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zeb-web-'));

// ---- processes this run starts (and ends)
const children = [];
function start(cmd, args, pattern) {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    children.push(child);
    return new Promise((resolve, reject) => {
        let out = '';
        const timer = setTimeout(() => reject(new Error(cmd + ' did not start: ' + out)), 10000);
        const look = (d) => {
            out += d;
            const m = pattern.exec(out);
            if (m) { clearTimeout(timer); resolve({ child, match: m }); }
        };
        child.stdout.on('data', look);
        child.stderr.on('data', look);
        child.on('exit', (code) => reject(new Error(cmd + ' ended (' + code + '): ' + out)));
    });
}
function endChildren() {
    for (const c of children) if (c.exitCode === null && c.pid > 0) c.kill('SIGTERM');
}
process.on('exit', endChildren);

// ---- fixtures
const W = 640, H = 480;
const TONE_HZ = 500, TONE_RATE = 8000, TONE_TC = 131;  // 256 - 1000000 / 8000
const toneVoc = vocFile(sine(12000, TONE_RATE, TONE_HZ, 100, 128).map(Math.round), TONE_TC);
const MIC_HZ = 1000;
const micWav = path.join(work, 'mic.wav');
fs.writeFileSync(micWav, wavFile(sine(48000 * 4, 48000, MIC_HZ, 16000), 48000));

// The steps, as the headless host's script writes them: the same clicks
// the browser makes below.
const WELCOME = [5, 5];
const menu = (title, row) => [[title, 5], [title + 6, 24 + 13 * (row - 1)], [title + 6, 24 + 13 * (row - 1)]];
const FILE = 60, PLAY = 320, RECORD = 440;
const LOAD_ONLY = [319, 211];  // the list of a drive that holds just TONE.VOC: its one entry
function goldenShots() {
    const dir = path.join(work, 'golden');
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'TONE.VOC'), toneVoc);
    const clicks = (list) => list.map(([x, y]) => `click ${x} ${y}\n`).join('');
    const script = 'shot welcome.png\n' + clicks([WELCOME]) + 'shot menu.png\n' +
        clicks(menu(FILE, 1)) + clicks([LOAD_ONLY]) + 'shot loaded.png\n';
    fs.writeFileSync(path.join(dir, 'steps.txt'), script);
    const r = spawnSync(zeb, ['--script', 'steps.txt', '--mount', 'C=' + dir], { cwd: dir, encoding: 'utf8' });
    if (r.status !== 0) throw new Error('the headless host failed: ' + r.stderr);
    const shot = (name) => readPng(fs.readFileSync(path.join(dir, name)));
    return { welcome: shot('welcome.png'), menu: shot('menu.png'), loaded: shot('loaded.png') };
}

// ---- the page
async function serve() {
    const { match } = await start('python3', [path.join(root, 'tools/serve_web.py'), pageDir, '0'], /http:\/\/\S+\//);
    return match[0];
}
async function browser(extra = []) {
    return chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox', ...extra] });
}
async function open(context, url) {
    const page = await context.newPage();
    page.on('pageerror', (e) => console.log('  page error: ' + e.message));
    if (process.env.ZEB_WEB_CONSOLE) page.on('console', (m) => console.log('  console: ' + m.text()));
    await page.goto(url);
    // The program's start takes about 1.7 s (it finds the card's line).
    await page.waitForFunction(() => window.zebPage && zebPage.frames() > 0, null, { timeout: 20000 });
    await settle(page);
    return page;
}
// Until no frame has come for 400 ms (the program waits for input).
async function settle(page, quiet = 400, limit = 15000) {
    const t0 = Date.now();
    let n = await page.evaluate(() => zebPage.frames()), since = Date.now();
    while (Date.now() - since < quiet) {
        if (Date.now() - t0 > limit) throw new Error('the screen kept changing');
        await page.waitForTimeout(50);
        const m = await page.evaluate(() => zebPage.frames());
        if (m !== n) { n = m; since = Date.now(); }
    }
}
// ZEB started in a new context of browser `b` (made with `options`, the
// `grant`ed permissions and an `init` script first), with the welcome
// screen dismissed when `welcome`.
async function started(b, { options = {}, grant = [], init = null, welcome = false } = {}) {
    const context = await b.newContext(options);
    if (grant.length) await context.grantPermissions(grant);
    if (init) await context.addInitScript(init);
    const page = await open(context, url);
    if (welcome) await click(page, [WELCOME]);
    return { context, page };
}
// A browser whose microphone plays mic.wav.
const fakeMicrophone = () => browser(['--use-fake-device-for-media-stream', '--use-file-for-fake-audio-capture=' + micWav]);
async function canvasPoint(page, x, y) {
    const r = await page.evaluate(() => { const b = document.getElementById('screen').getBoundingClientRect(); return { x: b.x, y: b.y, w: b.width, h: b.height }; });
    return [r.x + (x + 0.5) * r.w / W, r.y + (y + 0.5) * r.h / H];
}
async function click(page, steps) {
    for (const [x, y] of steps) {
        const [cx, cy] = await canvasPoint(page, x, y);
        await page.mouse.click(cx, cy);
        await settle(page, 250);
    }
}
async function screen(page) {
    const url = await page.evaluate(() => document.getElementById('screen').toDataURL('image/png'));
    return readPng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}
// The canvas is the shot, but for the pointer: every difference lies in
// the pointer's 11 x 18 pixels with its tip at (px, py) (anywhere when the
// pointer has not been moved yet).
async function expectScreen(page, shot, what, pointerAt = null) {
    const s = await screen(page);
    if (s.width !== W || s.height !== H) throw new Error(what + ': the canvas is ' + s.width + 'x' + s.height);
    const d = differences(s.rgba, shot.rgba, W, H);
    if (!d.count) return;
    const b = d.box;
    const inPointer = pointerAt ? b.x >= pointerAt[0] && b.y >= pointerAt[1] && b.x + b.w <= pointerAt[0] + 11 && b.y + b.h <= pointerAt[1] + 18
                                : b.w <= 11 && b.h <= 18;
    if (!inPointer) throw new Error(`${what}: ${d.count} pixels differ from the headless shot, in ${JSON.stringify(b)}`);
}
async function uploadFiles(page, files) {
    const before = (await page.evaluate(() => zebPage.messages())).length;
    await page.setInputFiles('#upload', files);
    await page.waitForFunction((n) => zebPage.messages().length >= n, before + files.length);
    await page.waitForTimeout(200);
    return (await page.evaluate(() => zebPage.messages())).slice(before);
}
const fileBytes = async (page, name) =>
    Buffer.from(await page.evaluate((n) => Array.from(Module.FS.readFile('/c/' + n)), name));
async function waitForFile(page, name, timeout = 10000) {
    await page.waitForFunction((n) => zebPage.files().some((f) => f.name === n), name, { timeout });
}

// The output as the worklet plays it: a recorder behind the output node.
async function tapOutput(page) {
    await page.evaluate(async () => {
        const code = `registerProcessor('zeb-test-tap', class extends AudioWorkletProcessor {
            constructor() { super(); this.on = false; this.port.onmessage = (e) => { this.on = e.data; }; }
            process(inputs) { const x = inputs[0][0]; if (this.on && x) this.port.postMessage(x.slice(0)); return true; } });`;
        const ctx = zebPage.audioContext();
        await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
        const tap = new AudioWorkletNode(ctx, 'zeb-test-tap', { numberOfInputs: 1, numberOfOutputs: 0 });
        window.zebTap = { tap, chunks: [] };
        tap.port.onmessage = (e) => window.zebTap.chunks.push(e.data);
        (await zebPage.outNode()).connect(tap);
        tap.port.postMessage(true);
    });
}
async function tapped(page) {
    return page.evaluate(() => { const n = zebTap.chunks.reduce((a, c) => a + c.length, 0), out = new Float32Array(n);
        let at = 0; for (const c of zebTap.chunks) { out.set(c, at); at += c.length; } return Array.from(out); });
}

// ---- the tests
const tests = [];
const test = (name, fn) => tests.push({ name, fn });
const expect = (ok, what) => { if (!ok) throw new Error(what); };

let golden = null, url = null;

test('screens: the welcome screen, the menu and a loaded voice are the headless shots', async () => {
    const b = await browser();
    try {
        const { page } = await started(b);
        await expectScreen(page, golden.welcome, 'the welcome screen');
        await click(page, [WELCOME]);
        await expectScreen(page, golden.menu, 'the menu', WELCOME);
        const lines = await uploadFiles(page, [{ name: 'tone.voc', mimeType: 'application/octet-stream', buffer: toneVoc }]);
        expect(lines[0] === 'tone.voc is on drive C: as TONE.VOC.', 'the upload says: ' + lines[0]);
        await click(page, [...menu(FILE, 1), LOAD_ONLY]);
        await expectScreen(page, golden.loaded, 'the loaded voice', LOAD_ONLY);
        expect(await page.title() === 'ZEB - TONE.VOC', 'the title is ' + await page.title());
    } finally { await b.close(); }
});

test('files: upload, Save (typed keys) and download give the same bytes, and the file survives a reload', async () => {
    const b = await browser();
    try {
        const { page } = await started(b, { options: { acceptDownloads: true }, welcome: true });
        await uploadFiles(page, [{ name: 'TONE.VOC', mimeType: 'application/octet-stream', buffer: toneVoc }]);
        await click(page, [...menu(FILE, 1), LOAD_ONLY, ...menu(FILE, 2)]);
        await page.keyboard.type('SAVED.VOC');
        await page.keyboard.press('Enter');
        await waitForFile(page, 'SAVED.VOC');
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('button[data-file="SAVED.VOC"]')]);
        expect(download.suggestedFilename() === 'SAVED.VOC', 'the download is named ' + download.suggestedFilename());
        const got = fs.readFileSync(await download.path());
        expect(Buffer.compare(got, toneVoc) === 0, `the download differs from the upload (${got.length} bytes, ${toneVoc.length} uploaded)`);
        // Kept in IndexedDB: the reloaded page's drive has it.
        await page.waitForFunction(() => zebPage.unsaved() === 0).catch(async (e) => {
            throw new Error('drive C: was not kept: ' + e.message + '; the page says: ' + JSON.stringify(await page.evaluate(() => zebPage.messages())));
        });
        // Everything is kept: the page lets itself be left without asking.
        let asked = false;
        page.on('dialog', (d) => { asked = true; d.accept(); });
        await page.reload();
        expect(!asked, 'leaving the page asked first although drive C: was kept');
        await page.waitForFunction(() => window.zebPage && zebPage.state() === 'running' && zebPage.frames() === 0)
            .catch((e) => { throw new Error('the page did not start again: ' + e.message); });
        const after = await fileBytes(page, 'SAVED.VOC');
        expect(Buffer.compare(after, toneVoc) === 0, 'after a reload SAVED.VOC holds ' + after.length + ' other bytes');
    } finally { await b.close(); }
});

test('uploads: DOS names, a clash numbered, a file that is not a VOC kept, one too big refused', async () => {
    const b = await browser();
    try {
        const { page } = await started(b);
        let lines = await uploadFiles(page, [
            { name: 'My Recording.voice', mimeType: 'application/octet-stream', buffer: toneVoc },
            { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a voice\n') },
        ]);
        expect(lines[0] === 'My Recording.voice is on drive C: as MYRECORD.VOI.', 'long name: ' + lines[0]);
        expect(lines[1] === 'notes.txt is on drive C: as NOTES.TXT. It is not a VOC file: File / Load will say what it makes of it.',
               'not a VOC: ' + lines[1]);
        lines = await uploadFiles(page, [{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('other\n') }]);
        expect(lines[0].startsWith('notes.txt is on drive C: as NOTES1.TXT. (NOTES.TXT was already there and is unchanged.)'),
               'a clash: ' + lines[0]);
        expect((await fileBytes(page, 'NOTES.TXT')).toString() === 'not a voice\n', 'the first NOTES.TXT changed');
        expect((await fileBytes(page, 'NOTES1.TXT')).toString() === 'other\n', 'NOTES1.TXT does not hold the second upload');
        // Larger than the drive: refused, nothing stored.
        const big = await page.evaluate(async () => {
            await zebPage.upload([new File([new Uint8Array(64 * 1048576 + 1)], 'big.voc')]);
            return { line: zebPage.messages().at(-1), files: zebPage.files().map((f) => f.name) };
        });
        expect(/^big\.voc \(64\.0 MB\) was not added: drive C: has .* free of 64\.0 MB\.$/.test(big.line), 'too big: ' + big.line);
        expect(!big.files.includes('BIG.VOC'), 'BIG.VOC was stored');
        // More than the browser's storage lets the page keep: refused.
        const quota = await page.evaluate(async () => {
            const real = navigator.storage.estimate;
            navigator.storage.estimate = async () => ({ quota: 5000000, usage: 4000000 });
            await zebPage.upload([new File([new Uint8Array(1000001)], 'quota.voc')]);
            navigator.storage.estimate = real;
            return { line: zebPage.messages().at(-1), files: zebPage.files().map((f) => f.name) };
        });
        expect(quota.line === 'quota.voc (1.0 MB) was not added: the browser lets this page store only 1.0 MB more.',
               'over the quota: ' + quota.line);
        expect(!quota.files.includes('QUOTA.VOC'), 'QUOTA.VOC was stored');
        // Exactly what the drive has left still fits.
        const fits = await page.evaluate(async (left) => {
            await zebPage.upload([new File([new Uint8Array(left)], 'fill.bin')]);
            return zebPage.messages().at(-1);
        }, 64 * 1048576 - toneVoc.length - 'not a voice\n'.length - 'other\n'.length);
        expect(fits === 'fill.bin is on drive C: as FILL.BIN. It is not a VOC file: File / Load will say what it makes of it.',
               'the last byte of the drive: ' + fits);
        const over = await page.evaluate(async () => {
            await zebPage.upload([new File([new Uint8Array(1)], 'one.bin')]);
            return { line: zebPage.messages().at(-1), files: zebPage.files().map((f) => f.name) };
        });
        expect(over.line === 'one.bin (0.0 MB) was not added: drive C: has 0.0 MB free of 64.0 MB.', 'a full drive: ' + over.line);
        expect(!over.files.includes('ONE.BIN'), 'ONE.BIN was stored on a full drive');
    } finally { await b.close(); }
});

test('drop: a file dropped onto the screen is on drive C:', async () => {
    const b = await browser();
    try {
        const { page } = await started(b);
        const line = await page.evaluate(async (bytes) => {
            const dt = new DataTransfer();
            dt.items.add(new File([new Uint8Array(bytes)], 'dropped.voc'));
            const before = zebPage.messages().length;
            document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
            while (zebPage.messages().length === before) await new Promise((r) => setTimeout(r, 20));
            return zebPage.messages().at(-1);
        }, Array.from(toneVoc));
        expect(line === 'dropped.voc is on drive C: as DROPPED.VOC.', 'the drop says: ' + line);
        expect(Buffer.compare(await fileBytes(page, 'DROPPED.VOC'), toneVoc) === 0, 'DROPPED.VOC holds other bytes');
    } finally { await b.close(); }
});

test('sound: a voice plays at its pitch with no underrun', async () => {
    const b = await browser();
    try {
        const { page } = await started(b, { welcome: true });
        await uploadFiles(page, [{ name: 'TONE.VOC', mimeType: 'application/octet-stream', buffer: toneVoc }]);
        await click(page, [...menu(FILE, 1), LOAD_ONLY]);
        await tapOutput(page);
        const before = await page.evaluate(() => zebPage.audio());
        await click(page, menu(PLAY, 1));
        await page.waitForTimeout(2500);
        const after = await page.evaluate(() => zebPage.audio());
        const x = await tapped(page);
        const rate = after.rate;
        // The tone's samples (loud), then its middle second.
        const loud = x.map((v) => Math.abs(v) > 0.2);
        const first = loud.indexOf(true), last = loud.lastIndexOf(true);
        expect(first >= 0 && (last - first) / rate > 1.4, `the tone lasted ${(last - first) / rate} s of 1.5 s`);
        const mid = x.slice(first + Math.round(0.25 * rate), last - Math.round(0.25 * rate));
        // Gaps: stretches of silence inside the tone (a crossing is one or two samples).
        let quiet = 0, gaps = 0, gapFrames = 0;
        for (const v of mid) {
            if (Math.abs(v) < 0.02) { ++quiet; continue; }
            if (quiet >= 4) { ++gaps; gapFrames += quiet; }
            quiet = 0;
        }
        // Holds: stretches where the sound stands still (the card's output held).
        let flat = 0, holds = 0, holdFrames = 0;
        for (let i = 1; i < mid.length; ++i) {
            if (Math.abs(mid[i] - mid[i - 1]) < 0.002) { ++flat; continue; }
            if (flat >= 8) { ++holds; holdFrames += flat; }
            flat = 0;
        }
        const hz = pitch(mid, rate);
        expect(Math.abs(hz / TONE_HZ - 1) < 0.005,
               `the tone played at ${hz.toFixed(2)} Hz, not ${TONE_HZ} (${gaps} gaps, ${gapFrames} frames of silence, ` +
               `${holds} holds, ${holdFrames} frames; ${mid.length} frames)`);
        expect(gaps === 0, `${gaps} gaps in the tone, ${gapFrames} frames of silence`);
        expect(after.underruns === before.underruns, `${after.underruns - before.underruns} render quanta ran short`);
    } finally { await b.close(); }
});

async function recordTwoSeconds(page) {
    await click(page, [WELCOME, ...menu(RECORD, 2)]);
    await page.waitForTimeout(2000);
    await page.keyboard.press('Space');
    await settle(page);
    await click(page, menu(FILE, 2));
    await page.keyboard.type('REC.VOC');
    await page.keyboard.press('Enter');
    await waitForFile(page, 'REC.VOC');
    return vocSamples(await fileBytes(page, 'REC.VOC'));
}

// After a first recording: File / New, a second for about a second, saved
// as `name`; its samples a quarter second in from each end.
async function recordAgain(page, name) {
    await click(page, [...menu(FILE, 3), ...menu(RECORD, 2)]);
    await page.waitForTimeout(1000);
    await page.keyboard.press('Space');
    await settle(page);
    await click(page, menu(FILE, 2));
    await page.keyboard.type(name);
    await page.keyboard.press('Enter');
    await waitForFile(page, name);
    const s = vocSamples(await fileBytes(page, name));
    return Array.from(s.subarray(2000, s.length - 2000));
}

test('microphone: a 2 s recording from the fake microphone holds its tone', async () => {
    const b = await fakeMicrophone();
    try {
        const { page } = await started(b, { grant: ['microphone'] });
        const s = await recordTwoSeconds(page);
        expect(s && s.length > 1.6 * 8000 && s.length < 2.6 * 8000, 'the recording holds ' + (s && s.length) + ' samples');
        // The whole of it, a quarter second in from each end, is tone: no
        // stretch of made-up silence in it, and its pitch is the file's.
        const mid = Array.from(s.subarray(2000, s.length - 2000));
        let still = 0, longest = 0;
        for (const v of mid) { still = Math.abs(v - 128) <= 2 ? still + 1 : 0; longest = Math.max(longest, still); }
        expect(longest < 4, `${longest} samples in a row are silence`);
        const hz = pitch(mid, 8000, 128);
        expect(Math.abs(hz / MIC_HZ - 1) < 0.005, `the recording's tone is ${hz.toFixed(2)} Hz, not ${MIC_HZ}`);
        const a = await page.evaluate(() => zebPage.audio());
        expect(a.dropped === 0, a.dropped + ' microphone frames were dropped');
        expect(a.mic === 0, 'the microphone is still held after the recording (state ' + a.mic + ')');
        // A second recording (after File / New) asks again and hears the tone again.
        const hz2 = pitch(await recordAgain(page, 'REC2.VOC'), 8000, 128);
        expect(Math.abs(hz2 / MIC_HZ - 1) < 0.005, `the second recording's tone is ${hz2.toFixed(2)} Hz`);
    } finally { await b.close(); }
});

test('microphone denied: the recording hears silence and the page says why; allowed since, the next one hears it', async () => {
    const b = await fakeMicrophone();
    try {
        const { context, page } = await started(b);  // no permission granted
        const s = await recordTwoSeconds(page);
        const lines = await page.evaluate(() => zebPage.messages());
        expect(lines.some((l) => l === 'Recording hears silence: the browser was not allowed to use the microphone.'),
               'the page says: ' + JSON.stringify(lines));
        expect(s && s.length > 0 && s.every((v) => v === 128), 'the recording is not silence');
        // The user allows the microphone in the browser's site settings.
        await context.grantPermissions(['microphone']);
        const again = await recordAgain(page, 'REC2.VOC');
        const hz = pitch(again, 8000, 128);
        expect(Math.abs(hz / MIC_HZ - 1) < 0.005, `the recording after the microphone was allowed is ${hz.toFixed(2)} Hz, not ${MIC_HZ}` +
               ` (${again.filter((v) => v === 128).length} of ${again.length} samples silence)`);
    } finally { await b.close(); }
});

test('microphone unanswered: the wait ends, the recording hears silence, the page says why and lets go of a late answer', async () => {
    const b = await fakeMicrophone();
    try {
        // A user who never answers the browser's question (until the test
        // answers for them, late); the page's wait made 1.5 s.
        const { page } = await started(b, { grant: ['microphone'], init: () => {
            window.zebOptions = { microphoneWaitMs: 1500 };
            const real = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
            window.zebQuestion = { asked: 0, answer: null, real };
            navigator.mediaDevices.getUserMedia = () => new Promise((resolve) => {
                ++zebQuestion.asked;
                zebQuestion.answer = resolve;
            });
        } });
        const s = await recordTwoSeconds(page);
        const lines = await page.evaluate(() => zebPage.messages());
        expect(lines.includes('Recording hears silence: the browser\'s question about the microphone was not answered within 2 s.'),
               'the page says: ' + JSON.stringify(lines));
        expect(s && s.length > 0 && s.every((v) => v === 128), 'the recording is not silence');
        const late = await page.evaluate(async () => {
            const asked = zebQuestion.asked;
            const stream = await zebQuestion.real({ audio: true });
            zebQuestion.answer(stream);
            await new Promise((r) => setTimeout(r, 300));
            return { asked, ended: stream.getTracks().every((t) => t.readyState === 'ended'), mic: zebPage.audio().mic };
        });
        expect(late.asked === 1, 'the browser was asked ' + late.asked + ' times');
        expect(late.ended, 'the page holds the microphone it was given after the recording stopped waiting');
        expect(late.mic === 0, 'the page took up the late answer (microphone state ' + late.mic + ')');
    } finally { await b.close(); }
});

test('storage fails: the page says to download the files, its copy of drive C: loses nothing, the next write keeps all', async () => {
    const b = await browser();
    try {
        const { page } = await started(b, { options: { acceptDownloads: true } });
        await uploadFiles(page, [{ name: 'TONE.VOC', mimeType: 'application/octet-stream', buffer: toneVoc }]);
        await page.waitForFunction(() => zebPage.unsaved() === 0);
        // IndexedDB refuses every write (as when the disk is full).
        await page.evaluate(() => {
            window.zebRealPut = IDBObjectStore.prototype.put;
            IDBObjectStore.prototype.put = function () { throw new DOMException('The disk is full.', 'QuotaExceededError'); };
        });
        const notes = Buffer.from('kept in the page\n');
        const before = (await page.evaluate(() => zebPage.messages())).length;
        await page.setInputFiles('#upload', [{ name: 'NOTES.TXT', mimeType: 'text/plain', buffer: notes }]);
        await page.waitForFunction((n) => zebPage.messages().length >= n + 2, before, { timeout: 10000 })
            .catch(async () => { throw new Error('the page says: ' + JSON.stringify((await page.evaluate(() => zebPage.messages())).slice(before))); });
        const lines = (await page.evaluate(() => zebPage.messages())).slice(before);
        expect(lines.some((l) => /^Drive C: could not be written to the browser's storage \(.*The disk is full.*\): the files are here until the page closes; download them to keep them\.$/.test(l)),
               'the page says: ' + JSON.stringify(lines));
        expect(await page.evaluate(() => zebPage.unsaved()) > 0, 'the failed write counts as kept');
        expect(Buffer.compare(await fileBytes(page, 'TONE.VOC'), toneVoc) === 0, 'TONE.VOC changed in the page\'s copy');
        expect(await page.evaluate(() => zebPage.files().some((f) => f.name === 'NOTES.TXT')), 'NOTES.TXT is gone from the page\'s copy');
        expect(Buffer.compare(await fileBytes(page, 'NOTES.TXT'), notes) === 0, 'NOTES.TXT changed in the page\'s copy');
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('button[data-file="NOTES.TXT"]')]);
        expect(Buffer.compare(fs.readFileSync(await download.path()), notes) === 0, 'the download of NOTES.TXT differs');
        // Storage works again: the next change keeps the earlier one too.
        await page.evaluate(() => { IDBObjectStore.prototype.put = window.zebRealPut; });
        await uploadFiles(page, [{ name: 'MORE.TXT', mimeType: 'text/plain', buffer: Buffer.from('more\n') }]);
        await page.waitForFunction(() => zebPage.unsaved() === 0);
        page.on('dialog', (d) => d.accept());
        await page.reload();
        await page.waitForFunction(() => window.zebPage && zebPage.state() === 'running');
        const names = await page.evaluate(() => zebPage.files().map((f) => f.name).sort());
        expect(JSON.stringify(names) === '["MORE.TXT","NOTES.TXT","TONE.VOC"]', 'after a reload drive C: holds ' + names);
        expect(Buffer.compare(await fileBytes(page, 'NOTES.TXT'), notes) === 0, 'NOTES.TXT was not kept whole');
    } finally { await b.close(); }
});

test('leaving the page: asked while a change is not yet kept, not asked once all is kept', async () => {
    const b = await browser();
    try {
        const { page } = await started(b, { welcome: true });  // the user has used the page (browsers ask only then)
        // The browser's storage takes its time: each write waits for the test.
        await page.evaluate(() => {
            const real = Module.FS.syncfs;
            window.zebHeld = [];
            Module.FS.syncfs = (populate, done) =>
                populate ? real.call(Module.FS, populate, done) : zebHeld.push(() => real.call(Module.FS, populate, done));
        });
        await uploadFiles(page, [{ name: 'TONE.VOC', mimeType: 'application/octet-stream', buffer: toneVoc }]);
        await page.waitForFunction(() => zebHeld.length > 0);
        expect(await page.evaluate(() => zebPage.unsaved()) > 0, 'the change counts as kept before it is written');
        const dialogs = [];
        page.on('dialog', (d) => { dialogs.push(d.type()); d.dismiss(); });
        await page.close({ runBeforeUnload: true });
        await page.waitForTimeout(1000);
        expect(dialogs.length === 1 && dialogs[0] === 'beforeunload', 'leaving with a change not kept asked ' + JSON.stringify(dialogs));
        expect(!page.isClosed() && await page.evaluate(() => zebPage.state()) === 'running', 'the page went although the user stayed');
        // The write goes through: now the page goes without a question.
        await page.evaluate(() => { zebHeld.forEach((write) => write()); });
        await page.waitForFunction(() => zebPage.unsaved() === 0);
        await page.goto('about:blank', { timeout: 5000 })
            .catch((e) => { throw new Error('the page did not go (' + JSON.stringify(dialogs) + ', ' + e.message + ')'); });
        expect(dialogs.length === 1, 'leaving with everything kept asked ' + JSON.stringify(dialogs));
    } finally { await b.close(); }
});

test('quit: File / Quit ends the program cleanly and the page says so', async () => {
    const b = await browser();
    try {
        const { page } = await started(b, { welcome: true });
        await click(page, menu(FILE, 6).slice(0, 2));
        const [cx, cy] = await canvasPoint(page, 66, 24 + 13 * 5);
        await page.mouse.click(cx, cy);
        await page.waitForFunction(() => zebPage.state() === 'ended', null, { timeout: 10000 });
        const status = await page.evaluate(() => document.body.dataset.zebStatus);
        expect(status === '0', 'the program ended with status ' + status);
        const lines = await page.evaluate(() => zebPage.messages());
        expect(lines.at(-1) === 'ZEB has ended. Reload the page to start it again.', 'the page says: ' + lines.at(-1));
    } finally { await b.close(); }
});

test('one page at a time: a second page of the same browser leaves drive C: to the first', async () => {
    const b = await browser();
    try {
        const { context, page: first } = await started(b);
        const second = await context.newPage();
        await second.goto(url);
        await second.waitForFunction(() => window.zebPage && zebPage.state() === 'elsewhere');
        const lines = await second.evaluate(() => zebPage.messages());
        expect(lines[0] === 'ZEB is already open in another tab or window of this browser, with drive C:. ' +
               'Close it there (or use it there), then reload this page.', 'the second page says: ' + lines[0]);
        expect(await first.evaluate(() => zebPage.state()) === 'running', 'the first page stopped');
        // Once the first has gone, a reload of the second runs ZEB.
        await first.close();
        await second.reload();
        await second.waitForFunction(() => window.zebPage && zebPage.frames() > 0, null, { timeout: 20000 });
    } finally { await b.close(); }
});

test('isolation: without the cross-origin headers the page names what is missing', async () => {
    const { match } = await start('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', pageDir, '0'],
                                  /port (\d+)/);
    const b = await browser();
    try {
        const page = await (await b.newContext()).newPage();
        await page.goto(`http://127.0.0.1:${match[1]}/`);
        await page.waitForFunction(() => document.body.dataset.zebState === 'missing');
        const text = await page.textContent('#missing');
        expect(text === 'ZEB cannot run in this page: the browser lacks SharedArrayBuffer and cross-origin isolation ' +
               '(the server must send the headers Cross-Origin-Opener-Policy: same-origin and ' +
               'Cross-Origin-Embedder-Policy: require-corp).', 'the page says: ' + text);
        expect(await page.isHidden('#zeb'), 'the screen is shown anyway');
    } finally { await b.close(); }
});

let passed = 0, failed = 0;
try {
    golden = goldenShots();
    url = await serve();
    for (const t of tests) {
        if (only && !t.name.includes(only)) continue;
        const t0 = Date.now();
        try {
            await t.fn();
            ++passed;
            console.log(`ok   ${t.name} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
        } catch (e) {
            ++failed;
            console.log(`FAIL ${t.name}: ${e.message.split('\n')[0]}`);
        }
    }
} catch (e) {
    ++failed;
    console.log('FAIL setting up: ' + e.message);
} finally {
    endChildren();
    fs.rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
