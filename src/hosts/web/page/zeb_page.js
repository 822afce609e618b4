// The page around ZEB: starts the program (zeb.js) on a worker, shows its
// frames on the canvas, sends it the pointer and keys, runs its sound
// through Web Audio, and keeps drive C: in IndexedDB with upload and
// download.  The parts shared with the program (web_shared.h) are found
// through zeb_web_layout().
'use strict';
(function () {
let W = 640, H = 480;  // the machine's screen, as its frames give it
const DRIVE_BYTES = 64 * 1024 * 1024;  // what drive C: holds at most
// Options a page that embeds this one (or a test) may set before it loads:
//   window.zebOptions = { microphoneWaitMs }  how long a recording waits for
//                                             the microphone question (30 s)
const options = window.zebOptions || {};
const messages = document.getElementById('messages');
const canvas = document.getElementById('screen');

function say(text) {
    const p = document.createElement('p');
    p.textContent = text;
    messages.appendChild(p);
    console.log('[zeb] ' + text);
}

// ---- what the browser must have
function lacking() {
    const lacks = [];
    if (typeof WebAssembly !== 'object') lacks.push('WebAssembly');
    if (typeof SharedArrayBuffer === 'undefined') lacks.push('SharedArrayBuffer');
    if (!window.crossOriginIsolated)
        lacks.push('cross-origin isolation (the server must send the headers ' +
                   'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp)');
    if (!window.indexedDB) lacks.push('IndexedDB');
    return lacks;
}
const lacks = lacking();
if (lacks.length) {
    const p = document.getElementById('missing');
    p.textContent = 'ZEB cannot run in this page: the browser lacks ' + lacks.join(' and ') + '.';
    p.hidden = false;
    document.body.dataset.zebState = 'missing';
    return;
}
document.getElementById('zeb').hidden = false;

// ---- sound: one AudioContext, running while the program uses a device
let audio = null;
try {
    // 20 ms a render: the browser's audio threads wake half as often as
    // at its smallest latency (a few percent of a core less while sound
    // plays); the host's ring is kept short to match (web_shared.h).
    audio = new AudioContext({ latencyHint: 0.02 });
} catch (e) {
    say('This browser gives the page no Web Audio (' + e.message + '): ZEB plays and records nothing.');
}
let audioUse = 0, touched = false, worklets = null;
function runAudio() {
    if (!audio) return;
    if (audioUse > 0 && touched) audio.resume();
    else if (audioUse === 0 && audio.state === 'running') audio.suspend();
}
function firstTouch() {
    if (touched) return;
    touched = true;
    runAudio();
}

// ---- the program
const Module = window.Module = {
    arguments: [],
    zebAudioRate: audio ? audio.sampleRate : 0,
    zebMicrophoneWaitMs: Number(options.microphoneWaitMs) > 0 ? Math.round(Number(options.microphoneWaitMs)) : 30000,
    print: (t) => console.log(t),
    printErr: (t) => {
        console.warn(t);
        if (t.startsWith('zeb: ')) say(t.slice(5));
    },
    preRun: [() => {
        const FS = Module.FS;
        FS.mkdir('/c');
        FS.mount(Module.IDBFS, {}, '/c');
        Module.addRunDependency('drive-c');
        FS.syncfs(true, (err) => {
            if (err) say('Drive C: could not be read from the browser\'s storage (' + err + '); it starts empty.');
            Module.removeRunDependency('drive-c');
        });
    }],
    onRuntimeInitialized: attach,
    onExit: ended,
    onAbort: (what) => {
        say('ZEB stopped with an internal error (' + what + '). Reload the page to start again.');
        document.body.dataset.zebState = 'aborted';
    },
    zebAudioUse: (delta) => {
        audioUse = Math.max(0, audioUse + delta);
        runAudio();
    },
    zebAskMicrophone: askMicrophone,
    zebReleaseMicrophone: releaseMicrophone,
    zebTitle: (t) => { document.title = t; },
    zebSay: say,
};

let L = null, i32 = null, u8 = null, running = false, framesShown = 0;

function attach() {
    const p = Module._zeb_web_layout() >> 2;
    const v = new Uint32Array(Module.HEAPU8.buffer, 0);
    const at = (k) => v[p + k];
    L = {
        wake: at(0), input: at(1), frameSeq: at(2), frameTaken: at(3), rowsFrom: at(4), rowsTo: at(5),
        pixels: at(6), audioRate: at(7), outOpen: at(8), outUnderruns: at(9), outPlayed: at(10), out: at(11),
        micState: at(12), inOpen: at(13), inDropped: at(14), inRing: at(15),
        inputCapacity: at(16), outCapacity: at(17), inCapacity: at(18), eventSize: at(19),
        frameWidth: at(20), frameHeight: at(21), colsFrom: at(22), colsTo: at(23),
    };
    i32 = new Int32Array(Module.HEAPU8.buffer);
    u8 = Module.HEAPU8;
    running = true;
    document.body.dataset.zebState = 'running';
    showFrames();
    startInput();
    startWorklets();
    watchFiles();
    listFiles();
}

function ended(status) {
    running = false;
    document.body.dataset.zebState = 'ended';
    document.body.dataset.zebStatus = String(status);
    persist();
    say('ZEB has ended' + (status ? ' (status ' + status + ')' : '') + '. Reload the page to start it again.');
    if (audio) audio.suspend();
}

// ---- the screen
// A low-latency canvas: its frames go to the display without a pass
// through the page's own compositing, which costs most of a frame's time.
const g = canvas.getContext('2d', { alpha: false, desynchronized: true });
let image = g.createImageData(W, H);
// Until the program's first frame (its start takes a moment).
g.fillStyle = '#aaa';
g.font = '16px monospace';
g.fillText('Starting ZEB...', 16, 28);
function showFrames() {
    const seqAt = L.frameSeq >> 2;
    let last = 0;
    const take = () => {
        const seq = Atomics.load(i32, seqAt);
        if (seq !== last) {
            const fw = Atomics.load(i32, L.frameWidth >> 2), fh = Atomics.load(i32, L.frameHeight >> 2);
            if (fw > 0 && fh > 0 && (fw !== W || fh !== H)) {
                W = canvas.width = fw;
                H = canvas.height = fh;
                image = g.createImageData(W, H);
                fitScreen();
            }
            const from = Atomics.load(i32, L.rowsFrom >> 2), to = Atomics.load(i32, L.rowsTo >> 2);
            const left = Atomics.load(i32, L.colsFrom >> 2), right = Atomics.load(i32, L.colsTo >> 2);
            if (to > from && right > left) {
                image.data.set(u8.subarray(L.pixels + from * W * 4, L.pixels + to * W * 4), from * W * 4);
                g.putImageData(image, 0, 0, left, from, right - left, to - from);
            }
            last = seq;
            ++framesShown;
            Atomics.store(i32, L.frameTaken >> 2, seq);
            wakeMachine();
        }
    };
    const loop = async () => {
        while (running) {
            if (Atomics.waitAsync) {
                const r = Atomics.waitAsync(i32, seqAt, last);
                if (r.async) await r.value;
            } else {
                await new Promise((done) => setTimeout(done, 16));
            }
            take();
        }
    };
    take();
    loop();
    fitScreen();
    window.addEventListener('resize', fitScreen);
}

// Whole multiples of the screen where they fit; otherwise in proportion.
function fitScreen() {
    const view = document.getElementById('view');
    const aw = view.clientWidth, ah = view.clientHeight;
    let scale = Math.min(aw / W, ah / H);
    if (scale >= 1) scale = Math.floor(scale);
    const dpr = window.devicePixelRatio || 1;
    // Whole device pixels per screen pixel where the scale allows.
    const css = scale >= 1 ? Math.floor(scale * dpr) / dpr : scale;
    canvas.style.width = (W * css) + 'px';
    canvas.style.height = (H * css) + 'px';
}

// ---- input
function wakeMachine() {
    Atomics.add(i32, L.wake >> 2, 1);
    Atomics.notify(i32, L.wake >> 2);
}

const EVENT_MOVE = 1, EVENT_BUTTON = 2, EVENT_KEY = 3;
function sendEvent(type, x, y, name) {
    if (!running) return false;
    const ring = L.input >> 2, cap = L.inputCapacity, size = L.eventSize;
    const w = Atomics.load(i32, ring), r = Atomics.load(i32, ring + 1);
    if (((w - r) >>> 0) >= cap) return false;  // the machine is far behind: the event is dropped
    const at = L.input + 8 + (w & (cap - 1)) * size;
    const e = new Int32Array(Module.HEAPU8.buffer, at, 3);
    e[0] = type; e[1] = x; e[2] = y;
    const bytes = new Uint8Array(Module.HEAPU8.buffer, at + 12, 12);
    bytes.fill(0);
    if (name) for (let i = 0; i < name.length && i < 12; ++i) bytes[i] = name.charCodeAt(i);
    Atomics.store(i32, ring, (w + 1) | 0);
    wakeMachine();
    return true;
}

let lastX = -1, lastY = -1;
function screenPoint(e) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) * W / r.width);
    const y = Math.floor((e.clientY - r.top) * H / r.height);
    return [Math.min(W - 1, Math.max(0, x)), Math.min(H - 1, Math.max(0, y))];
}
function movePointer(e) {
    const [x, y] = screenPoint(e);
    if (x === lastX && y === lastY) return;
    lastX = x; lastY = y;
    sendEvent(EVENT_MOVE, x, y);
}

