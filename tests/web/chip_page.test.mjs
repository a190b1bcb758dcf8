// The page's chip console in Debian's Chromium, headless: the firmware image
// under the emulator built for WebAssembly shows what the emulator's
// headless --dump shows, pass for pass; switching consoles, opening images
// and snapshots by the Open button and by a drop, refusals, keys and touch,
// downloads, the profile pane, the serial pane and a halt, and the speeds.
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
    return { starts: c.starts, cycles: c.lastPassCycles, ms: c.deviceMsPerPass, passes: c.passes };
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
  assert.equal(await page.locator('#image-name').textContent(), 'crossfade.elf');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// The page's canvas against an emulator frame, pass by pass, stepped by the
// Step button (the keyboard's focus may be on a choice).
async function stepAndCompare(page, expected, passes, what) {
  for (const p of passes) {
    await page.locator('#step').click();
    assert.equal(firstDifference(await canvasRgb(page), expected[p]), null, `${what}: pass ${p}`);
  }
}

const consoleName = (page) => page.evaluate(() => window.crossfade.console.name);

test('switching consoles keeps the page, and each console goes on where it was', async () => {
  const chip = chipFrames({ frames: 8 });
  const desktop = desktopFrames({ frames: 8 });
  const context = await newContext(browser);
  const page = await openPaused(context, server.url);
  await page.evaluate(() => { window.notReloaded = true; });
  await stepAndCompare(page, desktop, [1, 2, 3, 4], 'desktop');
  await page.locator('#console-choice').selectOption('chip');
  await page.waitForFunction(() => window.crossfade.console.name === 'chip');
  assert.equal(new URL(page.url()).searchParams.get('console'), 'chip', 'the address names the console');
  assert.match(await page.locator('#console-name').textContent(), /firmware image on the emulated chip/);
  await stepAndCompare(page, chip, [1, 2, 3, 4, 5], 'chip');
  await page.locator('#console-choice').selectOption('desktop');
  await page.waitForFunction(() => window.crossfade.console.name !== 'chip');
  assert.equal(firstDifference(await canvasRgb(page), desktop[4]), null, 'back on the desktop console: its pass 4');
  await stepAndCompare(page, desktop, [5, 6], 'desktop again');
  // Chosen as a person chooses: the choice has the focus.
  await page.locator('#console-choice').focus();
  await page.locator('#console-choice').selectOption('chip');
  await page.waitForFunction(() => window.crossfade.console.name === 'chip');
  assert.equal(firstDifference(await canvasRgb(page), chip[5]), null, 'back on the chip: its pass 5');
  // The keys reach the console right after a choice: N steps.
  await page.keyboard.press('KeyN');
  assert.equal(firstDifference(await canvasRgb(page), chip[6]), null, 'N after the choice: pass 6');
  await stepAndCompare(page, chip, [7, 8], 'chip again');
  assert.equal(await page.evaluate(() => window.notReloaded), true, 'the page was not reloaded');
  assert.equal(await page.locator('#state').textContent(), 'paused');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// Opens `path` on the page as `name`: by the Open button's file chooser, or
// dropped onto the panel.
async function openOnPage(page, how, path, name) {
  if (how === 'button') {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#open').click()]);
    await chooser.setFiles({ name, mimeType: 'application/octet-stream', buffer: readFileSync(path) });
    return;
  }
  await page.evaluate(([base64, fileName]) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], fileName));
    const panel = document.getElementById('panel');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      panel.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    }
  }, [readFileSync(path).toString('base64'), name]);
}

// Waits for the page's notice to say `pattern`; returns its text.
async function noticeSays(page, pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('notice').textContent),
    pattern.source);
  return page.locator('#notice').textContent();
}

// The emulator's panel after `ms` of device time of a raw image (a raw
// image has no pass symbol: the command line runs it by --ms).
function rawImageFrame(image, ms) {
  const frames = chipFrames({ frames: 0, image, args: ['--ms', String(ms)] });
  return frames.filter(Boolean).at(-1);
}

