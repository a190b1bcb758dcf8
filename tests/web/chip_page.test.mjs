// The page's chip console in Debian's Chromium, headless: the firmware image
// under the emulator built for WebAssembly shows what the emulator's
// headless --dump shows, pass for pass; switching consoles, opening images
// and snapshots by the Open button and by a drop, refusals, keys and touch,
// downloads, the profile pane and the speeds.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  canvasRgb, chipFrames, deadlineMs, desktopFrames, emuBin, firstDifference, launch, newContext, openPaused, readPng,
  root, runHashed, serve, webDir,
} from './browser.mjs';

let server;
let browser;
const scratch = mkdtempSync(join(tmpdir(), 'crossfade-chip-page-'));
const elf = join(webDir, 'crossfade.elf');
const bin = join(webDir, 'crossfade.bin');

before(async () => {
  server = await serve();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Each pass's hash on the page equals the emulator's frame of that pass.
function assertSamePasses(run, expected, { from = 0, what }) {
  assert.equal(run.halted, undefined, `${what}: the console halted in pass ${run.halted}`);
  run.hashes.forEach((hash, i) => {
    assert.equal(hash, sha256(expected[from + i + 1]), `${what}: pass ${from + i + 1}`);
  });
}

test('the chip console\'s canvas is the emulator\'s --dump panel, pass for pass, with A, B, Reset and Flash', async () => {
  const press = 'A@50,Reset@100,B@104,B@106,A@110,B@150-152,A@200,Flash@240,Flash@260-262,Reset@270,Flash@280,A@310';
  const passes = 320;
  const expected = chipFrames({ frames: passes, press });
  assert.equal(expected.length, passes + 1, 'the emulator dumped every pass');

  const context = await newContext(browser);
  const page = await openPaused(context, server.url, { console: 'chip' });
  const run = await runHashed(page, { passes, press });
  assertSamePasses(run, expected, { what: `press script ${press}` });
  const state = await page.evaluate(() => {
    const c = window.crossfade.console;
    return { starts: c.starts, cycles: c.lastPassCycles, ms: c.deviceMsPerPass, passes: c.passes, timeMs: c.timeMs,
      readout: [...document.querySelectorAll('.cost span')].map((s) => s.textContent) };
  });
  assert.equal(state.passes, passes);
  assert.equal(state.starts, 4, 'each Flash press restarted the chip (a held one once)');
  assert.ok(state.cycles > 100000, `${state.cycles} cycles in the last pass`);
  assert.equal(state.ms, state.cycles / 48000);
  // The readout is written once a frame: one more step shows this pass's.
  await page.keyboard.press('KeyN');
  const shown = await page.evaluate(() => [window.crossfade.console.lastPassCycles,
    ...[...document.querySelectorAll('.cost span')].map((s) => s.textContent)]);
  assert.equal(shown[1], `${shown[0].toLocaleString('en-US')} cycles/frame`);
  assert.equal(shown[2], `${(shown[0] / 48000).toFixed(2)} ms/frame`);
  assert.equal(shown[4], 'crossfade.elf');
  assert.deepEqual(page.errors, []);
  await context.close();
});