const KEY_NAMES = {
    Enter: 'ENTER', Escape: 'ESC', Backspace: 'BACKSPACE', Tab: 'TAB', ' ': 'SPACE',
    ArrowUp: 'UP', ArrowDown: 'DOWN', ArrowLeft: 'LEFT', ArrowRight: 'RIGHT', Home: 'HOME', End: 'END',
    PageUp: 'PGUP', PageDown: 'PGDN', Insert: 'INS', Delete: 'DEL',
};
// The same names as the window's keys: printable ASCII as itself, the rest by name.
function keyName(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return null;  // the browser's own shortcuts
    if (KEY_NAMES[e.key]) return KEY_NAMES[e.key];
    if (/^F([1-9]|1[0-2])$/.test(e.key)) return e.key;
    if (e.key.length === 1) {
        const c = e.key.charCodeAt(0);
        if (c > 0x20 && c < 0x7f) return e.key;
    }
    return null;
}

function startInput() {
    canvas.addEventListener('pointermove', movePointer);
    canvas.addEventListener('pointerdown', (e) => {
        firstTouch();
        canvas.focus();
        const button = e.button === 0 ? 0 : e.button === 2 ? 1 : e.button === 1 ? 2 : -1;
        if (button < 0) return;
        movePointer(e);
        canvas.setPointerCapture(e.pointerId);
        sendEvent(EVENT_BUTTON, button, 1);
        e.preventDefault();
    });
    canvas.addEventListener('pointerup', (e) => {
        const button = e.button === 0 ? 0 : e.button === 2 ? 1 : e.button === 1 ? 2 : -1;
        if (button < 0) return;
        movePointer(e);
        sendEvent(EVENT_BUTTON, button, 0);
    });
    canvas.addEventListener('contextmenu', (e) => e.preventDefault());
    document.addEventListener('keydown', (e) => {
        firstTouch();
        if (e.target instanceof HTMLInputElement || e.target instanceof HTMLButtonElement) return;
        const name = keyName(e);
        if (!name) return;
        sendEvent(EVENT_KEY, 0, 0, name);
        e.preventDefault();
    });
    document.addEventListener('pointerdown', firstTouch);
    canvas.focus();
}