test('the project\'s .elf and .bin, opened by the Open button or dropped on the panel, run at once', async () => {
  const elfFrames = chipFrames({ frames: 15 });
  // [how, file, the console the page runs before]
  const cases = [['button', elf, 'desktop'], ['button', bin, 'chip'], ['drop', elf, 'chip'], ['drop', bin, 'desktop']];
  for (const [how, path, first] of cases) {
    const name = path.endsWith('.elf') ? 'crossfade.elf' : 'crossfade.bin';
    const what = `${name} by ${how} on the ${first} console`;
    const context = await newContext(browser);
    const page = await openPaused(context, server.url, { console: first });
    await runHashed(page, { passes: 7 });  // the running console is not at its start
    await openOnPage(page, how, path, name);
    assert.equal(await noticeSays(page, /image running/), `${name}: image running`, what);
    assert.equal(await consoleName(page), 'chip', what);
    assert.equal(await page.locator('#image-name').textContent(), name, what);
    assert.equal(await page.evaluate(() => window.crossfade.console.passes), 0, `${what}: from power-on`);
    if (name === 'crossfade.elf') {
      assertSamePasses(await runHashed(page, { passes: 15 }), elfFrames, { what });
    } else {
      const run = await runHashed(page, { passes: 40 });
      assert.equal(run.halted, undefined, what);
      // A raw image's passes are frame periods of device time: the panel is
      // the emulator's after as much device time.
      const ms = await page.evaluate(() => window.crossfade.console.timeMs);
      assert.ok(ms > 400, `${what}: ${ms} ms of device time in 40 passes`);
      assert.equal(firstDifference(await canvasRgb(page), rawImageFrame(path, ms)), null, `${what}: after ${ms} ms`);
    }
    assert.deepEqual(page.errors, [], what);
    await context.close();
  }
});

