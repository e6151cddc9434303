// The page in headless Chromium, one case per run:
//   node browser_test.js CASE SITE_DIR NATIVE_PROGRAM
// Cases: startup, clock, frames, key, part, resize, badpart, figures.
// Frames are compared with the native program's raw record of the same run,
// read as it is written through a FIFO (only the frames asked for are kept).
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

// The RGBA pixels of native frames, by index: runs the native program with
// the arguments and keeps the frames asked for.
function nativeFrames(args, indexes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "holvandrik-web-"));
  const fifo = path.join(dir, "show.hvraw");
  execFileSync("mkfifo", [fifo]);
  const child = spawn(nativeProgram, ["--record", fifo, ...args], { stdio: ["ignore", "ignore", "ignore"] });
  const wanted = new Set(indexes);
  const last = Math.max(...indexes);
  const frames = new Map();
  return new Promise((resolve) => {
    let buffered = Buffer.alloc(0);
    let at = -kHeaderSize;  // bytes of frames read, less the header
    const stream = fs.createReadStream(fifo, { highWaterMark: 1 << 20 });
    stream.on("data", (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      if (at < 0) {
        if (buffered.length < kHeaderSize) return;
        buffered = buffered.subarray(kHeaderSize);
        at = 0;
      }
      while (buffered.length >= kFrameSize) {
        const index = buffered.readUInt32LE(0);
        if (wanted.has(index)) frames.set(index, rgbaOf(buffered.subarray(0, kFrameSize)));
        buffered = buffered.subarray(kFrameSize);
        if (index >= last) {
          stream.destroy();
          child.kill();
          fs.rmSync(dir, { recursive: true, force: true });
          resolve(frames);
          return;
        }
      }
    });
  });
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

async function openPage(query, viewport) {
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
  await page.goto(origin + "/" + (query || ""), { waitUntil: "load" });
  const close = async () => {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { page, problems, close };
}

const state = (page) => page.evaluate(() => holvandrik.state);
async function waitFor(page, predicate, timeoutMs, what) {
  const start = Date.now();
  while (!(await page.evaluate(predicate))) {
    if (Date.now() - start > timeoutMs) fail("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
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
    await waitFor(page, () => holvandrik.firstPlayback !== undefined, 5000, "the first buffer to play");
    await new Promise((r) => setTimeout(r, 500));
    const sample = () => page.evaluate(() => ({ frames: holvandrik.audioPosition(), at: performance.now(),
      context: holvandrik.context.currentTime, pulled: holvandrik.graphFrames }));
    const a = await sample();
    await new Promise((r) => setTimeout(r, 10000));
    const b = await sample();
    const drift = Math.abs((b.frames - a.frames) / 44.1 - (b.at - a.at));
    console.log(`position moved ${((b.frames - a.frames) / 44100).toFixed(3)} s in ${((b.at - a.at) / 1000).toFixed(3)} s;` +
      ` the audio context's time ${(b.context - a.context).toFixed(3)} s, pulled ${((b.pulled - a.pulled) / 44100).toFixed(3)} s`);
    check(drift <= 50, `the sound's position follows real time (off by ${drift.toFixed(1)} ms over 10 s)`);
    await close();
  },

  async frames() {
    const { page, close } = await openPage("");
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 300, 30000, "scene frames");
    const shots = [];
    for (let i = 0; i < 4; i++) {
      shots.push(await shownFrame(page));
      await new Promise((r) => setTimeout(r, 700));
    }
    await close();
    const native = await nativeFrames([], shots.map((s) => s.index));
    for (const shot of shots)
      check(differingPixels(shot.rgba, native.get(shot.index)) === 0,
        `frame ${shot.index} is the native frame ${shot.index} (${differingPixels(shot.rgba, native.get(shot.index))} pixels differ)`);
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

  async part() {
    const { page, close } = await openPage("?part=5");
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 300, 30000, "scene frames");
    const shot = await shownFrame(page);
    await close();
    const native = await nativeFrames(["--part", "5"], [shot.index]);
    check(differingPixels(shot.rgba, native.get(shot.index)) === 0, `?part=5 shows frame ${shot.index} of --part 5`);
  },

  async resize() {
    const { page, close } = await openPage("");
    await waitFor(page, () => holvandrik.frameIndex === 0, 20000, "the start-up screen");
    for (const [width, height] of [[1200, 600], [500, 900], [1440, 1080]]) {
      await page.setViewport({ width, height });
      await new Promise((r) => setTimeout(r, 200));
      const box = await page.evaluate(() => holvandrik.letterbox());
      const fits = Math.abs(box.width * 3 - box.height * 4) <= 4 && (box.width === width || box.height === height);
      check(fits, `at ${width}x${height} the picture is ${box.width}x${box.height}, 4:3 and letterboxed`);
    }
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
    const before = await page.evaluate(() => ({ frames: holvandrik.frames, at: performance.now(), n: holvandrik.busyTimes.length }));
    await new Promise((r) => setTimeout(r, 20000));
    const after = await page.evaluate((n) => ({ frames: holvandrik.frames, at: performance.now(),
      busy: holvandrik.busyTimes.slice(n) }), before.n);
    const busy = after.busy.sort((x, y) => x - y);
    const seconds = (after.at - before.at) / 1000;
    console.log(`main-thread time per presented frame: median ${busy[busy.length >> 1].toFixed(2)} ms`);
    console.log(`frames presented in ${seconds.toFixed(2)} s: ${after.frames - before.frames}` +
      ` (refreshes: ${Math.round(seconds * 25175000 / 359200)})`);
    if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });
    await close();
  },
};

if (!cases[caseName]) fail("no case " + caseName);
cases[caseName]().then(() => process.exit(0), (e) => fail(e.stack || String(e)));
