// The page's speeds beside the native ones, in one run on one machine: the
// chip console unpaced in headless Chromium against the native own core
// (emu_bench), the desktop console on the page against the desktop build
// (host_bench); the page's start to its first chip frame, served locally;
// and the chip console's extra download, gzipped. Wall-clock figures depend
// on the machine and its load: the native and the page runs take turns.
//
// Usage: node bench/web_bench.mjs [--rounds N]   (needs build/release and
// build/web, and Debian's chromium; the targets are printed beside the
// figures, not enforced)
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { launch, newContext, root, serve, webDir } from '../tests/web/browser.mjs';

const usage = 'Usage: node bench/web_bench.mjs [--rounds N]   (N from 1 to 20, default 3)';
let rounds = 3;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i += 1) {
  if (args[i] === '--help' || args[i] === '-h') {
    console.log(usage);
    process.exit(0);
  }
  if (args[i] === '--rounds' && /^\d+$/.test(args[i + 1] ?? '') && Number(args[i + 1]) >= 1 && Number(args[i + 1]) <= 20) {
    rounds = Number(args[i + 1]);
    i += 1;
    continue;
  }
  console.error(`web_bench: bad argument '${args[i]}'\n${usage}`);
  process.exit(2);
}

const coreHz = 48e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const bin = (path) => join(root, 'build/release', path);

// The native own core's × real time, from emu_bench's speed line.
function nativeOwnCore() {
  const out = execFileSync(bin('bench/emu_bench'), ['--frames', '300', '--runs', '1'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const m = /^\s*own\s+([\d.]+)x real time/m.exec(out);
  if (!m) throw new Error(`emu_bench printed no speed of the own core:\n${out}`);
  return Number(m[1]);
}

function nativeDesktop() {
  const out = execFileSync(bin('bench/host_bench'), ['--frames', '2000', '--runs', '1'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const m = /unpaced: (\d+) frames\/s/.exec(out);
  if (!m) throw new Error(`host_bench printed no frames a second:\n${out}`);
  return Number(m[1]);
}

// Opens the page on `console` in a fresh context (nothing cached); returns
// the page and the ms from the start of its navigation to its first frame.
async function openPage(browser, url, console_) {
  const context = await newContext(browser);
  const page = await context.newPage();
  await page.goto(`${url}?console=${console_}`);
  await page.waitForFunction(() => performance.getEntriesByName('crossfade-first-frame').length > 0
    || window.crossfadeProblem);
  const problem = await page.evaluate(() => window.crossfadeProblem ?? null);
  if (problem) throw new Error(`the page did not start: ${problem}`);
  const firstMs = await page.evaluate(() => performance.getEntriesByName('crossfade-first-frame')[0].startTime);
  await page.evaluate(() => window.crossfade.page.setPaused(true));
  return { context, page, firstMs };
}

// The console unpaced for about two seconds of the page's clock: its passes
// alone in a loop (bare), then the page's own frame loop at the unpaced
// speed (running: the panel drawn once an animation frame, the readout
// kept); passes a second, and the chip's cycles a second.
async function unpacedOnPage(page) {
  const bare = await page.evaluate(() => {
    const none = { a: false, b: false, reset: false, flash: false };
    const c = window.crossfade.console;
    const measure = (run) => {
      let passes = 0;
      let cycles = 0;
      const start = performance.now();
      while (performance.now() - start < 2000) {
        run();
        passes += 1;
        cycles += c.lastPassCycles ?? 0;
      }
      const s = (performance.now() - start) / 1000;
      return { passes: passes / s, cycles: cycles / s };
    };
    return measure(() => c.runPass(none));
  });
  const running = await page.evaluate(() => new Promise((done) => {
    const c = window.crossfade.console;
    const p = window.crossfade.page;
    p.setSpeed('unpaced');
    p.setPaused(false);
    // Cycles since power-on: no button is pressed, so no restart.
    const start = [performance.now(), c.passes, c.cycles ?? 0];
    setTimeout(() => {
      p.setPaused(true);
      const s = (performance.now() - start[0]) / 1000;
      done({ passes: (c.passes - start[1]) / s, cycles: ((c.cycles ?? 0) - start[2]) / s });
    }, 2000);
  }));
  return { bare, running };
}

const chipFiles = ['crossfade-chip.wasm', 'crossfade-chip.js', 'chip-console.js', 'crossfade.elf'];
const sizes = chipFiles.map((f) => {
  const bytes = readFileSync(join(webDir, f));
  return { f, plain: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
});

const server = await serve();
const browser = await launch();
const figures = { own: [], host: [], chip: [], chipDrawn: [], desktop: [], desktopDrawn: [], first: [] };
try {
  for (let r = 0; r < rounds; r += 1) {
    console.error(`web_bench: round ${r + 1} of ${rounds}`);
    figures.own.push(nativeOwnCore());
    const chip = await openPage(browser, server.url, 'chip');
    figures.first.push(chip.firstMs);
    const chipRun = await unpacedOnPage(chip.page);
    figures.chip.push(chipRun.bare.cycles / coreHz);
    figures.chipDrawn.push(chipRun.running.cycles / coreHz);
    await chip.context.close();
    figures.host.push(nativeDesktop());
    const desktop = await openPage(browser, server.url, 'desktop');
    const desktopRun = await unpacedOnPage(desktop.page);
    figures.desktop.push(desktopRun.bare.passes);
    figures.desktopDrawn.push(desktopRun.running.passes);
    await desktop.context.close();
  }
} finally {
  await browser.close();
  await server.close();
}

const m = Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, median(v)]));
const range = (k, digits) => `${Math.min(...figures[k]).toFixed(digits)} to ${Math.max(...figures[k]).toFixed(digits)}`;
const total = sizes.reduce((a, s) => a + s.gzipped, 0);
console.log(`web_bench: medians of ${rounds} rounds, the native and the page runs taking turns`);
console.log(`  chip console, unpaced in headless Chromium: ${m.chip.toFixed(2)} x real time (${range('chip', 2)}), ` +
  `${m.chipDrawn.toFixed(2)} x running on the page (its frame loop, unpaced)`);
console.log(`  native own core (emu_bench): ${m.own.toFixed(2)} x real time (${range('own', 2)})`);
console.log(`  chip page / native: ${((m.chip / m.own) * 100).toFixed(0)} % (target: at least 40 %)`);
console.log(`  desktop console, unpaced on the page: ${m.desktop.toFixed(0)} passes/s (${range('desktop', 0)}), ` +
  `${m.desktopDrawn.toFixed(0)} running on the page`);
console.log(`  desktop build (host_bench): ${m.host.toFixed(0)} frames/s (${range('host', 0)}); ` +
  `page / native ${((m.desktop / m.host) * 100).toFixed(0)} %`);
console.log(`  page start to first chip frame, served locally: ${m.first.toFixed(0)} ms (${range('first', 0)}; target: at most 1000 ms)`);
console.log(`  chip console's extra download, gzipped at level 9: ${total} bytes (target: at most 300 KB = 307,200 bytes)`);
for (const s of sizes) console.log(`    ${s.f}: ${s.plain} bytes, ${s.gzipped} gzipped`);
