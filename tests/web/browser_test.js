// The page in headless Chromium, one case per run:
//   node browser_test.js CASE SITE_DIR NATIVE_PROGRAM
// Cases: startup, clock, frames, part, key, again, hidden, resize, badpart;
// figures (not a test) prints the figures and, with SCREENSHOT=FILE, takes a
// screenshot. Frames are compared with the native program's raw record of
// the same run, read as it is written through a FIFO: the inputs of every
// frame up to the last one wanted, the pixels of the frames asked for.
"use strict";
const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [caseName, siteDir, nativeProgram] = process.argv.slice(2);
const kFrameSize = 64784;
const kHeaderSize = 16;

function fail(message) {
  console.error("FAIL: " + message);
  process.exit(1);
}
function check(condition, message) {
  if (!condition) fail(message);
  console.log("ok: " + message);
}

// A static server of the site on a free port of localhost.
function serve() {
  const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(siteDir, name === "/" ? "index.html" : name);
    if (!file.startsWith(siteDir) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The native program's raw record of the same run, read as it is written:
// the inputs of every frame up to the last index asked for, and the RGBA
// pixels of the frames asked for.
function nativeRecord(args, last, pixelIndexes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "holvandrik-web-"));
  const fifo = path.join(dir, "show.hvraw");
  execFileSync("mkfifo", [fifo]);
  const child = spawn(nativeProgram, ["--record", fifo, ...args], { stdio: ["ignore", "ignore", "ignore"] });
  const wanted = new Set(pixelIndexes);
  const inputs = [];
  const frames = new Map();
  return new Promise((resolve) => {
    const finish = () => {
      child.kill();
      fs.rmSync(dir, { recursive: true, force: true });
      resolve({ inputs, frames });
    };
    let buffered = Buffer.alloc(0);
    let at = -kHeaderSize;  // bytes of frames read, less the header
    const stream = fs.createReadStream(fifo, { highWaterMark: 1 << 20 });
    stream.on("end", finish);
    stream.on("data", (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      if (at < 0) {
        if (buffered.length < kHeaderSize) return;
        buffered = buffered.subarray(kHeaderSize);
        at = 0;
      }
      while (buffered.length >= kFrameSize) {
        const index = buffered.readUInt32LE(0);
        inputs[index] = inputsOf(buffered);
        if (wanted.has(index)) frames.set(index, rgbaOf(buffered.subarray(0, kFrameSize)));
        buffered = buffered.subarray(kFrameSize);
        if (index >= last) {
          stream.removeAllListeners("end");
          stream.destroy();
          finish();
          return;
        }
      }
    });
  });
}
const nativeFrames = async (args, indexes) => (await nativeRecord(args, Math.max(...indexes), indexes)).frames;

// A raw record's inputs as the page logs them: index, kind, scene,
// frameCounter, noiseIndex, songPos, songRow, sceneTime, retraceTicks.
function inputsOf(frame) {
  return [frame.readUInt32LE(0), frame[4], frame[5], frame[6], frame[7], frame.readInt16LE(8), frame.readInt16LE(10),
    frame.readUInt16LE(12), frame.readUInt16LE(14)];
}

// The page's frames against the native ones of the same index: their
// inputs, every one; a refresh the page skipped is named as such.
function checkInputs(log, native, what) {
  let differing = 0;
  let first = "";
  for (let i = 0; i < log.length; i++) {
    const page = log[i], expected = native[page[0]];
    if (i > 0 && page[1] === 1 && page[8] - log[i - 1][8] > 1 && !first)
      first = `the page skipped ${page[8] - log[i - 1][8] - 1} refreshes before frame ${page[0]}; `;
    if (!expected || page.join() !== expected.join()) {
      if (differing++ === 0)
        first += `frame ${page[0]}: page [${page}] native [${expected}]`;
    }
  }
  check(differing === 0 && log.length > 0,
    `${what}: the inputs of all ${log.length} frames the page presented are the native frames' of their index` +
    (differing ? ` (${differing} differ; ${first})` : ""));
}

// A raw record's frame through its colour table, as the page shows it.
function rgbaOf(frame) {
  const palette = frame.subarray(16, 16 + 768), pixels = frame.subarray(16 + 768);
  const out = new Uint8Array(64000 * 4);
  const expand = (v) => Math.floor((v * 255 + 31) / 63);
  for (let i = 0; i < 64000; i++) {
    const c = pixels[i] * 3;
    out.set([expand(palette[c]), expand(palette[c + 1]), expand(palette[c + 2]), 255], i * 4);
  }
  return out;
}

