// The page's chip console (web/chip-console.js) under node, with the web
// build's chip module and the firmware image it copied beside the page
// (the build folder: CROSSFADE_WEB_BUILD): images and snapshots opened,
// refused without disturbing the run, and the profile of the last passes.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { ChipConsole } from '../../web/chip-console.js';

const build = process.env.CROSSFADE_WEB_BUILD;
assert.ok(build, 'CROSSFADE_WEB_BUILD names the web build folder');
const base = pathToFileURL(join(build, '/')).href;
const elf = new Uint8Array(readFileSync(join(build, 'crossfade.elf')));
const bin = new Uint8Array(readFileSync(join(build, 'crossfade.bin')));

const none = {};
// A press script: A, B, Reset and Flash each held for a few passes.
function buttonsAt(pass) {
  const phase = pass % 120;
  return { a: phase >= 10 && phase < 14, b: phase >= 40 && phase < 43, reset: pass === 150, flash: pass === 230 };
}

// Runs passes from..to-1 with the press script; the panels after each.
function run(chip, from, to) {
  const panels = [];
  for (let p = from; p < to; p += 1) {
    assert.ok(chip.runPass(buttonsAt(p)), `pass ${p}: ${chip.stopMessage}`);
    panels.push(chip.panel());
  }
  return panels;
}

function assertSamePanels(actual, expected, what) {
  assert.equal(actual.length, expected.length);
  for (let i = 0; i < expected.length; i += 1) {
    assert.ok(Buffer.from(actual[i].buffer).equals(Buffer.from(expected[i].buffer)), `${what}: panel ${i} differs`);
  }
}

test('the project\'s image loads by default and runs pass by pass at the device\'s frame cost', async () => {
  const chip = await ChipConsole.load(base);
  assert.equal(chip.name, 'chip');
  assert.equal(chip.imageName, 'crossfade.elf');
  assert.equal(chip.collections(), null);
  run(chip, 0, 20);
  assert.equal(chip.passes, 20);
  assert.equal(chip.starts, 1);
  assert.equal(chip.halted, false);
  // A steady pass costs about one frame period (the golden count is the
  // emulator's unit tests' business; here the module's units are).
  assert.ok(Math.abs(chip.deviceMsPerPass - chip.framePeriodMs) < 0.05 * chip.framePeriodMs,
    `${chip.deviceMsPerPass} ms a pass, frame period ${chip.framePeriodMs} ms`);
  assert.equal(chip.deviceMsPerPass, chip.lastPassCycles / 48000);
  const before = chip.timeMs;
  run(chip, 20, 30);
  assert.ok(Math.abs(chip.timeMs - before - 10 * chip.framePeriodMs) <= 2, `${chip.timeMs - before} ms in 10 passes`);
  assert.ok(chip.panel().some((v) => v !== 0), 'the panel shows something');
});

test('Flash on its pin restarts the chip (a system reset) and the device time with it', async () => {
  const chip = await ChipConsole.load(base);
  run(chip, 0, 230);
  assert.equal(chip.starts, 1);
  run(chip, 230, 240);
  assert.equal(chip.starts, 2, 'the press script holds Flash in pass 230');
  assert.ok(chip.timeMs < 10 * chip.framePeriodMs + 500, `device time counts from the reset: ${chip.timeMs} ms`);
});

test('a refused file leaves the running image running as if nothing had been opened', async () => {
  const other = bin.slice();
  other[other.length - 1] ^= 0xff;
  const elsewhere = await ChipConsole.load(base);
  assert.deepEqual(elsewhere.open(other, 'other.bin'), { ok: true, kind: 'image' });
  elsewhere.runPass(none);
  const foreignSnapshot = elsewhere.saveSnapshot();
  const damaged = foreignSnapshot.slice();
  damaged[100] ^= 1;
  const tooBig = new Uint8Array(300 * 1024).fill(0xff);
  tooBig.set(bin);
  const cases = [
    { file: 'notes.txt', bytes: new TextEncoder().encode('hello, world\n'.repeat(4)), reason: 'is not a word-aligned address in RAM' },
    { file: 'empty.bin', bytes: new Uint8Array(0), reason: 'the file is empty' },
    { file: 'cut.elf', bytes: elf.slice(0, elf.length - 100), reason: 'truncated file' },
    { file: 'big.bin', bytes: tooBig, reason: 'larger than the 256 KB flash' },
    { file: 'damaged.snap', bytes: damaged, reason: 'checksum does not match' },
    { file: 'foreign.snap', bytes: foreignSnapshot, reason: 'taken with another firmware image' },
  ];
  const reference = await ChipConsole.load(base);
  const chip = await ChipConsole.load(base);
  const expected = run(reference, 0, 60 + 10 * cases.length);
  assertSamePanels(run(chip, 0, 60), expected.slice(0, 60), 'before');
  let pass = 60;
  for (const c of cases) {
    const opened = chip.open(c.bytes, c.file);
    assert.equal(opened.ok, false, c.file);
    assert.ok(opened.message.startsWith(`${c.file}: `), `the message names the file: ${opened.message}`);
    assert.ok(opened.message.includes(c.reason), `${c.file}: ${opened.message}`);
    assert.equal(chip.imageName, 'crossfade.elf');
    assert.equal(chip.passes, pass);
    assertSamePanels(run(chip, pass, pass + 10), expected.slice(pass, pass + 10), `after ${c.file}`);
    pass += 10;
  }
  assert.equal(chip.serial(), reference.serial());
});

