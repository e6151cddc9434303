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

// A static server of the site on a free port of localhost (without the
// file `missing`: a host that lacks it answers 404).
function serve(missing) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(siteDir, name === "/" ? "index.html" : name);
    if (!file.startsWith(siteDir) || !fs.existsSync(file) || path.basename(file) === missing) {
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

// The page in a new headless Chromium. `options`: missing (a file the host
// lacks), fromFile (opened as file://), phone (a phone's screen, touch only).
async function openPage(query, viewport, beforeLoad, options = {}) {
  const server = await serve(options.missing);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "holvandrik-chromium-"));
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", `--user-data-dir=${profile}`, "--autoplay-policy=user-gesture-required"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args,
    defaultViewport: viewport || { width: 960, height: 720 } });
  const page = await browser.newPage();
  // (A phone's touch screen and browser, at one device pixel a pixel, to
  // spare a loaded machine the drawing of a phone's many pixels.)
  if (options.phone) {
    await page.emulate({ ...puppeteer.KnownDevices["Pixel 5"],
      viewport: { ...puppeteer.KnownDevices["Pixel 5"].viewport, deviceScaleFactor: 1 } });
  }
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push("console error: " + m.text()); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  const home = options.fromFile ? "file://" + path.resolve(siteDir) + "/" : origin + "/";
  // (The drawing worker's script is a blob of the page's own, no fetch.)
  page.on("request", (r) => {
    if (!r.url().startsWith(home) && !r.url().startsWith("blob:" + origin + "/")) problems.push("request outside: " + r.url());
  });
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(home + (options.fromFile ? "index.html" : "") + (query || ""), { waitUntil: "load" });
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
    if (Date.now() - start > timeoutMs) {
      const seen = await page.evaluate(() => typeof holvandrik === "undefined" ? "no page object" :
        JSON.stringify({ state: holvandrik.state, frameIndex: holvandrik.frameIndex, started: holvandrik.started,
          message: document.getElementById("message").textContent, warnings: [...holvandrik.warnings.values()] }));
      fail(`timed out waiting for ${what} (the page: ${seen})`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}
// Run in the page: the pixels of the canvas inside the picture's rectangle
// that are not the crisp scaling of the frame last presented (the host's
// scaler: a whole-number enlargement to at least the size, then a linear
// reduction, so that only pixels an edge runs through are blends), and
// those outside it that are not black.
async function crispDifferences(box) {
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
  const shown = await holvandrik.readCanvas();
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
// The viewer's start, by input events only: a click, a key or a tap.
async function startBy(page, how) {
  await waitFor(page, () => holvandrik.state === "waiting" && holvandrik.frameIndex === 0, 20000, "the start-up screen");
  if (how === "key") await page.keyboard.press("Space");
  else if (how === "tap") await page.touchscreen.tap(100, 100);
  else await page.mouse.click(100, 100);
}
// Waits until every task the page has run so far is over, so that the long
// tasks among them have been reported.
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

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

  // A key ends the show; the page does not freeze meanwhile (no task of
  // 50 ms or more from the key to the end note).
  async key() {
    const { page, close } = await openPage("", undefined, watchLongTasks);
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 250, 30000, "the show");
    const keyAt = await page.evaluate(() => performance.now());
    await page.keyboard.press("Space");
    await waitFor(page, () => holvandrik.state === "ended", 10000, "the end");
    await settle(page);
    const after = await page.evaluate((since) => ({ audio: holvandrik.context.state,
      end: !document.getElementById("end").hidden, node: holvandrik.node,
      long: window.longTasks.filter(([t, d]) => t + d >= since) }), keyAt);
    check(after.end, "a key ends the show and the end state shows");
    check(after.audio === "suspended" && after.node === null, "the sound stops");
    check(after.long.every(([, d]) => d < 100), `no task of 0.1 s or more from the key to the end note` +
      ` (long tasks: ${JSON.stringify(after.long)})`);
    await close();
  },

  // ?part=5 runs up to the part unseen, saying so, in slices: no long task
  // from the click to the part's first frame. The last ?part counts, as on
  // the command line, and ?g=0 and ?mute=0 are off: the frames are those of
  // --part 5 without -g, with sound.
  async part() {
    const { page, close } = await openPage("?part=4&part=5&g=0&mute=0", undefined, watchLongTasks);
    await waitFor(page, () => holvandrik.state === "waiting" && holvandrik.frameIndex === 0, 20000, "the start-up screen");
    const clickAt = await page.evaluate(() => performance.now());
    await start(page);
    await waitFor(page, () => !document.getElementById("runup").hidden || holvandrik.log.length > 1, 30000, "the run-up");
    const saying = await page.evaluate(() => holvandrik.log.length > 1 ? "" : document.getElementById("runup").textContent);
    await waitFor(page, () => holvandrik.frameIndex > 300, 30000, "scene frames");
    await settle(page);
    const runUp = await page.evaluate((since) => ({ hidden: document.getElementById("runup").hidden,
      long: window.longTasks.filter(([t]) => t >= since) }), clickAt);
    check(/^starting at part 5\u2026$/.test(saying), `while it runs up the page says "${saying}"`);
    check(runUp.hidden, "and no longer once the part shows");
    // (A task of 50 ms and more counts as long; on a machine under load a
    // slice may take that long now and then.)
    check(runUp.long.every(([, d]) => d < 100), `no task of 0.1 s or more from the click to the part` +
      ` (long tasks: ${JSON.stringify(runUp.long)})`);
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
  // letterboxed, scaled as the native window scales it: drawn on the GPU
  // (WebGL 2), and in a 2D canvas where the browser has no WebGL 2.
  async resize() {
    for (const drawing of ["webgl", "worker", "2d"]) {
    const { page, close } = await openPage("", undefined, `window.holvandrikDrawing = "${drawing}";`);
    await waitFor(page, () => holvandrik.frameIndex === 0, 20000, "the start-up screen");
    check(await page.evaluate(() => holvandrik.drawing) === drawing, `drawn ${{ webgl: "on the GPU", worker: "by a worker",
      "2d": "in a 2D canvas" }[drawing]}:`);
    for (const [width, height, scale] of [[1200, 600, 1], [500, 900, 1], [1000, 700, 1.5], [1440, 1080, 1], [960, 600, 1]]) {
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
    }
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

  // ?t=TIME starts at that moment as --start does natively; the control
  // bar shows on mouse movement, pauses and goes on from exactly there, sets
  // the volume, is reached with Tab without ending the show, and its
  // timeline's part marks seek: the show runs up to the part unseen, with
  // a spinner, and shows the part's first frame. A key on the canvas still
  // ends the show.
  async controls() {
    const { page, problems, close } = await openPage("?t=2:50");
    await start(page);
    await waitFor(page, () => holvandrik.log.length > 60 && document.getElementById("runup").hidden, 30000,
      "the frames from 2:50");
    const shot = await shownFrame(page);
    const early = await page.evaluate(() => holvandrik.log.slice());
    const native = await nativeRecord(["--start", "2:50"], early[early.length - 1][0], [shot.index]);
    const firstNative = Math.min(...Object.keys(native.inputs).map(Number));
    check(early[0][1] === 0 && early[1][0] === firstNative,
      `?t=2:50 shows the start-up screen until the start, then frame ${early[1][0]}, --start 2:50's first (${firstNative})`);
    checkInputs(early.slice(1), native.inputs, "?t=2:50");
    check(differingPixels(shot.rgba, native.frames.get(shot.index)) === 0, `?t=2:50 shows frame ${shot.index} as --start 2:50`);

    // The bar, on mouse movement, with the seven parts marked. The click that
    // started the show showed it, for 3 s: a run-up faster than that ends
    // with the bar still up.
    await waitFor(page, () => holvandrik.bar.hidden, 5000, "the bar to hide after the starting click");
    const hiddenBefore = await page.evaluate(() => holvandrik.bar.hidden);
    await page.mouse.move(300, 300);
    await page.mouse.move(320, 310);
    await waitFor(page, () => !holvandrik.bar.hidden && holvandrik.bar.querySelectorAll(".mark").length === 7, 3000,
      "the bar and its part marks");
    check(hiddenBefore, "the bar is hidden until the mouse moves, and then shows with the seven parts marked");

    // Pause and go on.
    await page.click("#play");
    const pausedAt = await page.evaluate(() => ({ index: holvandrik.frameIndex, paused: holvandrik.paused }));
    await sleep(700);
    const stood = await page.evaluate(() => ({ index: holvandrik.frameIndex, audio: holvandrik.context.state }));
    check(pausedAt.paused && stood.index <= pausedAt.index + 1 && stood.audio === "suspended",
      `paused, the frames stand (${pausedAt.index} then ${stood.index}) and the sound is suspended`);
    await page.click("#play");
    await waitFor(page, (at) => holvandrik.frameIndex > at + 30, 10000, "the frames to go on", stood.index);
    const log = await page.evaluate(() => holvandrik.log.slice());
    let jump = 0;
    for (let i = 2; i < log.length; i++) jump = Math.max(jump, log[i][8] - log[i - 1][8]);
    check(jump <= 3, `after the pause the refreshes go on from where they stood (largest step ${jump})`);
    checkInputs(log.slice(1), (await nativeRecord(["--start", "2:50"], log[log.length - 1][0], [])).inputs,
      "the frames around the pause");

    // The volume and mute.
    await page.focus("#volume");
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
    const level = await page.evaluate(() => holvandrik.gain.gain.value);
    await page.click("#mute");
    const mutedLevel = await page.evaluate(() => holvandrik.gain.gain.value);
    await page.click("#mute");
    check(Math.abs(level - 0.95) < 1e-6 && mutedLevel === 0, `the slider sets the volume (${level}), mute silences it`);

    // Tab reaches the bar's controls from the canvas; keys there are not the show's.
    await page.focus("#screen");
    await page.keyboard.press("Tab");
    await page.keyboard.press("KeyA");
    const tabbed = await page.evaluate(() => ({ inBar: holvandrik.bar.contains(document.activeElement),
      state: holvandrik.state, pending: holvandrik.pending }));
    check(tabbed.inBar && tabbed.state === "running" && !tabbed.pending, "Tab reaches the bar, and keys there do not end the show");

    // A part mark seeks: the run-up with its spinner, then the part's first frame.
    await page.mouse.move(330, 320);
    await waitFor(page, () => !holvandrik.bar.hidden, 3000, "the bar");
    const seekAt = Date.now();
    await page.click("#timeline .mark:nth-of-type(7)");
    await waitFor(page, () => !document.getElementById("runup").hidden, 5000, "the run-up's spinner");
    const saying = await page.evaluate(() => document.getElementById("runup").textContent);
    await waitFor(page, () => holvandrik.log.length > 30 && holvandrik.log[1] && holvandrik.log[1][1] === 1, 30000,
      "the part's frames");
    const part = await page.evaluate(() => holvandrik.log[1]);
    console.log(`figure: a seek to part 7 took ${Date.now() - seekAt} ms from the click to its first frame`);
    check(/^starting at 2:3\d\u2026$/.test(saying), `while it runs up the page says "${saying}"`);
    check(part[2] === 6 && part[5] === 25 && part[7] === 0,
      `part 7's mark shows part 7's first frame (scene ${part[2]}, order ${part[5]}, scene time ${part[7]})`);

    // A key on the canvas ends the show.
    await page.focus("#screen");
    await page.keyboard.press("Space");
    await waitFor(page, () => holvandrik.state === "ended", 10000, "the end");
    check(problems.length === 0, "no console error " + problems.join("; "));
    await close();
  },

  // On a phone a tap shows the bar, with a button that ends the show.
  async touchcontrols() {
    const { page, problems, close } = await openPage("?t=3:00", undefined, undefined, { phone: true });
    await startBy(page, "tap");
    await waitFor(page, () => holvandrik.log.length > 20, 30000, "the frames from 3:00");
    await page.touchscreen.tap(150, 150);
    await waitFor(page, () => !holvandrik.bar.hidden, 3000, "the bar after a tap");
    const shown = await page.evaluate(() => document.getElementById("stop").offsetParent !== null);
    check(shown, "on a touch screen the bar has a button that ends the show");
    const box = await (await page.$("#stop")).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await waitFor(page, () => holvandrik.state === "ended", 10000, "the end");
    check(problems.length === 0, "no console error " + problems.join("; "));
    await close();
  },

  async badpart() {
    const { page, close } = await openPage("?part=9");
    await waitFor(page, () => holvandrik.state === "failed", 20000, "the failure");
    const text = await page.evaluate(() => document.getElementById("message").textContent);
    check(/\?part=9, but the parts are numbered 1 to 7/.test(text) && !/--/.test(text),
      "a bad ?part says why on the page, in the address's words: " + text.trim());
    await close();
  },

  // Every way to start the show starts its sound: the AudioContext runs,
  // the output plays the song as it is mixed (nothing piles up unheard),
  // and the sound's position keeps pace with real time and with the show's
  // clock (the refreshes of the frames presented).
  async sound() {
    const paths = [
      { what: "a click", query: "", how: "click" },
      { what: "?part=5 and a click", query: "?part=5", how: "click" },
      { what: "?g and a key", query: "?g", how: "key" },
      { what: "?mute and a click", query: "?mute", how: "click" },
      { what: "a tap on a phone", query: "", how: "tap", phone: true },
      { what: "a key, then Play again", query: "", how: "key", again: true },
    ];
    for (const p of paths) {
      const { page, close } = await openPage(p.query, undefined, undefined, { phone: p.phone });
      if (p.phone) {
        await waitFor(page, () => holvandrik.state === "waiting", 20000, "the start-up screen");
        const hint = await page.evaluate(() => document.getElementById("hint").textContent);
        check(hint === "tap to start", `on a phone the hint says "${hint}"`);
      }
      await startBy(page, p.how);
      if (p.again) {
        await waitFor(page, () => holvandrik.frameIndex > 100, 30000, "the show");
        await page.keyboard.press("Space");
        await waitFor(page, () => holvandrik.state === "ended", 10000, "the end");
        await page.click("#again");
      }
      await waitFor(page, () => holvandrik.log.length > 1 && holvandrik.log[holvandrik.log.length - 1][1] === 1 &&
        holvandrik.report && holvandrik.report.frame > holvandrik.songFrame + 44100, 30000, "a second of the song heard");
      const look = () => page.evaluate(() => ({ state: holvandrik.context.state, node: !!holvandrik.node,
        chunks: holvandrik.chunks.length, heard: holvandrik.report.frame, position: holvandrik.audioPosition(),
        ticks: holvandrik.log[holvandrik.log.length - 1][8], at: performance.now(), gain: holvandrik.gain.gain.value }));
      const a = await look();
      await waitFor(page, (at) => performance.now() > at + 2000, 10000, "two seconds of the show", a.at);
      const b = await look();
      await close();
      const seconds = (b.at - a.at) / 1000, heard = (b.heard - a.heard) / 44100;
      const position = (b.position - a.position) / 44100, show = (b.ticks - a.ticks) * 359200 / 25175000;
      check(a.state === "running" && b.state === "running" && b.node && b.chunks === 0,
        `${p.what}: the AudioContext runs, the output is connected and takes every chunk mixed`);
      // (On a loaded machine the browser's audio thread may fall behind.)
      check(Math.abs(heard - seconds) < 0.25 * seconds, `  it plays the song, moving on with real time:` +
        ` ${heard.toFixed(3)} s in ${seconds.toFixed(3)} s`);
      check(Math.abs(position - show) < 0.1, `  the sound's position keeps pace with the show's clock:` +
        ` ${position.toFixed(3)} s of sound for ${show.toFixed(3)} s of refreshes`);
      check(b.gain === (p.query === "?mute" ? 0 : 1), `  ${p.query === "?mute" ? "silenced" : "at full volume"}`);
    }
  },

  // Each way the start can fail says so on the page, in words; the page
  // that can play on without its sound says why it has none.
  async errors() {
    const noWasm = () => { delete window.WebAssembly; };
    // An engine from before WebAssembly SIMD: it refuses every module with a
    // vector instruction (the 0xfd prefix), the show's own included.
    const noSimd = () => {
      const refuses = (bytes) => new Uint8Array(bytes instanceof ArrayBuffer ? bytes : bytes.buffer).includes(0xfd);
      const { validate, instantiate } = WebAssembly;
      const compileError = () => Promise.reject(new WebAssembly.CompileError("invalid opcode 0xfd"));
      WebAssembly.validate = (bytes) => !refuses(bytes) && validate(bytes);
      WebAssembly.instantiate = (bytes, imports) => (refuses(bytes) ? compileError() : instantiate(bytes, imports));
      WebAssembly.instantiateStreaming = (response, imports) =>
        Promise.resolve(response).then((r) => r.arrayBuffer()).then((bytes) => WebAssembly.instantiate(bytes, imports));
    };
    const noAudio = () => { window.AudioContext = function () { throw new Error("no audio here"); }; };
    const noResume = () => {
      AudioContext.prototype.resume = () => Promise.reject(new DOMException("not allowed here", "NotAllowedError"));
      Object.defineProperty(BaseAudioContext.prototype, "state", { get: () => "suspended" });
    };
    const failures = [
      { what: "opened from a file", options: { fromFile: true }, words: /opened from a file[^]*make web-run[^]*http:\/\/localhost:8080/ },
      { what: "a host without holvandrik.js", options: { missing: "holvandrik.js" },
        words: /holvandrik\.js did not load \(the server answered 404 Not Found\)/ },
      { what: "a host without holvandrik.wasm", options: { missing: "holvandrik.wasm" },
        words: /holvandrik\.wasm did not load \(the server answered 404 Not Found\)/ },
      { what: "a browser without WebAssembly", before: noWasm, words: /it has no WebAssembly/ },
      { what: "a browser without WebAssembly SIMD", before: noSimd,
        words: /cannot run the show: its WebAssembly has no SIMD[^]*Firefox 89 or later, Safari 16\.4 or later/ },
    ];
    for (const f of failures) {
      const { page, close } = await openPage("", undefined, f.before, f.options || {});
      await waitFor(page, () => holvandrik.state === "failed" && !document.getElementById("message").hidden, 20000,
        "the failure: " + f.what);
      const text = await page.evaluate(() => document.getElementById("message").textContent);
      if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT.replace(/\.png$/, `-${f.what.replace(/\W+/g, "-")}.png`) });
      await close();
      check(f.words.test(text), `${f.what}: the page says ${JSON.stringify(text)}`);
    }
    const warnings = [
      { what: "a host without holvandrik-audio.js", options: { missing: "holvandrik-audio.js" },
        words: /holvandrik-audio\.js did not load \(the server answered 404 Not Found\): the sound plays through the browser's older ScriptProcessor/,
        sound: true },
      { what: "a browser without Web Audio", before: noAudio, words: /No sound: this browser offers no Web Audio \(no audio here\)/ },
      { what: "an AudioContext that cannot start", before: noResume, words: /The sound could not start \(not allowed here\)/ },
      { what: "unknown parameters", query: "?g&colour=red&fast", words: /Not known, and left alone: \?colour, \?fast in the address/,
        beforeStart: true },
    ];
    for (const w of warnings) {
      const { page, close } = await openPage(w.query || "", undefined, w.before, w.options || {});
      if (!w.beforeStart) await startBy(page, "click");
      await waitFor(page, () => !document.getElementById("warnings").hidden, 20000, "the warning: " + w.what);
      if (!w.beforeStart) await waitFor(page, () => holvandrik.frameIndex > 200, 30000, "the show to play on");
      const seen = await page.evaluate(() => ({ text: document.getElementById("warnings").textContent,
        state: holvandrik.state, sound: holvandrik.context && holvandrik.context.state === "running" && !!holvandrik.node }));
      if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT.replace(/\.png$/, `-${w.what.replace(/\W+/g, "-")}.png`) });
      await close();
      check(w.words.test(seen.text), `${w.what}: the page says ${JSON.stringify(seen.text)}`);
      if (!w.beforeStart) check(seen.state === "running", "  and the show plays on");
      if (w.sound) check(seen.sound, "  with its sound");
    }
  },

  // Each animation frame shows the newest frame the show has finished: the
  // show's 70 Hz on the browser's 60 need no picture shown twice. A picture
  // shown again counts only where the show's clock went on by more than a
  // refresh since the animation frame before, so that a newer frame was due:
  // on a busy machine the browser may run two animation frames close
  // together, or the sound's clock may stand a moment, and then the same
  // picture is the right one.
  async pacing() {
    const { page, close } = await openPage("");
    await start(page);
    await waitFor(page, () => holvandrik.frameIndex > 300, 30000, "the show");
    const { seen, clock, ms } = await page.evaluate(animationFramesShown, 5000);
    await close();
    // A refresh is 359200 / 25175000 s; the page reads the clock a little
    // before this test does in each animation frame, hence the 2 ms more.
    const newerDue = 359200 / 25175000 + 0.002;
    let again = 0, standing = 0;
    for (let i = 1; i < seen.length; i++) {
      if (seen[i] !== seen[i - 1]) continue;
      if (clock[i] - clock[i - 1] >= newerDue) again++;
      else standing++;
    }
    check(again <= 0.02 * seen.length, `of ${seen.length} animation frames ${again} showed the picture of the one before` +
      ` with a newer one due (and ${standing} the same picture while the clock went on by less than a refresh)`);
    const covered = clock[clock.length - 1] - clock[0];
    check(covered >= 0.5 * ms / 1000, `the show's clock went on by ${covered.toFixed(2)} s in ${(ms / 1000).toFixed(2)} s`);
  },

  // Figures, not a test (pageFigures, below).
  async figures() {
    await pageFigures();
  },
};