// ---- sound
function startWorklets() {
    if (!audio) return;
    worklets = audio.audioWorklet.addModule('zeb_worklet.js').then(() => {
        const buffer = Module.HEAPU8.buffer;
        const out = new AudioWorkletNode(audio, 'zeb-out', {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
            processorOptions: { buffer, ring: L.out, capacity: L.outCapacity, open: L.outOpen,
                                underruns: L.outUnderruns, played: L.outPlayed },
        });
        out.connect(audio.destination);
        const input = new AudioWorkletNode(audio, 'zeb-in', {
            numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1], channelCount: 1,
            channelCountMode: 'explicit',
            processorOptions: { buffer, ring: L.inRing, capacity: L.inCapacity, open: L.inOpen, dropped: L.inDropped },
        });
        input.connect(audio.destination);  // silent: it is pulled only when connected
        return { out, input };
    }).catch((e) => {
        say('The page\'s sound could not start (' + e.message + '): ZEB plays and records nothing.');
        return null;
    });
}

function micAnswer(state) {
    Atomics.store(i32, L.micState >> 2, state);
    Atomics.notify(i32, L.micState >> 2);
}
// The microphone while a recording has it, and the question the page is
// waiting on (one at a time): a recording that stopped waiting for its
// answer lets it go, and the answer, when it comes, is stopped.
let microphone = null, question = null;
function letGo() {
    if (question) question.gone = true;
    question = null;
}
function releaseMicrophone() {
    letGo();
    if (microphone) {
        microphone.source.disconnect();
        microphone.stream.getTracks().forEach((t) => t.stop());
        microphone = null;
    }
    micAnswer(0);  // not asked: the next recording asks again
}
async function askMicrophone() {
    const MIC_ON = 2, MIC_NONE = 3;
    letGo();
    const asked = question = { gone: false };
    const gone = (stream) => {
        if (!asked.gone) return false;
        stream.getTracks().forEach((t) => t.stop());
        return true;
    };
    try {
        if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia)
            throw Object.assign(new Error('this browser gives pages no microphone'), { name: 'NotSupportedError' });
        const stream = await navigator.mediaDevices.getUserMedia({
            audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 },
        });
        if (gone(stream)) return;  // the recording stopped waiting for it
        const nodes = await worklets;
        if (gone(stream)) return;
        if (!nodes) {
            stream.getTracks().forEach((t) => t.stop());
            throw new Error('the page\'s sound did not start');
        }
        const source = audio.createMediaStreamSource(stream);
        source.connect(nodes.input);
        microphone = { stream, source };
        question = null;
        micAnswer(MIC_ON);
    } catch (e) {
        if (asked.gone) return;
        question = null;
        const why = e.name === 'NotAllowedError' ? 'the browser was not allowed to use the microphone'
                  : e.name === 'NotFoundError' ? 'there is no microphone'
                  : (e.message || String(e));
        say('Recording hears silence: ' + why + '.');
        micAnswer(MIC_NONE);
    }
}