test('a snapshot saved and opened again resumes with the same next panels', async () => {
  const chip = await ChipConsole.load(base);
  run(chip, 0, 100);
  const snapshot = chip.saveSnapshot();
  assert.equal(new TextDecoder().decode(snapshot.slice(0, 8)), 'XFSNAPv\n');
  const expected = run(chip, 100, 300);
  const restored = await ChipConsole.load(base);
  run(restored, 0, 7);
  assert.deepEqual(restored.open(snapshot, 'at-100.snap'), { ok: true, kind: 'snapshot' });
  assert.equal(restored.passes, 100);
  assert.equal(restored.imageName, 'crossfade.elf', 'a snapshot runs on the image it was saved from');
  assertSamePanels(run(restored, 100, 300), expected, 'after the snapshot');
  assert.equal(restored.starts, chip.starts);
  assert.equal(restored.timeMs, chip.timeMs);
});

test('the raw image runs a frame period of device time a pass and profiles by address', async () => {
  const chip = await ChipConsole.load(base, { imageUrl: new URL('crossfade.bin', base).href });
  assert.equal(chip.imageName, 'crossfade.bin');
  chip.profiling = true;
  for (let p = 0; p < 30; p += 1) assert.ok(chip.runPass(none), chip.stopMessage);
  assert.equal(chip.passes, 30);
  assert.ok(Math.abs(chip.timeMs - 30 * chip.framePeriodMs) <= 30, `${chip.timeMs} ms after 30 passes`);
  const rows = chip.profile(10);
  assert.ok(rows.length > 0);
  for (const r of rows) assert.match(r.name, /^0x[0-9A-F]{8}$/);
});

test('the profile names the firmware\'s functions and covers the last N passes only', async () => {
  const plain = await ChipConsole.load(base);
  const chip = await ChipConsole.load(base);
  const expected = run(plain, 0, 40);
  assertSamePanels(run(chip, 0, 20), expected.slice(0, 20), 'before profiling');
  chip.profiling = true;
  const cycles = [];
  const panels = [];
  for (let p = 20; p < 40; p += 1) {
    panels.push(...run(chip, p, p + 1));
    cycles.push(chip.lastPassCycles);
  }
  assertSamePanels(panels, expected.slice(20), 'the profiler does not change the run');
  for (const n of [1, 5, 20]) {
    const rows = chip.profile(n);
    const total = cycles.slice(-n).reduce((a, b) => a + b, 0);
    assert.ok(rows.length > 3, `${n} passes: ${rows.length} rows`);
    for (let i = 1; i < rows.length; i += 1) assert.ok(rows[i - 1].cycles >= rows[i].cycles, 'largest first');
    for (const r of rows) assert.ok(Math.abs(r.share - r.cycles / total) < 1e-5, `${r.name}: share of ${total} cycles`);
    assert.ok(rows.reduce((a, r) => a + r.cycles, 0) <= total);
  }
  // Names from the ELF's symbols, demangled.
  const names = chip.profile(20).map((r) => r.name);
  assert.ok(names.some((n) => n.includes('::')), names.join(', '));
  assert.ok(!names.some((n) => /^0x[0-9A-F]{8}$/.test(n)), names.join(', '));
  // More passes than were profiled: those there are.
  assert.deepEqual(chip.profile(1000), chip.profile(20));
});