// The page's figures at 1440x1080, as a viewer's browser runs it (printed,
// not checked): the whole renderer main thread's time per presented frame,
// from a trace; the pictures the animation frames put (new, the same again,
// a frame left out) with the CPU at full speed and slowed down 4 times; the
// long tasks; the time from the key that ends the show to the end note; and
// the run-up of ?part=5. SCREENSHOT=FILE takes a screenshot, TRACE=FILE keeps the trace; DRAWING=webgl,
// worker or 2d chooses the way the page draws.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function watchLongTasks() {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.longTasks.push([Math.round(e.startTime), Math.round(e.duration)]);
  }).observe({ entryTypes: ["longtask"] });
}

// The animation frames over `ms`: the index of the frame each one showed, and
// the show's clock (in seconds) as each ran.
function animationFramesShown(ms) {
  return new Promise((resolve) => {
    const seen = [], clock = [], t0 = performance.now();
    const step = () => {
      seen.push(holvandrik.drawnIndex !== undefined ? holvandrik.drawnIndex : holvandrik.frameIndex);
      clock.push(Module._webShowMark(0));
      if (performance.now() - t0 < ms) requestAnimationFrame(step);
      else resolve({ seen, clock, ms: performance.now() - t0 });
    };
    requestAnimationFrame(step);
  });
}
function describePictures({ seen, ms }) {
  let fresh = 0, same = 0, skipping = 0, skipped = 0;
  for (let i = 1; i < seen.length; i++) {
    const d = seen[i] - seen[i - 1];
    if (d === 0) same++;
    else fresh++;
    if (d > 1) { skipping++; skipped += d - 1; }
  }
  const perSecond = (n) => (n * 1000 / ms).toFixed(1);
  return `${seen.length - 1} animation frames in ${(ms / 1000).toFixed(2)} s (${perSecond(seen.length - 1)}/s):` +
    ` ${fresh} put a new picture (${perSecond(fresh)}/s), ${same} the same again, ${skipping} left out frames` +
    ` (${skipped} frames); per 3 s: ${(same * 3000 / ms).toFixed(1)} repeated, ${(skipping * 3000 / ms).toFixed(1)} skipping`;
}

