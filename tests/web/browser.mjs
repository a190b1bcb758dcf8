// What the page tests share: a static server for the web build, Debian's
// Chromium driven by playwright-core, the desktop build's headless dumps,
// and a PNG reader for them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

import { chromium } from 'playwright-core';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const webDir = resolve(process.env.CROSSFADE_WEB_DIR ?? join(root, 'build/web'));
export const desktopBin = resolve(process.env.CROSSFADE_DESKTOP ?? join(root, 'build/release/sim/crossfade'));
export const emuBin = resolve(process.env.CROSSFADE_EMU ?? join(root, 'build/release/emu/crossfade-emu'));
export const width = 220;
export const height = 176;
// How long one step of a page test may take (starting the browser, loading
// a page, waiting for the page's state or a download, a child process): far
// more than any needs on a busy machine, so that only a hang reaches it.
export const deadlineMs = 120000;

const mimeTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves `dir` on 127.0.0.1 at a free port; `missing` names files to answer
// with 404, `types` overrides MIME types by extension (to see the page
// fail) and `extra` serves more files next to the page ({name: path}).
// `answered` lists each request's path and status, the browser's own (such
// as a favicon.ico) included.
export async function serve(dir = webDir, { missing = [], types = {}, extra = {} } = {}) {
  const answered = [];
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const name = path.slice(1);
    const file = Object.hasOwn(extra, name) ? extra[name] : join(dir, path.endsWith('/') ? `${path}index.html` : path);
    const answer = (status, headers, body) => {
      answered.push({ path, status });
      res.writeHead(status, headers).end(body);
    };
    if ((!file.startsWith(dir) && !Object.hasOwn(extra, name)) || missing.some((m) => file.endsWith(`/${m}`))) {
      answer(404);
      return;
    }
    try {
      const body = readFileSync(file);
      const type = types[extname(file)] ?? mimeTypes[extname(file)] ?? 'application/octet-stream';
      answer(200, { 'Content-Type': type }, body);
    } catch {
      answer(404);
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  // A failed test that never closes its server does not keep node running.
  server.unref();
  const close = () => new Promise((ok) => {
    server.close(ok);
    server.closeAllConnections();
  });
  return { url: `http://127.0.0.1:${server.address().port}/`, close, answered };
}

// Debian's Chromium, headless, with a fresh profile (playwright makes one);
// the sandbox is off only for root, where Chromium cannot use it.
export function findChromium() {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        execFileSync('test', ['-x', join(dir, name)]);
        return join(dir, name);
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium not found on PATH (scripts/install-deps installs Debian\'s chromium)');
}

export function launch() {
  return chromium.launch({
    executablePath: findChromium(),
    timeout: deadlineMs,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A fresh context of `browser` whose waits all have the deadline above.
export async function newContext(browser, options = {}) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(deadlineMs);
  context.setDefaultNavigationTimeout(deadlineMs);
  return context;
}

// Reads an 8-bit, non-interlaced RGB or RGBA PNG: returns {width, height,
// rgb} with three bytes a pixel.
export function readPng(bytes) {
  const signature = [137, 80, 78, 71, 13, 10, 26, 10];
  if (!signature.every((b, i) => bytes[i] === b)) throw new Error('not a PNG');
  let at = 8;
  let w = 0, h = 0, type = 0;
  const data = [];
  while (at < bytes.length) {
    const len = bytes.readUInt32BE(at);
    const kind = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + len);
    if (kind === 'IHDR') {
      w = body.readUInt32BE(0);
      h = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || (type !== 2 && type !== 6) || body[12] !== 0) throw new Error('unsupported PNG format');
    } else if (kind === 'IDAT') {
      data.push(body);
    }
    at += 12 + len;
  }
  const bpp = type === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(data));
  const stride = w * bpp;
  const out = Buffer.alloc(w * h * bpp);
  for (let y = 0; y < h; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const a = x >= bpp ? out[y * stride + x - bpp] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? out[(y - 1) * stride + x - bpp] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 255;
    }
  }
  if (bpp === 3) return { width: w, height: h, rgb: out };
  const rgb = Buffer.alloc(w * h * 3);
  for (let i = 0; i < w * h; i += 1) out.copy(rgb, i * 3, i * 4, i * 4 + 3);
  return { width: w, height: h, rgb };
}