// ---- drive C: in IndexedDB
// Each change to the drive is written to the browser's storage as soon as
// the one before it is; until then, leaving the page asks first.
let changes = 0, kept = 0, persisting = false;
function persist() {
    if (persisting) return;
    persisting = true;
    const upTo = changes;
    Module.FS.syncfs(false, (err) => {
        persisting = false;
        // The write lists the drive first and reads each file later: a file
        // the program renamed or removed in between (a Save's temporary)
        // fails it.  Changed since: write the drive again as it is now.
        if (err && changes !== upTo) {
            persist();
            return;
        }
        if (err) {
            say('Drive C: could not be written to the browser\'s storage (' + err + '): ' +
                'the files are here until the page closes; download them to keep them.');
        } else {
            kept = upTo;
            document.body.dataset.zebSaved = String(kept);
        }
        if (!err && kept !== changes) persist();
    });
}
let listTimer = 0;
function changed() {
    ++changes;
    setTimeout(persist, 0);  // after the rest of this task's changes
    clearTimeout(listTimer);
    listTimer = setTimeout(listFiles, 100);
}
window.addEventListener('beforeunload', (e) => {
    if (!L || kept === changes) return;
    persist();
    e.preventDefault();
    e.returnValue = '';
});
// Every write, rename and removal on the drive (the program's, proxied to
// this thread, and the page's own) is kept in storage a moment later.
function watchFiles() {
    const FS = Module.FS;
    const under = (path) => typeof path === 'string' && path.startsWith('/c/');
    const close = FS.close;
    FS.close = function (stream) {
        const wrote = stream && (stream.flags & 3) !== 0 && under(stream.path);
        const r = close.apply(this, arguments);
        if (wrote) changed();
        return r;
    };
    for (const name of ['rename', 'unlink', 'rmdir', 'mkdir', 'truncate']) {
        const f = FS[name];
        FS[name] = function () {
            const r = f.apply(this, arguments);
            if (Array.prototype.some.call(arguments, under)) changed();
            return r;
        };
    }
}