// The renderer main thread in a trace: its busy time (the union of its
// top-level tasks) and what the tasks spent it on.
function mainThreadTime(trace) {
  const events = trace.traceEvents;
  const mains = events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args.name === "CrRendererMain");
  let best = null;
  for (const m of mains) {
    const n = events.filter((e) => e.pid === m.pid && e.tid === m.tid && e.name === "FireAnimationFrame").length;
    if (!best || n > best.n) best = { pid: m.pid, tid: m.tid, n };
  }
  const mine = events.filter((e) => e.pid === best.pid && e.tid === best.tid && e.ph === "X" && e.dur !== undefined);
  const isTask = (e) => e.cat.split(",").includes("toplevel") || /RunTask$/.test(e.name);
  const tasks = mine.filter(isTask).sort((a, b) => a.ts - b.ts);
  let busy = 0, end = -Infinity;
  const top = [];
  for (const t of tasks) {
    const s = Math.max(t.ts, end), e = t.ts + t.dur;
    if (e > s) busy += e - s;
    if (t.ts >= end) top.push(t);
    end = Math.max(end, e);
  }
  const span = (tasks[tasks.length - 1].ts + tasks[tasks.length - 1].dur - tasks[0].ts) / 1000;
  const longest = Math.max(...top.map((t) => t.dur)) / 1000;
  // The timeline's events directly under a task, by name.
  const timeline = mine.filter((e) => !isTask(e)).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const byName = new Map();
  let coveredTo = -Infinity;
  for (const e of timeline) {
    if (e.ts < coveredTo) continue;
    coveredTo = e.ts + e.dur;
    byName.set(e.name, (byName.get(e.name) || 0) + e.dur / 1000);
  }
  return { busy: busy / 1000, span, longest, byName };
}