// The desktop build's frames for a press script with the stepped clock:
// frames[n] is the panel after pass n (RGB, 3 bytes a pixel).
export function desktopFrames({ frames, press = '', stepMs = 40 }) {
  const dir = mkdtempSync(join(tmpdir(), 'crossfade-dump-'));
  try {
    const args = ['--headless', '--frames', String(frames), '--dump', dir, '--clock', `step:${stepMs}`];
    if (press) args.push('--press', press);
    execFileSync(desktopBin, args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: deadlineMs });
    const out = [];
    for (const name of readdirSync(dir).sort()) {
      const m = /^frame-(\d+)\.png$/.exec(name);
      if (m) out[Number(m[1])] = readPng(readFileSync(join(dir, name))).rgb;
    }
    return out;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The emulator's headless frames of `image` for a press script: frames[n]
// is the panel after pass n (RGB, 3 bytes a pixel); `args` go before the
// image (--load-state FILE: passes count on from the snapshot's).
export function chipFrames({ frames, press = '', image = join(webDir, 'crossfade.elf'), args = [] }) {
  const dir = mkdtempSync(join(tmpdir(), 'crossfade-chip-dump-'));
  try {
    const all = ['--headless', '--frames', String(frames), '--dump', dir, ...args];
    if (press) all.push('--press', press);
    execFileSync(emuBin, [...all, image], { stdio: ['ignore', 'ignore', 'pipe'], timeout: deadlineMs });
    const out = [];
    for (const file of readdirSync(dir).sort()) {
      const m = /^frame-(\d+)\.png$/.exec(file);
      if (m) out[Number(m[1])] = readPng(readFileSync(join(dir, file))).rgb;
    }
    return out;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Runs `passes` passes on the page's console from its pass `from` + 1 with
// the buttons of `press` (a --press script, by the console's pass numbers),
// and returns the SHA-256 of the canvas after each.
export function runHashed(page, { passes, press = '', from = 0 }) {
  return page.evaluate(async ({ press, passes, from, pressTable }) => {
    const at = new Function('script', 'pass', pressTable);
    const c = document.getElementById('panel');
    const ctx = c.getContext('2d');
    const hashes = [];
    for (let p = from + 1; p <= from + passes; p += 1) {
      if (!window.crossfade.page.runPass(at(press, p))) return { halted: p, hashes };
      const rgba = ctx.getImageData(0, 0, c.width, c.height).data;
      const rgb = new Uint8Array((rgba.length / 4) * 3);
      for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
      }
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', rgb));
      hashes.push([...digest].map((b) => b.toString(16).padStart(2, '0')).join(''));
    }
    return { hashes };
  }, { press, passes, from, pressTable: `return (${pressAt.toString()})(script, pass);` });
}

// The buttons held in `pass` by a press script such as "A@10,B@20-25".
export function pressAt(script, pass) {
  const levels = { a: false, b: false, reset: false, flash: false };
  const names = { A: 'a', B: 'b', Reset: 'reset', Flash: 'flash' };
  for (const item of script ? script.split(',') : []) {
    const [, name, first, last] = /^(A|B|Reset|Flash)@(\d+)(?:-(\d+))?$/.exec(item);
    if (pass >= Number(first) && pass <= Number(last ?? first)) levels[names[name]] = true;
  }
  return levels;
}

// The page's canvas, read back as RGB (3 bytes a pixel).
export async function canvasRgb(page) {
  const base64 = await page.evaluate(() => {
    const c = document.getElementById('panel');
    const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array((rgba.length / 4) * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i];
      rgb[j + 1] = rgba[i + 1];
      rgb[j + 2] = rgba[i + 2];
    }
    let s = '';
    for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(base64, 'base64');
}

// Where two RGB pictures first differ, or null when they are equal.
export function firstDifference(a, b) {
  if (a.length !== b.length) return `sizes differ: ${a.length} and ${b.length} bytes`;
  for (let i = 0; i < a.length; i += 3) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
      const p = i / 3;
      return `first at (${p % width}, ${Math.floor(p / width)}): ${[...a.subarray(i, i + 3)]} vs ${[...b.subarray(i, i + 3)]}`;
    }
  }
  return null;
}

// Opens the page paused on `console` (the desktop one with the stepped
// clock), with `query` added, and waits for it to load.
export async function openPaused(context, url, { console = 'desktop', stepMs = 40, query = '' } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${url}index.html?console=${console}&clock=step:${stepMs}&paused${query}`);
  await page.waitForFunction(() => window.crossfade || window.crossfadeProblem);
  const problem = await page.evaluate(() => window.crossfadeProblem ?? null);
  if (problem) throw new Error(`the page did not start: ${problem}`);
  page.errors = errors;
  return page;
}