// What the emulator's command line says of `args` (exit status 2: bad
// input), without its program name and file name.
function commandLineRefusal(args, file) {
  const r = spawnSync(emuBin, ['--headless', '--frames', '1', ...args], { encoding: 'utf8', timeout: deadlineMs });
  assert.equal(r.status, 2, `crossfade-emu ${args.join(' ')}: ${r.stderr}`);
  const line = r.stderr.split('\n').find((l) => l.includes(file));
  assert.ok(line, `crossfade-emu names ${file}: ${r.stderr}`);
  return line.slice(line.indexOf(file) + file.length).replace(/^['"]?[:\s]+/, '');
}

test('a file the loader refuses is said on the page with the loader\'s reason, and the running image runs on', async () => {
  const elfBytes = readFileSync(elf);
  const files = [
    ['truncated.elf', elfBytes.subarray(0, elfBytes.length - 100)],
    ['notes.txt', Buffer.from('not an image\n')],
    ['huge.bin', Buffer.alloc(300000)],
    ['empty.bin', Buffer.alloc(0)],
  ];
  const expected = chipFrames({ frames: 10 + files.length * 3 });
  const context = await newContext(browser);
  const page = await openPaused(context, server.url, { console: 'chip' });
  assertSamePasses(await runHashed(page, { passes: 10 }), expected, { what: 'before' });
  let pass = 10;
  for (const [index, [name, bytes]] of files.entries()) {
    const path = join(scratch, name);
    writeFileSync(path, bytes);
    const reason = commandLineRefusal([path], path);
    await openOnPage(page, index % 2 === 0 ? 'button' : 'drop', path, name);
    const text = await noticeSays(page, new RegExp(`^Not opened: ${name.replace('.', '\\.')}: `));
    assert.ok(text.endsWith(reason), `${name}: the page says "${text}", the command line "${reason}"`);
    assert.equal(await page.locator('#image-name').textContent(), 'crossfade.elf', name);
    assertSamePasses(await runHashed(page, { passes: 3, from: pass }), expected, { from: pass, what: `after ${name}` });
    pass += 3;
  }
  // Something dropped that is not a file.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'crossfade.elf');
    document.getElementById('panel').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await noticeSays(page, /what was dropped is not a file/);
  assert.equal(await page.evaluate(() => window.crossfade.console.passes), pass);
  assert.equal(await page.locator('#message').isHidden(), true, 'no failure of the page');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// Downloads what `act` starts; returns [suggested name, bytes].
async function downloaded(page, act) {
  const [download] = await Promise.all([page.waitForEvent('download'), act()]);
  return [download.suggestedFilename(), readFileSync(await download.path())];
}

test('a snapshot saved on the page and opened again resumes with the same next panels, as the command line resumes it', async () => {
  const press = 'B@12,A@25,Reset@33,B@36';
  const context = await newContext(browser, { acceptDownloads: true });
  const page = await openPaused(context, server.url, { console: 'chip' });
  assert.equal((await runHashed(page, { passes: 40, press })).halted, undefined);
  const [name, snapshot] = await downloaded(page, () => page.locator('#save-snapshot').click());
  assert.equal(name, 'crossfade-40.snap');
  const later = 'A@45,B@50,A@55';
  const first = await runHashed(page, { passes: 25, from: 40, press: later });
  const path = join(scratch, name);
  writeFileSync(path, snapshot);
  await openOnPage(page, 'button', path, name);
  assert.equal(await noticeSays(page, /snapshot loaded/), `${name}: snapshot loaded`);
  assert.equal(await page.evaluate(() => window.crossfade.console.passes), 40, 'passes count on from the snapshot');
  const again = await runHashed(page, { passes: 25, from: 40, press: later });
  assert.equal(again.halted, undefined);
  assert.deepEqual(again.hashes, first.hashes, 'the same panels after the snapshot, pass for pass');
  // The command line resumes the page's snapshot alike (its dumps and its
  // press script count the passes of its own run: 1 is the page's 41).
  const resumed = chipFrames({ frames: 25, press: 'A@5,B@10,A@15', args: ['--load-state', path] });
  assertSamePasses(first, resumed, { what: 'crossfade-emu --load-state' });
  // F2 saves one too, of the state now.
  const [byKey, bytes] = await downloaded(page, () => page.keyboard.press('F2'));
  assert.equal(byKey, 'crossfade-65.snap');
  assert.notDeepEqual(bytes, snapshot);

  // A damaged snapshot is refused with the snapshot reader's reason, as the
  // command line refuses it; the chip runs on from where it was.
  const damaged = Buffer.from(snapshot);
  damaged[damaged.length >> 1] ^= 0x40;
  const damagedPath = join(scratch, 'damaged.snap');
  writeFileSync(damagedPath, damaged);
  const reason = commandLineRefusal(['--load-state', damagedPath, elf], damagedPath);
  await openOnPage(page, 'drop', damagedPath, 'damaged.snap');
  const text = await noticeSays(page, /^Not opened: damaged\.snap: /);
  assert.ok(text.endsWith(reason), `the page says "${text}", the command line "${reason}"`);
  assert.equal(await page.evaluate(() => window.crossfade.console.passes), 65);

  // A snapshot of another image is refused as the command line refuses it,
  // and the image running (here the cursor example) runs on.
  const cursor = join(root, 'build/release/firmware-image/cursor.elf');
  const otherReason = commandLineRefusal(['--load-state', path, cursor], path);
  await openOnPage(page, 'button', cursor, 'cursor.elf');
  await noticeSays(page, /cursor\.elf: image running/);
  await openOnPage(page, 'drop', path, name);
  const other = await noticeSays(page, /^Not opened: crossfade-40\.snap: /);
  assert.ok(other.endsWith(otherReason), `the page says "${other}", the command line "${otherReason}"`);
  assert.equal(await page.locator('#image-name').textContent(), 'cursor.elf');
  assertSamePasses(await runHashed(page, { passes: 3 }), chipFrames({ frames: 3, image: cursor }), { what: 'cursor.elf' });
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('keys and touch buttons drive the chip\'s A, B, Reset and Flash pins', async () => {
  // Each entry: the pass, and what is done just before it (keys: Z, X,
  // Escape, F5; taps of the touch buttons). The page is paused; N runs one
  // pass.
  const plan = [
    [6, 'key KeyZ'], [8, 'hold KeyX'], [10, 'release KeyX'], [13, 'tap reset'], [15, 'tap b'], [17, 'key KeyX'],
    [19, 'tap a'], [22, 'key F5'], [26, 'tap flash'], [30, 'key Escape'], [32, 'key KeyZ'],
  ];
  const press = 'A@6,B@8-9,Reset@13,B@15,B@17,A@19,Flash@22,Flash@26,Reset@30,A@32';
  const passes = 34;
  const expected = chipFrames({ frames: passes, press });
  const context = await newContext(browser, { hasTouch: true });
  const page = await openPaused(context, server.url, { console: 'chip' });
  for (let p = 1; p <= passes; p += 1) {
    for (const [at, action] of plan) {
      if (at !== p) continue;
      const [verb, what] = action.split(' ');
      if (verb === 'key') await page.keyboard.press(what);
      else if (verb === 'hold') await page.keyboard.down(what);
      else if (verb === 'release') await page.keyboard.up(what);
      else await page.locator(`[data-button="${what}"]`).tap();
    }
    await page.keyboard.press('KeyN');
    assert.equal(firstDifference(await canvasRgb(page), expected[p]), null, `pass ${p} (${press})`);
  }
  assert.equal(await page.evaluate(() => window.crossfade.console.starts), 3, 'F5 and the Flash button restarted the chip');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('on the chip console a screenshot downloads the panel as PNG and a recording downloads WebM', async () => {
  const context = await newContext(browser, { acceptDownloads: true });
  const page = await openPaused(context, server.url, { console: 'chip' });
  for (let i = 0; i < 9; i += 1) await page.keyboard.press('KeyN');
  const [name, bytes] = await downloaded(page, () => page.locator('#shot').click());
  assert.equal(name, 'crossfade-chip-9.png');
  const png = readPng(bytes);
  assert.deepEqual([png.width, png.height], [220, 176]);
  assert.equal(firstDifference(png.rgb, chipFrames({ frames: 9 })[9]), null, 'the PNG is the emulator\'s pass 9');
  await page.keyboard.press('KeyP');
  await page.keyboard.press('F9');
  await page.waitForFunction(() => window.crossfade.console.passes >= 40);
  const [video, webm] = await downloaded(page, () => page.locator('#record').click());
  assert.match(video, /^crossfade-chip-\d+\.webm$/);
  assert.deepEqual([...webm.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3], 'a Matroska/WebM file');
  assert.ok(webm.length > 2000, `${webm.length} bytes`);
  assert.deepEqual(page.errors, []);
  await context.close();
});

// The function names in an ELF's symbol table (the firmware toolchain's nm).
function functionNames(image) {
  const out = execFileSync('arm-none-eabi-nm', ['--defined-only', '--demangle', image], { encoding: 'utf8' });
  return new Set(out.split('\n').map((l) => /^[0-9a-f]+ [TtWw] (.*)$/.exec(l)?.[1]).filter(Boolean));
}

// Opens the profile pane (which starts the profiler), runs `passes` passes,
// and shows the profile over `over` of them: the rows shown and the cycles
// of those last passes.
async function profileOnPage(page, passes, over) {
  await page.locator('#profile-pane summary').click();
  await page.waitForFunction(() => window.crossfade.console.profiling === true);
  const cycles = await page.evaluate((n) => {
    const none = { a: false, b: false, reset: false, flash: false };
    const each = [];
    for (let i = 0; i < n; i += 1) {
      window.crossfade.page.runPass(none);
      each.push(window.crossfade.console.lastPassCycles);
    }
    return each;
  }, passes);
  await page.locator('#profile-passes').fill(String(over));
  await page.locator('#profile-run').click();
  const rows = await page.locator('#profile-table tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  return { rows, cycles: cycles.slice(-over).reduce((a, b) => a + b, 0) };
}

test('the profile pane lists the firmware\'s functions by cycles over the last passes; a raw .bin\'s by address', async () => {
  const names = functionNames(elf);
  const context = await newContext(browser);
  const page = await openPaused(context, server.url, { console: 'chip' });
  assert.equal(await page.locator('#profile-pane').isVisible(), true);
  const { rows, cycles } = await profileOnPage(page, 30, 20);
  assert.ok(rows.length >= 3, `${rows.length} rows`);
  const counts = rows.map((r) => Number(r[1].replaceAll(',', '')));
  for (const [name, , share] of rows) {
    assert.ok(names.has(name), `${name} is a function of the ELF`);
    assert.match(share, /^\d+\.\d %$/);
  }
  assert.deepEqual([...counts].sort((a, b) => b - a), counts, 'by cycles, most first');
  const total = counts.reduce((a, b) => a + b, 0);
  assert.ok(total <= cycles && total > cycles / 2, `${total} of the ${cycles} cycles of the last 20 passes`);
  rows.forEach((r, i) => {
    const share = (counts[i] / cycles) * 100;
    assert.ok(Math.abs(Number.parseFloat(r[2]) - share) <= 0.06, `${r[0]}: ${r[2]} of the passes' cycles, ${share}`);
  });

  // A raw image has no symbols: addresses in flash.
  await openOnPage(page, 'button', bin, 'crossfade.bin');
  await noticeSays(page, /crossfade\.bin: image running/);
  await page.locator('#profile-pane summary').click();  // closed: the profiler stops (the toggle event comes after the click)
  await page.waitForFunction(() => window.crossfade.console.profiling === false);
  const raw = await profileOnPage(page, 10, 5);
  assert.ok(raw.rows.length >= 3, `${raw.rows.length} rows`);
  for (const [name] of raw.rows) assert.match(name, /^0x[0-9a-f]{1,8}$/i, 'an address');
  assert.deepEqual(page.errors, []);
  await context.close();

  // The desktop console has no profile.
  const desktopContext = await newContext(browser);
  const desktop = await openPaused(desktopContext, server.url);
  assert.equal(await desktop.locator('#profile-pane').isVisible(), false);
  assert.equal(await desktop.locator('#save-snapshot').isDisabled(), true);
  await desktopContext.close();
});

test('?image=NAME runs that image next to the page on the chip; a bad name or a missing image is said', async () => {
  const cursor = join(root, 'build/release/firmware-image/cursor.elf');
  const own = await serve(webDir, { extra: { 'cursor.elf': cursor } });
  const expected = chipFrames({ frames: 10, image: cursor, press: 'A@3,B@6-7' });
  const context = await newContext(browser);
  const page = await context.newPage();
  await page.goto(`${own.url}?image=cursor.elf&paused`);
  await page.waitForFunction(() => window.crossfade || window.crossfadeProblem);
  assert.equal(await page.evaluate(() => window.crossfadeProblem ?? null), null);
  assert.equal(await consoleName(page), 'chip');
  assert.equal(await page.locator('#image-name').textContent(), 'cursor.elf');
  assertSamePasses(await runHashed(page, { passes: 10, press: 'A@3,B@6-7' }), expected, { what: 'cursor.elf' });
  await context.close();

  const cases = [
    { query: '?image=../CMakeCache.txt', says: /image: expected the name of a file next to the page .*got '\.\.\/CMakeCache\.txt'/ },
    { query: '?image=missing.elf', says: /could not load http:\/\/127\.0\.0\.1:\d+\/missing\.elf: 404/ },
    { query: '?image=index.html', says: /index\.html: / },
    { query: '?image=cursor.elf&console=desktop', says: /image: only the chip console runs an image/ },
  ];
  for (const c of cases) {
    const bad = await newContext(browser);
    const badPage = await bad.newPage();
    await badPage.goto(`${own.url}${c.query}`);
    await badPage.locator('#message').waitFor({ state: 'visible' });
    assert.match(await badPage.locator('#message').textContent(), c.says, c.query);
    assert.equal(await badPage.locator('#state').textContent(), 'not running', c.query);
    await bad.close();
  }
  await own.close();
});

// The chip's device time against the page's clock while it runs, over at
// least `deviceMs` of device time.
async function measuredSpeed(page, deviceMs) {
  const start = await page.evaluate(() => [performance.now(), window.crossfade.console.timeMs]);
  await page.waitForFunction(([t]) => window.crossfade.console.timeMs >= t, [start[1] + deviceMs]);
  const end = await page.evaluate(() => [performance.now(), window.crossfade.console.timeMs]);
  return (end[1] - start[1]) / (end[0] - start[0]);
}

test('the chip runs at the speed chosen: a quarter of its own time, unpaced as fast as it can', async () => {
  const context = await newContext(browser);
  const page = await context.newPage();
  await page.goto(`${server.url}?console=chip&speed=unpaced`);
  await page.waitForFunction(() => window.crossfade?.console.passes > 0);
  // What this machine makes unpaced now: the bound of what pacing can keep to.
  const bare = await measuredSpeed(page, 1000);
  await page.locator('#speed').selectOption('0.25');
  assert.equal(new URL(page.url()).searchParams.get('speed'), '0.25');
  const quarter = await measuredSpeed(page, 500);
  console.log(`chip page: ${bare.toFixed(2)} × real time unpaced, ${quarter.toFixed(3)} × at 0.25 ×`);
  // Paced, it cannot run ahead by more than a pass; it keeps up with its
  // pace as far as the machine lets it (a busy machine's own rate swings).
  assert.ok(quarter < 0.3, `${quarter.toFixed(3)} × real time at 0.25 ×`);
  assert.ok(quarter > 0.4 * Math.min(0.25, bare), `${quarter.toFixed(3)} × at 0.25 ×, ${bare.toFixed(2)} × unpaced`);
  await page.waitForFunction(() => /^0\.\d\d × real time$/.test(document.getElementById('real-time').textContent));
  const shown = Number.parseFloat(await page.locator('#real-time').textContent());
  assert.ok(shown > 0 && shown < 0.3, `the readout shows ${shown}`);
  await context.close();
});

// A raw image of our own, assembled with the firmware toolchain: it writes
// `text` to USART0 and then ends with `end` (an endless loop, or an
// undefined instruction with no HardFault handler: a lockup). Word 7 of the
// vector table is the boot ROM's checksum.
function serialImage(name, text, end) {
  const source = `
    .syntax unified
    .cpu cortex-m0plus
    .thumb
    .word 0x10001000
    .word reset + 1
    .rept 46
    .word 0
    .endr
reset:
    ldr r0, =0x40048080   @ SYSAHBCLKCTRL: USART0's clock on
    ldr r1, [r0]
    movs r2, #1
    lsls r2, r2, #12
    orrs r1, r1, r2
    str r1, [r0]
    ldr r0, =0x40048098   @ USART0CLKDIV: 1
    movs r1, #1
    str r1, [r0]
    ldr r0, =0x40008000   @ USART0: 8 bits, each byte to THR
    movs r1, #3
    str r1, [r0, #0x0c]
    adr r3, text
next:
    ldrb r1, [r3]
    cmp r1, #0
    beq done
    str r1, [r0]
    adds r3, r3, #1
    b next
done:
    ${end}
    .align 2
text:
    .asciz "${text}"
    .align 2
    .ltorg
`;
  const base = join(scratch, name);
  writeFileSync(`${base}.s`, source);
  execFileSync('arm-none-eabi-as', ['-o', `${base}.o`, `${base}.s`]);
  execFileSync('arm-none-eabi-ld', ['-e', '0', '-Ttext=0', '-o', `${base}.elf`, `${base}.o`]);
  execFileSync('arm-none-eabi-objcopy', ['-O', 'binary', `${base}.elf`, `${base}.bin`]);
  const image = readFileSync(`${base}.bin`);
  let sum = 0;
  for (let i = 0; i < 7; i += 1) sum = (sum + image.readUInt32LE(i * 4)) >>> 0;
  image.writeUInt32LE((0x100000000 - sum) >>> 0, 28);
  writeFileSync(`${base}.bin`, image);
  return `${base}.bin`;
}

// What the command line's run of a raw image sends on the serial port.
function commandLineSerial(image) {
  const out = join(scratch, 'serial.txt');
  spawnSync(emuBin, ['--headless', '--ms', '50', '--serial', out, image], { timeout: deadlineMs });
  return readFileSync(out, 'latin1');
}

test('the serial pane shows what the chip sends on USART0; a halt says why, with the serial output', async () => {
  const talking = serialImage('talking', 'hello from the chip\\n', 'b done');
  const halting = serialImage('halting', 'about to stop\\n', 'udf #0');
  const context = await newContext(browser);
  const page = await openPaused(context, server.url, { console: 'chip' });
  await openOnPage(page, 'drop', talking, 'talking.bin');
  await noticeSays(page, /talking\.bin: image running/);
  await runHashed(page, { passes: 2 });
  await page.locator('#step').click();  // the pane is written once a frame
  assert.equal(commandLineSerial(talking), 'hello from the chip\n');
  assert.equal(await page.locator('#serial').textContent(), 'hello from the chip\n');

  await openOnPage(page, 'button', halting, 'halting.bin');
  await noticeSays(page, /halting\.bin: image running/);
  assert.equal(await page.locator('#serial').textContent(), '', 'a new image: its own serial output');
  await page.locator('#step').click();
  await page.waitForFunction(() => window.crossfade.console.halted);
  assert.equal(await page.locator('#state').textContent(), 'halted');
  const stop = await page.evaluate(() => window.crossfade.console.stopMessage);
  assert.match(stop, /lockup/);
  assert.equal(await page.locator('#message').textContent(), `The console halted. ${stop}\nSerial port:\nabout to stop\n`);
  assert.equal(await page.locator('#serial').textContent(), commandLineSerial(halting));

  // Another image runs on the halted chip, and the page goes on with it.
  await openOnPage(page, 'drop', elf, 'crossfade.elf');
  await noticeSays(page, /crossfade\.elf: image running/);
  assert.equal(await page.locator('#message').isHidden(), true);
  assert.equal(await page.locator('#state').textContent(), 'paused');
  assertSamePasses(await runHashed(page, { passes: 5 }), chipFrames({ frames: 5 }), { what: 'after the halt' });
  assert.deepEqual(page.errors, []);
  await context.close();
});