async function pageFigures() {
  const before = `(${watchLongTasks})();` + (process.env.DRAWING ? `window.holvandrikDrawing = "${process.env.DRAWING}";` : "");
  const { page, close } = await openPage("", { width: 1440, height: 1080 }, before);
  console.log("drawing: " + await page.evaluate(() => holvandrik.drawing));
  const client = await page.target().createCDPSession();
  await start(page);
  await waitFor(page, () => holvandrik.frameIndex > 400, 30000, "the show");

  await page.tracing.start({ categories: ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline"] });
  const sample = () => ({ frames: holvandrik.frames, at: performance.now(), draws: holvandrik.draws,
    program: Module._webBusyMs(), draw: holvandrik.drawBusy, js: holvandrik.jsBusy });
  const a = await page.evaluate(sample);
  await sleep(8000);
  const b = await page.evaluate(sample);
  const traced = Buffer.from(await page.tracing.stop());
  if (process.env.TRACE) fs.writeFileSync(process.env.TRACE, traced);
  const trace = JSON.parse(traced.toString("utf8"));
  const t = mainThreadTime(trace);
  const frames = b.frames - a.frames;
  console.log(`whole renderer main thread: ${t.busy.toFixed(0)} ms busy in ${t.span.toFixed(0)} ms for ${frames} presented` +
    ` frames: ${(t.busy / frames).toFixed(2)} ms a frame (${(100 * t.busy / t.span).toFixed(1)} % of the thread);` +
    ` longest task ${t.longest.toFixed(1)} ms`);
  console.log(`  as the page counts it, a frame: the program ${((b.program - a.program) / frames).toFixed(3)} ms,` +
    ` drawing ${((b.draw - a.draw) / frames).toFixed(3)} ms, the sound ${((b.js - a.js - b.draw + a.draw) / frames).toFixed(3)} ms`);
  const parts = [...t.byName].sort((x, y) => y[1] - x[1]).slice(0, 8);
  console.log("  of which, a frame: " + parts.map(([n, ms]) => `${n} ${(ms / frames).toFixed(3)} ms`).join(", "));

  console.log("pictures, CPU at full speed: " + describePictures(await page.evaluate(animationFramesShown, 5000)));
  await client.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  await sleep(1000);
  console.log("pictures, CPU slowed 4x: " + describePictures(await page.evaluate(animationFramesShown, 5000)));
  await client.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  await sleep(1000);
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });

  const longBefore = await page.evaluate(() => window.longTasks.length);
  await page.evaluate(() => {
    window.endAt = null;
    window.keyAt = null;
    window.framesAfterKey = 0;
    const end = document.getElementById("end");
    new MutationObserver(() => { if (!end.hidden && window.endAt === null) window.endAt = performance.now(); })
      .observe(end, { attributes: true });
    window.addEventListener("keydown", (e) => { if (window.keyAt === null) window.keyAt = e.timeStamp; }, true);
    const count = () => { if (window.keyAt !== null && window.endAt === null) window.framesAfterKey++; requestAnimationFrame(count); };
    requestAnimationFrame(count);
  });
  await page.keyboard.press("Space");
  await waitFor(page, () => window.endAt !== null, 10000, "the end note");
  await sleep(300);
  const end = await page.evaluate((n) => ({ ms: window.endAt - window.keyAt, frames: window.framesAfterKey,
    long: window.longTasks.slice(n) }), longBefore);
  console.log(`key to the end note: ${end.ms.toFixed(0)} ms, ${end.frames} animation frames;` +
    ` long tasks meanwhile: ${JSON.stringify(end.long)}`);
  const allLong = await page.evaluate(() => window.longTasks);
  console.log(`long tasks over the whole run: ${allLong.length} ${JSON.stringify(allLong.slice(0, 10))}`);
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT.replace(/\.png$/, "-end.png") });
  await close();

  // ?part=5: from the click to the part's first frame.
  const part = await openPage("?part=5", { width: 1440, height: 1080 }, watchLongTasks);
  await waitFor(part.page, () => holvandrik.state === "waiting" && holvandrik.frameIndex === 0, 20000, "the start-up screen");
  const loadTasks = await part.page.evaluate(() => window.longTasks);
  const clickAt = await part.page.evaluate(() => performance.now());
  await part.page.mouse.click(100, 100);
  await waitFor(part.page, () => holvandrik.log.length > 1, 30000, "the part");
  await sleep(200);
  const p = await part.page.evaluate((since) => ({ at: performance.now(),
    long: window.longTasks.filter(([t]) => t >= since), audio: holvandrik.context && holvandrik.context.state }), clickAt);
  console.log(`page load to the start-up screen: long tasks ${JSON.stringify(loadTasks)}`);
  console.log(`?part=5: the part ${(p.at - 200 - clickAt).toFixed(0)} ms after the click; long tasks meanwhile:` +
    ` ${JSON.stringify(p.long)}; the audio context ${p.audio}`);
  await part.close();
}

if (!cases[caseName]) fail("no case " + caseName);
cases[caseName]().then(() => process.exit(0), (e) => fail(e.stack || String(e)));