function driveFiles() {
    const FS = Module.FS, out = [];
    for (const name of FS.readdir('/c')) {
        if (name === '.' || name === '..') continue;
        try {
            const st = FS.stat('/c/' + name);
            if (FS.isFile(st.mode)) out.push({ name, size: st.size });
        } catch (e) { /* gone meanwhile */ }
    }
    out.sort((a, b) => a.name < b.name ? -1 : 1);
    return out;
}
function driveUsed() { return driveFiles().reduce((n, f) => n + f.size, 0); }

function listFiles() {
    const list = document.getElementById('files');
    list.textContent = '';
    for (const f of driveFiles()) {
        const li = document.createElement('li');
        const name = document.createElement('span');
        name.textContent = f.name;
        const size = document.createElement('span');
        size.className = 'size';
        size.textContent = f.size < 1024 ? f.size + ' B' : Math.round(f.size / 1024) + ' KB';
        const get = document.createElement('button');
        get.type = 'button';
        get.textContent = 'Download';
        get.title = 'Download ' + f.name;
        get.dataset.file = f.name;
        get.addEventListener('click', () => download(f.name));
        li.append(name, size, get);
        list.appendChild(li);
    }
}

function download(name) {
    let data;
    try {
        data = Module.FS.readFile('/c/' + name);
    } catch (e) {
        say(name + ' is no longer on drive C:.');
        listFiles();
        return;
    }
    const url = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// A name as DOS takes it: upper case, 8 + 3 characters of those DOS allows.
function dosName(name) {
    name = name.replace(/^.*[\\/]/, '').toUpperCase();
    const dot = name.lastIndexOf('.');
    let base = dot > 0 ? name.slice(0, dot) : name, ext = dot > 0 ? name.slice(dot + 1) : '';
    const clean = (s) => s.replace(/[^A-Z0-9!#$%&'()\-@^_`{}~]/g, '_');
    base = clean(base.replace(/[. ]/g, '')).slice(0, 8) || 'FILE';
    ext = clean(ext.replace(/[. ]/g, '')).slice(0, 3);
    return ext ? base + '.' + ext : base;
}
function exists(path) {
    try { Module.FS.stat(path); return true; } catch (e) { return false; }
}
// A name that is taken becomes NAME1, NAME2... (the base cut to fit).
function freeName(dos) {
    if (!exists('/c/' + dos)) return dos;
    const dot = dos.indexOf('.');
    const base = dot >= 0 ? dos.slice(0, dot) : dos, ext = dot >= 0 ? dos.slice(dot) : '';
    for (let n = 1; n < 100000; ++n) {
        const tail = String(n);
        const candidate = base.slice(0, 8 - tail.length) + tail + ext;
        if (!exists('/c/' + candidate)) return candidate;
    }
    return null;
}

function isVoc(bytes) {
    const sig = 'Creative Voice File\x1a';
    if (bytes.length < sig.length) return false;
    for (let i = 0; i < sig.length; ++i) if (bytes[i] !== sig.charCodeAt(i)) return false;
    return true;
}

async function upload(files) {
    if (!running) { say('ZEB has ended: reload the page to add files.'); return; }
    let quotaFree = Infinity;
    try {
        if (navigator.storage && navigator.storage.estimate) {
            const e = await navigator.storage.estimate();
            quotaFree = e.quota - e.usage;
        }
    } catch (e) { /* no estimate: the write says */ }
    for (const file of files) {
        const dos = dosName(file.name);
        const driveFree = DRIVE_BYTES - driveUsed();
        if (file.size > driveFree || file.size > quotaFree) {
            const mb = (n) => (n / 1048576).toFixed(1) + ' MB';
            say(file.name + ' (' + mb(file.size) + ') was not added: ' +
                (file.size > driveFree ? 'drive C: has ' + mb(Math.max(0, driveFree)) + ' free of ' + mb(DRIVE_BYTES)
                                       : 'the browser lets this page store only ' + mb(Math.max(0, quotaFree)) + ' more') + '.');
            continue;
        }
        const target = freeName(dos);
        if (!target) { say(file.name + ' was not added: no free name for it on drive C:.'); continue; }
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch (e) {
            say(file.name + ' could not be read (' + e.message + ').');
            continue;
        }
        const temp = '/c/' + freeName('ZEBUPLD.$$$');
        try {
            Module.FS.writeFile(temp, bytes);
            Module.FS.rename(temp, '/c/' + target);
        } catch (e) {
            try { Module.FS.unlink(temp); } catch (e2) { /* not there */ }
            say(file.name + ' could not be added (' + e + ').');
            continue;
        }
        let line = file.name === target ? target + ' is on drive C:.' : file.name + ' is on drive C: as ' + target + '.';
        if (target !== dos) line += ' (' + dos + ' was already there and is unchanged.)';
        if (!isVoc(bytes)) line += ' It is not a VOC file: File / Load will say what it makes of it.';
        say(line);
    }
    changed();
}

document.getElementById('upload-button').addEventListener('click', () => document.getElementById('upload').click());
document.getElementById('upload').addEventListener('change', (e) => {
    const files = Array.from(e.target.files);
    e.target.value = '';
    upload(files);
});
window.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
window.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    if (e.dataTransfer && e.dataTransfer.files.length) upload(Array.from(e.dataTransfer.files));
});

// For tests and the curious: the page's state, read-only.
window.zebPage = {
    state: () => document.body.dataset.zebState || 'starting',
    frames: () => framesShown,
    audio: () => L && {
        rate: audio ? audio.sampleRate : 0, state: audio ? audio.state : 'none',
        open: Atomics.load(i32, L.outOpen >> 2), underruns: Atomics.load(i32, L.outUnderruns >> 2),
        played: Atomics.load(i32, L.outPlayed >> 2) >>> 0, mic: Atomics.load(i32, L.micState >> 2),
        dropped: Atomics.load(i32, L.inDropped >> 2),
    },
    files: () => L ? driveFiles() : [],
    unsaved: () => changes - kept,  // changes to drive C: not yet in the browser's storage
    upload,
    messages: () => Array.from(messages.children, (p) => p.textContent),
    audioContext: () => audio,
    outNode: async () => { const n = await worklets; return n && n.out; },
};

function load() {
    const script = document.createElement('script');
    script.src = 'zeb.js';
    script.onerror = () => say('zeb.js could not be loaded from the server.');
    document.body.appendChild(script);
}
// One page at a time has drive C:: two would each write back their own view
// of it to the browser's storage, and one would remove the other's new files.
// A reload waits a moment for the page before it to let go.
if (navigator.locks && window.AbortSignal && AbortSignal.timeout) {
    navigator.locks.request('zeb-drive-c', { signal: AbortSignal.timeout(3000) }, () => {
        load();
        return new Promise(() => {});  // held until the page goes
    }).catch(() => {
        document.body.dataset.zebState = 'elsewhere';
        say('ZEB is already open in another tab or window of this browser, with drive C:. ' +
            'Close it there (or use it there), then reload this page.');
    });
} else {
    load();
}
})();