function differingPixels(a, b) {
  let count = 0;
  for (let i = 0; i < a.length; i += 4)
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) count++;
  return count;
}

async function openPage(query, viewport, beforeLoad) {
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "holvandrik-chromium-"));
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", `--user-data-dir=${profile}`, "--autoplay-policy=user-gesture-required"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args,
    defaultViewport: viewport || { width: 960, height: 720 } });
  const page = await browser.newPage();
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push("console error: " + m.text()); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("request", (r) => { if (!r.url().startsWith(origin + "/")) problems.push("request outside: " + r.url()); });
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(origin + "/" + (query || ""), { waitUntil: "load" });
  const close = async () => {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { page, browser, problems, close };
}

async function waitFor(page, predicate, timeoutMs, what, ...args) {
  const start = Date.now();
  while (!(await page.evaluate(predicate, ...args))) {
    if (Date.now() - start > timeoutMs) fail("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}
// Run in the page: the pixels of the canvas inside the picture's rectangle
// that are not the crisp scaling of the frame last presented (the host's
// scaler: a whole-number enlargement to at least the size, then a linear
// reduction, so that only pixels an edge runs through are blends), and
// those outside it that are not black.
function crispDifferences(box) {
  const taps = (size, out) => {
    const f = Math.max(1, Math.ceil(out / size)), enlarged = size * f, result = [];
    for (let o = 0; o < out; o++) {
      let u = Math.max(0, Math.floor((2 * o + 1) * enlarged * 256 / (2 * out)) - 128);
      let t = u >> 8, weight = u & 255;
      if (t >= enlarged - 1) [t, weight] = [enlarged - 1, 0];
      const edge = Math.floor((t + 1) / f) !== Math.floor(t / f);
      result.push([Math.floor(t / f), edge ? weight : 0]);
    }
    return result;
  };
  const blend = (a, b, w) => (a * (256 - w) + b * w) >> 8;
  const picture = holvandrik.picture();
  const columns = taps(320, box.width), rows = taps(200, box.height);
  const lines = new Map();
  const line = (r) => {
    if (!lines.has(r)) {
      const out = new Uint8Array(box.width * 4);
      columns.forEach(([i, w], x) => {
        for (let c = 0; c < 3; c++) {
          const a = picture[(r * 320 + i) * 4 + c];
          out[x * 4 + c] = w ? blend(a, picture[(r * 320 + i + 1) * 4 + c], w) : a;
        }
      });
      lines.set(r, out);
    }
    return lines.get(r);
  };
  const canvas = document.getElementById("screen");
  const shown = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let differ = 0, bars = 0;
  for (let y = 0; y < canvas.height; y++) {
    const inside = y >= box.y && y < box.y + box.height;
    const [r, w] = inside ? rows[y - box.y] : [0, 0];
    const upper = inside ? line(r) : null, lower = inside && w ? line(r + 1) : null;
    for (let x = 0; x < canvas.width; x++) {
      const at = (y * canvas.width + x) * 4;
      if (!inside || x < box.x || x >= box.x + box.width) {
        if (shown[at] || shown[at + 1] || shown[at + 2]) bars++;
        continue;
      }
      const p = (x - box.x) * 4;
      for (let c = 0; c < 3; c++) {
        const expected = w ? blend(upper[p + c], lower[p + c], w) : upper[p + c];
        if (shown[at + c] !== expected) {
          differ++;
          break;
        }
      }
    }
  }
  return { picture: differ, bars };
}

// The frame the canvas shows: its index and pixels, taken together.
const shownFrame = (page) => page.evaluate(() => ({ index: holvandrik.frameIndex, rgba: holvandrik.picture() }));

async function start(page) {
  await waitFor(page, () => holvandrik.state === "waiting" && holvandrik.frameIndex === 0, 20000, "the start-up screen");
  await page.mouse.click(100, 100);
  await waitFor(page, () => holvandrik.context && holvandrik.context.state === "running", 5000, "the audio to run");
}

const cases = {
  async startup() {
    const { page, problems, close } = await openPage("");
    await waitFor(page, () => holvandrik.state === "waiting" && holvandrik.frameIndex === 0, 20000, "the start-up screen");
    const shown = await shownFrame(page);
    const hint = await page.evaluate(() => !document.getElementById("hint").hidden);
    const native = (await nativeFrames([], [0])).get(0);
    check(hint, "the hint to click stands beside the picture");
    check(differingPixels(shown.rgba, native) === 0, "before the gesture the canvas shows native frame 0");
    check(problems.length === 0, "no console error and no request outside the page's origin " + problems.join("; "));
    await close();
  },

  async clock() {
    const { page, close } = await openPage("");
    await start(page);
    await waitFor(page, () => holvandrik.report && holvandrik.report.frame > holvandrik.songFrame, 10000,
      "the song to play");
    await new Promise((r) => setTimeout(r, 500));
    const sample = () => page.evaluate(() => ({ frames: holvandrik.audioPosition(), at: performance.now(),
      context: holvandrik.context.currentTime, queued: holvandrik.queuedEnd, worklet: !!holvandrik.node.port,
      gaps: holvandrik.gaps, dry: holvandrik.report.dry }));
    const a = await sample();
    await new Promise((r) => setTimeout(r, 10000));
    const b = await sample();
    const drift = Math.abs((b.frames - a.frames) / 44.1 - (b.at - a.at));
    console.log(`position moved ${((b.frames - a.frames) / 44100).toFixed(3)} s in ${((b.at - a.at) / 1000).toFixed(3)} s;` +
      ` the audio context's time ${(b.context - a.context).toFixed(3)} s, mixed ${((b.queued - a.queued) / 44100).toFixed(3)} s`);
    check(a.worklet, "the sound plays through the AudioWorklet");
    check(b.gaps === 0, `the mix reaches it chunk after chunk, with no gap (${b.gaps})`);
    console.log(`the output ran short in ${b.dry - a.dry} of ${Math.round((b.context - a.context) * 44100 / 128)} render quanta`);
    check(drift <= 50, `the sound's position follows real time (off by ${drift.toFixed(1)} ms over 10 s)`);
    await close();
  },

  // 20 s of the show: every frame's inputs, and the pixels of a few, are
  // those of the native frame of its index.
  async frames() {
    const { page, close } = await openPage("");
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 300, 30000, "scene frames");
    const shots = [];
    for (let i = 0; i < 6; i++) {
      shots.push(await shownFrame(page));
      await new Promise((r) => setTimeout(r, 2500));
    }
    const log = await page.evaluate(() => holvandrik.log);
    await close();
    const native = await nativeRecord([], log[log.length - 1][0], shots.map((s) => s.index));
    checkInputs(log, native.inputs, "the show");
    for (const shot of shots) {
      const differ = differingPixels(shot.rgba, native.frames.get(shot.index));
      check(differ === 0, `frame ${shot.index} is the native frame ${shot.index} (${differ} pixels differ)`);
    }
  },

  async key() {
    const { page, close } = await openPage("");
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 250, 30000, "the show");
    await page.keyboard.press("Space");
    await waitFor(page, () => holvandrik.state === "ended", 10000, "the end");
    const after = await page.evaluate(() => ({ audio: holvandrik.context.state, end: !document.getElementById("end").hidden,
      node: holvandrik.node }));
    check(after.end, "a key ends the show and the end state shows");
    check(after.audio === "suspended" && after.node === null, "the sound stops");
    await close();
  },

  // The last ?part counts, as on the command line, and ?g=0 and ?mute=0
  // are off: the frames are those of --part 5 without -g, with sound.
  async part() {
    const { page, close } = await openPage("?part=4&part=5&g=0&mute=0");
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 300, 30000, "scene frames");
    const shot = await shownFrame(page);
    await new Promise((r) => setTimeout(r, 3000));
    const log = await page.evaluate(() => holvandrik.log);
    const muted = await page.evaluate(() => holvandrik.muted);
    await close();
    check(muted === false, "?mute=0 plays the sound");
    const native = await nativeRecord(["--part", "5"], log[log.length - 1][0], [shot.index]);
    // The start-up screen stands until the gesture; the part's frames follow
    // it, each with the index it has in the whole show, as natively.
    check(log[0][1] === 0, "?part=5 shows the start-up screen until the show is started");
    checkInputs(log.slice(1), native.inputs, "?part=5");
    check(log[1][2] === 4 && log[1][5] === 17, `?part=5 starts at the tunnel (scene ${log[1][2]}, order ${log[1][5]})`);
    check(differingPixels(shot.rgba, native.frames.get(shot.index)) === 0, `?part=5 shows frame ${shot.index} of --part 5`);
  },

  // The canvas at its size in device pixels shows the picture 4:3,
  // letterboxed, scaled as the native window scales it.
  async resize() {
    const { page, close } = await openPage("");
    await waitFor(page, () => holvandrik.frameIndex === 0, 20000, "the start-up screen");
    for (const [width, height, scale] of [[1200, 600, 1], [500, 900, 1], [1000, 700, 1.5], [1440, 1080, 1]]) {
      await page.setViewport({ width, height, deviceScaleFactor: scale });
      await waitFor(page, (w, h) => holvandrik.drawnSize === `${w}x${h}`, 5000, "the canvas drawn at its new size",
        Math.round(width * scale), Math.round(height * scale));
      const box = await page.evaluate(() => holvandrik.letterbox());
      const [w, h] = [Math.round(width * scale), Math.round(height * scale)];
      const fits = Math.abs(box.width * 3 - box.height * 4) <= 4 && (box.width === w || box.height === h);
      check(fits, `at ${width}x${height} (${scale} device pixels a pixel) the picture is ${box.width}x${box.height}` +
        ` of ${w}x${h}, 4:3 and letterboxed`);
      const differ = await page.evaluate(crispDifferences, box);
      check(differ.picture === 0 && differ.bars === 0,
        `there it is the crisp scaling of the frame (${differ.picture} pixels differ), the bars black (${differ.bars} not)`);
    }
    await close();
  },

  // While the tab is hidden (another tab in front) the show and its sound
  // run on, in step: the frames that come after show the song at the
  // refresh they are drawn for, as the native frames of that refresh do,
  // and the canvas is drawn again when the tab is shown.
  async hidden() {
    const { page, browser, close } = await openPage("");
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 300, 30000, "the show");
    const look = () => page.evaluate(() => ({ index: holvandrik.frameIndex, position: holvandrik.audioPosition(),
      at: performance.now(), draws: holvandrik.draws, visibility: document.visibilityState }));
    const other = await browser.newPage();
    await other.bringToFront();
    const before = await look();
    await new Promise((r) => setTimeout(r, 5000));
    const during = await look();
    await page.bringToFront();
    await waitFor(page, (draws) => holvandrik.draws > draws + 2, 5000, "the canvas to be drawn again", during.draws);
    await new Promise((r) => setTimeout(r, 1000));
    const log = await page.evaluate(() => holvandrik.log);
    await close();
    const seconds = (during.at - before.at) / 1000;
    check(before.visibility === "hidden" && during.visibility === "hidden", "the page is hidden behind another tab");
    const refreshes = seconds * 25175000 / 359200;
    check(Math.abs(during.index - before.index - refreshes) < 0.05 * refreshes,
      `hidden for ${seconds.toFixed(2)} s the show ran on: ${during.index - before.index} frames for ${refreshes.toFixed(0)} refreshes`);
    const heard = (during.position - before.position) / 44100;
    check(Math.abs(heard - seconds) < 0.05, `and its sound: ${heard.toFixed(3)} s played`);
    const native = await nativeRecord([], log[log.length - 1][8], []);
    let skipped = 0, outOfStep = 0;
    for (let i = 0; i < log.length; i++) {
      if (i > 1) skipped += log[i][8] - log[i - 1][8] - 1;
      const page = log[i], expected = native.inputs[page[8]];
      if ([2, 5, 6, 7].some((k) => page[k] !== expected[k])) outOfStep++;
    }
    check(outOfStep === 0, `all ${log.length} frames show the song where the native frame of their refresh does` +
      ` (${outOfStep} do not; the page skipped ${skipped} refreshes)`);
  },

  // Where the page has no AudioWorklet (served from an origin that is not
  // secure) the sound plays through a ScriptProcessor, and the show is the
  // same.
  async scriptprocessor() {
    const { page, problems, close } = await openPage("", undefined,
      () => Object.defineProperty(BaseAudioContext.prototype, "audioWorklet", { get: () => undefined }));
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 300, 30000, "the show");
    const look = () => page.evaluate(() => ({ position: holvandrik.audioPosition(), at: performance.now(),
      worklet: !!holvandrik.node.port }));
    const a = await look();
    await new Promise((r) => setTimeout(r, 3000));
    const b = await look();
    const log = await page.evaluate(() => holvandrik.log);
    await close();
    const drift = Math.abs((b.position - a.position) / 44.1 - (b.at - a.at));
    check(!a.worklet, "the sound plays through a ScriptProcessor");
    check(drift <= 50, `the sound's position follows real time (off by ${drift.toFixed(1)} ms over 3 s)`);
    const native = await nativeRecord([], log[log.length - 1][0], []);
    checkInputs(log, native.inputs, "the show");
    check(problems.length === 0, "no console error " + problems.join("; "));
  },

  // A key ends the show; "Play again" starts it again from the start-up
  // screen, and it plays as the first time.
  async again() {
    const { page, problems, close } = await openPage("");
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 100, 30000, "the show");
    await page.keyboard.press("Space");
    await waitFor(page, () => holvandrik.state === "ended", 10000, "the end");
    await page.click("#again");
    await waitFor(page, () => holvandrik.frameIndex > 400, 40000, "the show to play again");
    const after = await page.evaluate(() => ({ state: holvandrik.state, audio: holvandrik.context.state,
      end: !document.getElementById("end").hidden, log: holvandrik.log }));
    check(after.state === "running" && !after.end && after.audio === "running", "after Play again the show runs, with sound");
    check(after.log[0][0] === 0 && after.log[0][1] === 0, "it starts again from the start-up screen");
    const native = await nativeRecord([], after.log[after.log.length - 1][0], []);
    checkInputs(after.log, native.inputs, "the show played again");
    check(problems.length === 0, "no console error " + problems.join("; "));
    await close();
  },

  async badpart() {
    const { page, close } = await openPage("?part=9");
    await waitFor(page, () => holvandrik.state === "failed", 20000, "the failure");
    const text = await page.evaluate(() => document.getElementById("message").textContent);
    check(/--part needs a number from 1 to 7/.test(text), "a bad ?part says why on the page: " + text.trim());
    await close();
  },

  // Figures, not a test: main-thread time per frame at 1440x1080, frames over
  // 20 s, and a screenshot.
  async figures() {
    const { page, close } = await openPage("", { width: 1440, height: 1080 });
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 400, 30000, "the show");
    const figures = () => ({ frames: holvandrik.frames, at: performance.now(), n: holvandrik.busyTimes.length,
      program: Module._webBusyMs(), js: holvandrik.jsBusy, draw: holvandrik.drawBusy, draws: holvandrik.draws,
      log: holvandrik.log.length, dry: holvandrik.report.dry });
    const before = await page.evaluate(figures);
    await new Promise((r) => setTimeout(r, 20000));
    const after = await page.evaluate(figures);
    after.busy = await page.evaluate((n) => holvandrik.busyTimes.slice(n), before.n);
    const busy = after.busy.sort((x, y) => x - y);
    const seconds = (after.at - before.at) / 1000;
    const frames = after.frames - before.frames, draws = after.draws - before.draws;
    console.log(`main-thread time per presented frame: median ${busy[busy.length >> 1].toFixed(2)} ms` +
      ` (the program ${((after.program - before.program) / frames).toFixed(2)} ms a frame;` +
      ` drawing ${((after.draw - before.draw) / draws).toFixed(2)} ms on each of ${draws} animation frames;` +
      ` the sound ${((after.js - before.js - after.draw + before.draw) / frames).toFixed(2)} ms a frame)`);
    const log = (await page.evaluate(() => holvandrik.log)).slice(before.log - 1, after.log);
    let skipped = 0;
    for (let i = 1; i < log.length; i++) skipped += log[i][8] - log[i - 1][8] - 1;
    console.log(`frames presented in ${seconds.toFixed(2)} s: ${frames} (refreshes: ${Math.round(seconds * 25175000 / 359200)});` +
      ` refreshes skipped: ${skipped}; the sound's output ran short in ${after.dry - before.dry} render quanta`);
    if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });
    await close();
  },
};

if (!cases[caseName]) fail("no case " + caseName);
cases[caseName]().then(() => process.exit(0), (e) => fail(e.stack || String(e)));
