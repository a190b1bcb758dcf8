// The page in Debian's Chromium, headless: what the canvas shows is what the
// desktop build shows, pass for pass; the keys, the touch buttons, the
// downloads, the pace, and the messages when the page cannot run.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import {
  canvasRgb, deadlineMs, desktopFrames, firstDifference, height, launch, newContext, openPaused, readPng, root, serve,
  webDir, width,
} from './browser.mjs';
import { deviceFps, framePeriodMs } from './device_frame.mjs';

let server;
let browser;

before(async () => {
  server = await serve();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The buttons held in each pass by a press script such as "A@10,B@20-25".
function pressAt(script, pass) {
  const levels = { a: false, b: false, reset: false, flash: false };
  const names = { A: 'a', B: 'b', Reset: 'reset', Flash: 'flash' };
  for (const item of script ? script.split(',') : []) {
    const [, name, first, last] = /^(A|B|Reset|Flash)@(\d+)(?:-(\d+))?$/.exec(item);
    if (pass >= Number(first) && pass <= Number(last ?? first)) levels[names[name]] = true;
  }
  return levels;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
// The rows above the status line (0 to 169).
const picture = (rgb) => rgb.subarray(0, width * 170 * 3);

test('the canvas shows the desktop build\'s frames exactly, pass for pass', async () => {
  const press = 'A@50,Reset@100,B@104,B@106,A@110,B@150-152,A@200,Flash@240,Flash@260-262,Reset@270,Flash@280';
  const passes = 300;
  const expected = desktopFrames({ frames: passes, press });
  assert.equal(expected.length, passes + 1, 'the desktop build dumped every pass');

  const context = await newContext(browser);
  const page = await openPaused(context, server.url);
  const run = await page.evaluate(async ({ press, passes, pressTable }) => {
    const at = new Function('script', 'pass', pressTable);
    const c = document.getElementById('panel');
    const ctx = c.getContext('2d');
    const hashes = [];
    let collections = 0;
    for (let p = 1; p <= passes; p += 1) {
      if (!window.crossfade.page.runPass(at(press, p))) return { halted: p };
      collections = Math.max(collections, window.crossfade.console.collections());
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
    return { hashes, collections, starts: window.crossfade.console.starts, serial: window.crossfade.console.serial() };
  }, { press, passes, pressTable: `return (${pressAt.toString()})(script, pass);` });

  assert.equal(run.halted, undefined, `the console halted in pass ${run.halted}`);
  for (let p = 1; p <= passes; p += 1) {
    assert.equal(run.hashes[p - 1], sha256(expected[p]), `pass ${p} (press script ${press})`);
  }
  assert.ok(run.collections > 0, 'the collector ran in the page');
  assert.equal(run.starts, 4, 'each Flash press restarted the console (a held one once)');
  assert.equal(run.serial, '', 'no fault was reported');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('Z, X, Escape and F5 are A, B, Reset and Flash; taps between passes and holds count', async () => {
  // Each entry: the pass, and the keys acted on just before it. The page is
  // paused; N runs one pass.
  const plan = [
    [6, 'tap KeyZ'],        // A: the animation restarts
    [8, 'hold KeyZ'],       // A held over three passes: one press
    [11, 'release KeyZ'],
    [13, 'tap Escape'],     // Reset: the pause menu
    [15, 'tap KeyX'],       // B in the menu: the next item
    [17, 'tap KeyX'],       // and back to "Continue"
    [19, 'tap KeyZ'],       // A: continue
    [22, 'tap F5'],         // Flash: the console restarts
  ];
  const press = 'A@6,A@8-10,Reset@13,B@15,B@17,A@19,Flash@22';
  const passes = 25;
  const expected = desktopFrames({ frames: passes, press });
  const unpressed = desktopFrames({ frames: passes });

  const context = await newContext(browser);
  const page = await openPaused(context, server.url);
  await page.evaluate(() => {
    window.notReloaded = true;
    window.prevented = {};
    addEventListener('keydown', (e) => { window.prevented[e.code] = e.defaultPrevented; });
  });
  const shown = [];
  const starts = [];
  for (let p = 1; p <= passes; p += 1) {
    for (const [at, action] of plan) {
      if (at !== p) continue;
      const [verb, key] = action.split(' ');
      if (verb === 'tap') await page.keyboard.press(key);
      else if (verb === 'hold') await page.keyboard.down(key);
      else await page.keyboard.up(key);
    }
    await page.keyboard.press('KeyN');
    shown[p] = await canvasRgb(page);
    starts[p] = await page.evaluate(() => window.crossfade.console.starts);
  }
  for (let p = 1; p <= passes; p += 1) {
    assert.equal(firstDifference(shown[p], expected[p]), null, `pass ${p} against the desktop build (${press})`);
  }
  // What each key did, seen in the frames themselves.
  assert.ok(picture(shown[6]).equals(picture(shown[1])), 'after Z the animation starts again from its first frame');
  assert.ok(picture(shown[9]).equals(picture(shown[2])), 'a held Z is one press: the animation goes on');
  assert.ok(!shown[13].equals(unpressed[13]), 'Escape opens the pause menu over the picture');
  // The menu redraws at the start of the pass after a change.
  assert.ok(!shown[16].equals(shown[15]) && !shown[18].equals(shown[17]), 'X moves the menu\'s selection');
  assert.ok(!picture(shown[20]).equals(picture(shown[19])), 'Z on "Continue": the animation runs again');
  assert.deepEqual([starts[21], starts[22]], [1, 2], 'F5 restarts the console');
  assert.ok(picture(shown[22]).equals(picture(shown[1])), 'after the restart the demo shows its first frame');
  assert.equal(await page.evaluate(() => window.notReloaded), true, 'F5 did not reload the page');
  assert.deepEqual(await page.evaluate(() => window.prevented),
    { KeyZ: true, KeyX: true, Escape: true, F5: true, KeyN: true }, 'the browser\'s own actions are suppressed');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('on a phone-sized screen the touch buttons press the console\'s buttons', async () => {
  const context = await newContext(browser, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const page = await openPaused(context, server.url);
  const press = 'A@3,Reset@5,B@7';
  const expected = desktopFrames({ frames: 8, press });
  const taps = { 3: 'a', 5: 'reset', 7: 'b' };
  for (let p = 1; p <= 8; p += 1) {
    if (taps[p]) await page.locator(`[data-button="${taps[p]}"]`).tap();
    await page.locator('#step').tap();
    assert.equal(firstDifference(await canvasRgb(page), expected[p]), null, `pass ${p} (${press})`);
  }
  const layout = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    return {
      canvas: box(document.getElementById('panel')),
      buttons: [...document.querySelectorAll('[data-button]')].map((el) => ({ ...box(el).toJSON(), name: el.dataset.button })),
      viewport: innerWidth,
    };
  });
  assert.ok(layout.canvas.right <= layout.viewport && layout.canvas.width % 220 === 0, 'the panel fits the width');
  for (const b of layout.buttons) {
    assert.ok(b.width >= 44 && b.height >= 44, `${b.name} is big enough to touch: ${b.width} x ${b.height}`);
    assert.ok(b.top >= layout.canvas.bottom && b.right <= layout.viewport, `${b.name} is below the panel, on screen`);
  }
  await context.close();
});

test('the panel is the largest whole multiple that fits, drawn with square pixels', async () => {
  const context = await newContext(browser, { viewport: { width: 1280, height: 900 } });
  const page = await openPaused(context, server.url);
  for (const [w, h] of [[1280, 900], [700, 500], [2000, 1400]]) {
    await page.setViewportSize({ width: w, height: h });
    // The resize event is handled before the next frames are rendered.
    await page.waitForFunction((vw) => innerWidth === vw, w);
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    const s = await page.evaluate(() => {
      const c = document.getElementById('panel');
      const screen = document.getElementById('screen');
      return { cw: c.width, ch: c.height, w: c.getBoundingClientRect().width, h: c.getBoundingClientRect().height,
        sw: screen.clientWidth, sh: screen.clientHeight, rendering: getComputedStyle(c).imageRendering };
    });
    const k = s.w / 220;
    assert.deepEqual([s.cw, s.ch], [220, 176], 'the canvas itself stays 220 x 176');
    assert.ok(Number.isInteger(k) && k >= 1 && s.h === 176 * k, `${w} x ${h}: shown at ${s.w} x ${s.h}`);
    assert.ok(220 * (k + 1) > s.sw || 176 * (k + 1) > s.sh, `${w} x ${h}: scale ${k + 1} would not fit`);
    assert.equal(s.rendering, 'pixelated');
  }
  await context.close();
});

test('a screenshot downloads the panel as PNG; a recording downloads WebM', async () => {
  const context = await newContext(browser, { acceptDownloads: true });
  const page = await openPaused(context, server.url);
  for (let i = 0; i < 7; i += 1) await page.keyboard.press('KeyN');
  const [shot] = await Promise.all([page.waitForEvent('download'), page.locator('#shot').click()]);
  assert.equal(shot.suggestedFilename(), 'crossfade-7.png');
  const png = readPng(readFileSync(await shot.path()));
  assert.deepEqual([png.width, png.height], [220, 176]);
  assert.equal(firstDifference(png.rgb, await canvasRgb(page)), null, 'the PNG is the canvas');

  // F8 does the same from the keyboard.
  const [byKey] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('F8')]);
  assert.equal(byKey.suggestedFilename(), 'crossfade-7.png');

  await page.keyboard.press('KeyP');  // run, so that there is something to record
  await page.locator('#record').click();
  await page.waitForFunction(() => window.crossfade.console.passes >= 40);
  const [video] = await Promise.all([page.waitForEvent('download'), page.locator('#record').click()]);
  assert.match(video.suggestedFilename(), /^crossfade-\d+\.webm$/);
  const webm = readFileSync(await video.path());
  assert.deepEqual([...webm.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3], 'a Matroska/WebM file');
  assert.ok(webm.length > 2000, `${webm.length} bytes`);
  await context.close();
});

test('running, the page keeps the device\'s pace (about 81.6 passes a second) and shows it', async () => {
  const context = await newContext(browser);
  const page = await context.newPage();
  await page.goto(`${server.url}?console=desktop`);
  await page.waitForFunction(() => window.crossfade?.console.passes > 0);
  // The module's frame period is the header's.
  assert.equal(await page.evaluate(() => window.crossfade.console.framePeriodMs), framePeriodMs);
  const t0 = await page.evaluate(() => [performance.now(), window.crossfade.console.passes]);
  // About three seconds of passes, timed by the page's own clock.
  await page.waitForFunction((first) => window.crossfade.console.passes >= first + 250, t0[1]);
  const t1 = await page.evaluate(() => [performance.now(), window.crossfade.console.passes]);
  const rate = ((t1[1] - t0[1]) * 1000) / (t1[0] - t0[0]);
  const readout = await page.locator('#fps').textContent();
  // The unpaced speed of a pass, drawing included, for the record.
  const unpaced = await page.evaluate(() => {
    window.crossfade.page.setPaused(true);
    const none = { a: false, b: false, reset: false, flash: false };
    const start = performance.now();
    for (let i = 0; i < 300; i += 1) window.crossfade.page.runPass(none);
    return 300000 / (performance.now() - start);
  });
  console.log(`web page: ${rate.toFixed(1)} passes/s paced (readout "${readout}"), ` +
    `${unpaced.toFixed(0)} passes/s unpaced in headless Chromium`);
  assert.ok(Math.abs(rate - deviceFps) < 8,
    `${rate.toFixed(1)} passes a second: near the device's ${deviceFps.toFixed(1)}, not the display's 60`);
  assert.match(readout, /^\d+ passes\/s$/);
  assert.ok(Math.abs(Number.parseInt(readout, 10) - rate) < 8, `the readout ${readout} shows the rate`);
  await context.close();
});

test('the page says what is wrong when it cannot run', async () => {
  const broken = await serve(webDir, { missing: ['crossfade.wasm'] });
  const noChip = await serve(webDir, { missing: ['crossfade-chip.wasm'] });
  const plainText = await serve(webDir, { types: { '.js': 'text/plain' } });
  const cases = [
    { what: 'opened from file://', url: pathToFileURL(join(webDir, 'index.html')).href, says: /file:\/\/.*static server/s },
    { what: 'no WebAssembly', url: server.url, init: () => { delete window.WebAssembly; }, says: /no WebAssembly/ },
    { what: 'the wasm missing', url: `${broken.url}?console=desktop`, says: /could not start .*crossfade\.wasm/ },
    { what: '.js served as text/plain', url: plainText.url, says: /page\.js could not be loaded.*text\/javascript/s },
    { what: 'an unknown console', url: `${server.url}?console=nope`, says: /console: expected one of chip, desktop, got 'nope'/ },
    { what: 'a bad clock', url: `${server.url}?clock=step:x`, says: /clock: expected 'real' or 'step:MS'/ },
    { what: 'the chip\'s wasm missing', url: noChip.url, says: /could not start .*crossfade-chip\.wasm/ },
    { what: 'a bad speed', url: `${server.url}?speed=3`, says: /speed: expected one of 0\.25, 0\.5, 1, 2, 4, unpaced, got '3'/ },
  ];
  for (const c of cases) {
    const context = await newContext(browser);
    const page = await context.newPage();
    if (c.init) await page.addInitScript(c.init);
    await page.goto(c.url);
    const message = page.locator('#message');
    await message.waitFor({ state: 'visible' });
    assert.match(await message.textContent(), c.says, c.what);
    assert.equal(await page.locator('#state').textContent(), 'not running', c.what);
    await context.close();
  }
  await broken.close();
  await noChip.close();
  await plainText.close();
});

// The first match of `pattern` in what `stream` gives, within the deadline.
function matchIn(stream, pattern) {
  return new Promise((ok, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`nothing matching ${pattern} in ${deadlineMs} ms: '${text}'`)),
      deadlineMs);
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      text += chunk;
      const m = pattern.exec(text);
      if (m) {
        clearTimeout(timer);
        ok(m);
      }
    });
    stream.on('end', () => {
      clearTimeout(timer);
      fail(new Error(`it ended before printing anything matching ${pattern}: '${text}'`));
    });
  });
}

test('scripts/serve-web serves a page that runs', async () => {
  // Port 0: any free one, named once it listens.
  const child = spawn(join(root, 'scripts/serve-web'), ['--port', '0', '--dir', webDir],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const [, url] = await matchIn(child.stdout, /^serve-web: (http:\/\/127\.0\.0\.1:\d+\/) /m);
    const context = await newContext(browser);
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.crossfade?.console.passes > 3 || window.crossfadeProblem);
    assert.equal(await page.evaluate(() => window.crossfadeProblem ?? null), null);
    assert.equal(await page.locator('#message').isHidden(), true);
    await context.close();
  } finally {
    child.kill();
  }
});

test('scripts/serve-web refuses bad arguments, a folder without a page and a port in use', async () => {
  const taken = createServer();
  await new Promise((ok) => taken.listen(0, '127.0.0.1', ok));
  const inUse = String(taken.address().port);
  const cases = [
    { args: ['--port', 'abc'], status: 2, says: /--port: expected a number, got 'abc'/ },
    { args: ['--bogus'], status: 2, says: /unknown argument '--bogus'/ },
    { args: ['--port'], status: 2, says: /--port needs a number/ },
    { args: ['--port', '65536'], status: 2, says: /--port: expected a port from 0 \(any free one\) to 65535, got '65536'/ },
    { args: ['--dir', join(root, 'docs')], status: 1, says: /docs has no built page.*cmake --preset web/s },
    { args: ['--port', inUse, '--dir', webDir], status: 1, says: new RegExp(`cannot listen on 127\\.0\\.0\\.1:${inUse}: `) },
  ];
  try {
    for (const c of cases) {
      const r = spawnSync(join(root, 'scripts/serve-web'), c.args, { encoding: 'utf8', timeout: deadlineMs });
      assert.equal(r.status, c.status, c.args.join(' '));
      assert.match(r.stderr, c.says, c.args.join(' '));
    }
  } finally {
    await new Promise((ok) => taken.close(ok));
  }
  const help = spawnSync(join(root, 'scripts/serve-web'), ['--help'], { encoding: 'utf8' });
  assert.equal(help.status, 0);
  assert.match(help.stdout, /^Usage: scripts\/serve-web/);
});

// Where the panel and the buttons are, in CSS pixels, and the screen area
// the panel is fitted to.
function layoutOf(page) {
  return page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect().toJSON();
    const screen = document.getElementById('screen');
    return {
      canvas: box(document.getElementById('panel')),
      buttons: [...document.querySelectorAll('[data-button], #fullscreen')]
        .map((el) => ({ ...box(el), name: el.dataset.button ?? el.id })),
      screen: { w: screen.clientWidth, h: screen.clientHeight },
      viewport: { w: innerWidth, h: innerHeight },
      dpr: devicePixelRatio,
    };
  });
}

// The panel is shown at a whole number of device pixels per panel pixel, the
// largest that fits its screen area: returns that number. Layout keeps sizes
// in 64ths of a CSS pixel, so 1100 / 3 comes back as 366.656.
function assertWholeDeviceScale(l, what) {
  const k = Math.round((l.canvas.width * l.dpr) / 220);
  const slack = l.dpr / 64;
  assert.ok(k >= 1 && Math.abs(l.canvas.width * l.dpr - 220 * k) <= slack
    && Math.abs(l.canvas.height * l.dpr - 176 * k) <= slack,
  `${what}: ${l.canvas.width} x ${l.canvas.height} CSS px at ${l.dpr}x is not a whole multiple of 220 x 176`);
  assert.ok(220 * (k + 1) > l.screen.w * l.dpr || 176 * (k + 1) > l.screen.h * l.dpr,
    `${what}: ${k + 1} device pixels a panel pixel would fit in ${l.screen.w} x ${l.screen.h}`);
  return k;
}

// Waits until the page has laid itself out for its current viewport.
async function settled(page) {
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
}

test('on a 3x phone, upright and on its side, the panel and every touch button are on screen at whole device pixels', async () => {
  const phone = { deviceScaleFactor: 3, isMobile: true, hasTouch: true };
  const context = await newContext(browser, { ...phone, viewport: { width: 390, height: 844 } });
  const page = await openPaused(context, server.url);
  // [viewport, the least device pixels per panel pixel]; the phone is
  // turned in between, in the same page.
  const cases = [[{ width: 390, height: 844 }, 5], [{ width: 844, height: 390 }, 6], [{ width: 390, height: 844 }, 5]];
  for (const [viewport, least] of cases) {
    const what = `${viewport.width} x ${viewport.height}`;
    await page.setViewportSize(viewport);
    await page.waitForFunction((w) => innerWidth === w, viewport.width);
    await settled(page);
    const l = await layoutOf(page);
    const k = assertWholeDeviceScale(l, what);
    assert.ok(k >= least, `${what}: ${k} device pixels a panel pixel, expected at least ${least}`);
    const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= l.viewport.w && b.bottom <= l.viewport.h;
    assert.ok(inside(l.canvas), `${what}: the panel is on screen: ${JSON.stringify(l.canvas)}`);
    assert.equal(l.buttons.length, 5, 'A, B, Reset, Flash and Fullscreen');
    for (const b of l.buttons) {
      assert.ok(inside(b), `${what}: ${b.name} is on screen: ${JSON.stringify(b)}`);
      assert.ok(b.height >= 34 && b.width >= 44, `${what}: ${b.name} is big enough to touch: ${b.width} x ${b.height}`);
      const overlaps = b.left < l.canvas.right && b.right > l.canvas.left && b.top < l.canvas.bottom && b.bottom > l.canvas.top;
      assert.ok(!overlaps, `${what}: ${b.name} does not cover the panel`);
    }
    if (viewport.width > viewport.height) {
      const face = l.buttons.filter((b) => b.name === 'a' || b.name === 'b');
      const console_ = l.buttons.filter((b) => b.name === 'reset' || b.name === 'flash');
      assert.ok(face.every((b) => b.left >= l.canvas.right), `${what}: A and B right of the panel`);
      assert.ok(console_.every((b) => b.right <= l.canvas.left), `${what}: Reset and Flash left of the panel`);
    }
  }
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the panel is fitted again when the device pixel ratio changes (zoom, another monitor)', async () => {
  const context = await newContext(browser, { viewport: { width: 1000, height: 700 } });
  const page = await openPaused(context, server.url);
  assert.equal(assertWholeDeviceScale(await layoutOf(page), 'at 1x'), 2);
  // Only the ratio changes: the viewport keeps its CSS size, so no resize
  // event or change of the screen area's size reports it.
  const cdp = await context.newCDPSession(page);
  for (const [dpr, scale] of [[2, 5], [1.5, 3], [3, 7]]) {
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1000, height: 700, deviceScaleFactor: dpr, mobile: false });
    await page.waitForFunction((r) => devicePixelRatio === r, dpr);
    await page.waitForFunction(({ r, k }) => Math.abs(document.getElementById('panel').getBoundingClientRect().width * r
      - 220 * k) <= r / 64, { r: dpr, k: scale });
    assert.equal(assertWholeDeviceScale(await layoutOf(page), `at ${dpr}x`), scale);
  }
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the key table shows where there is a keyboard, not on a touch-only phone', async () => {
  const cases = [
    { what: 'desktop', options: { viewport: { width: 1280, height: 900 } }, shown: true },
    { what: 'narrow desktop window', options: { viewport: { width: 500, height: 900 } }, shown: true },
    { what: 'phone', options: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
      shown: false },
    { what: 'phone on its side', options: { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true,
      hasTouch: true }, shown: false },
  ];
  for (const c of cases) {
    const context = await newContext(browser, c.options);
    const page = await openPaused(context, server.url);
    assert.equal(await page.locator('table.keys').isVisible(), c.shown, c.what);
    await context.close();
  }
});

test('loading the page logs no error and every request succeeds, the icon\'s included', async () => {
  for (const options of [{}, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true }]) {
    const own = await serve();
    const context = await newContext(browser, options);
    const page = await context.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page error: ${e}`));
    page.on('requestfailed', (r) => problems.push(`failed: ${r.url()} ${r.failure()?.errorText}`));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()}: ${r.url()}`); });
    await page.goto(own.url);
    await page.waitForFunction(() => window.crossfade?.console.passes > 30 || window.crossfadeProblem);
    await page.waitForFunction(() => document.readyState === 'complete');
    // The page names its icon, and the icon is a picture: a browser asks
    // for /favicon.ico (which no server of the page has) only without one.
    const icon = await page.evaluate(async () => {
      const link = document.querySelector('link[rel~="icon"]');
      if (!link) return 'no icon link';
      const img = new Image();
      img.src = link.href;
      try {
        await img.decode();
        return img.naturalWidth > 0 ? 'ok' : 'an empty icon';
      } catch (e) {
        return `the icon does not load: ${e}`;
      }
    });
    assert.equal(icon, 'ok', JSON.stringify(options));
    await settled(page);
    problems.push(...own.answered.filter((a) => a.status !== 200).map((a) => `server: ${a.status} ${a.path}`));
    assert.deepEqual(problems, [], JSON.stringify(options));
    await context.close();
    await own.close();
  }
});

test('a gamepad\'s A, B, Start and Back are A, B, Reset and Flash; taps between passes and holds count', async () => {
  // The same plan as the keys' test, on a pad with the standard mapping; a
  // second pad without it has every button down all along and is ignored.
  const plan = [
    [6, 'tap 0'], [8, 'hold 0'], [11, 'release 0'], [13, 'tap 9'], [15, 'tap 1'], [17, 'tap 1'], [19, 'tap 0'],
    [22, 'tap 8'],
  ];
  const press = 'A@6,A@8-10,Reset@13,B@15,B@17,A@19,Flash@22';
  const passes = 25;
  const expected = desktopFrames({ frames: passes, press });

  const context = await newContext(browser);
  await context.addInitScript(() => {
    const buttons = (down) => Array.from({ length: 17 }, (_, i) => ({ pressed: down(i), touched: down(i), value: down(i) ? 1 : 0 }));
    window.padDown = new Set();
    window.padPolls = 0;
    navigator.getGamepads = () => {
      window.padPolls += 1;
      return [
        { index: 0, id: 'test pad', connected: true, mapping: 'standard', timestamp: performance.now(),
          buttons: buttons((i) => window.padDown.has(i)), axes: [0, 0, 0, 0] },
        null,
        { index: 2, id: 'odd pad', connected: true, mapping: '', timestamp: 0, buttons: buttons(() => true), axes: [] },
      ];
    };
  });
  const page = await openPaused(context, server.url);
  // Sets a button and waits until the page has polled the pads since.
  const setPad = async (button, down) => {
    const polls = await page.evaluate(([b, d]) => {
      if (d) window.padDown.add(b);
      else window.padDown.delete(b);
      return window.padPolls;
    }, [button, down]);
    await page.waitForFunction((n) => window.padPolls > n, polls);
  };
  const shown = [];
  const starts = [];
  for (let p = 1; p <= passes; p += 1) {
    for (const [at, action] of plan) {
      if (at !== p) continue;
      const [verb, button] = action.split(' ');
      if (verb !== 'release') await setPad(Number(button), true);
      if (verb !== 'hold') await setPad(Number(button), false);
    }
    await page.keyboard.press('KeyN');
    shown[p] = await canvasRgb(page);
    starts[p] = await page.evaluate(() => window.crossfade.console.starts);
  }
  for (let p = 1; p <= passes; p += 1) {
    assert.equal(firstDifference(shown[p], expected[p]), null, `pass ${p} against the desktop build (${press})`);
  }
  assert.ok(picture(shown[6]).equals(picture(shown[1])), 'after A the animation starts again from its first frame');
  assert.ok(!shown[16].equals(shown[15]), 'B moves the menu\'s selection');
  assert.deepEqual([starts[21], starts[22]], [1, 2], 'Back restarts the console');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the fullscreen button takes the page fullscreen with a larger panel and back; a refusal changes nothing', async () => {
  const context = await newContext(browser, { viewport: { width: 1000, height: 700 } });
  const page = await openPaused(context, server.url);
  const button = page.locator('#fullscreen');
  const before = assertWholeDeviceScale(await layoutOf(page), 'before');
  await button.click();
  await page.waitForFunction(() => document.fullscreenElement === document.documentElement);
  await page.waitForFunction(() => document.getElementById('panel').getBoundingClientRect().width > 440);
  const inside = assertWholeDeviceScale(await layoutOf(page), 'fullscreen');
  assert.ok(inside > before, `fullscreen shows the panel larger: ${inside} against ${before}`);
  assert.equal(await button.textContent(), 'Exit fullscreen');
  assert.equal(await page.locator('header').isVisible(), false, 'fullscreen hides the title');
  await button.click();
  await page.waitForFunction(() => document.fullscreenElement === null);
  await page.waitForFunction(() => document.getElementById('panel').getBoundingClientRect().width === 440);
  assert.equal(await button.textContent(), 'Fullscreen');
  assert.deepEqual(page.errors, []);
  await context.close();

  // A browser that refuses (no permission, a policy): the request is made,
  // and the page neither fails nor shows a message.
  const refusing = await newContext(browser);
  await refusing.addInitScript(() => {
    window.fullscreenRequests = 0;
    Element.prototype.requestFullscreen = function refuse() {
      window.fullscreenRequests += 1;
      return Promise.reject(new TypeError('Permissions check failed'));
    };
  });
  const refused = await openPaused(refusing, server.url);
  await refused.locator('#fullscreen').click();
  await refused.waitForFunction(() => window.fullscreenRequests === 1);
  await settled(refused);
  assert.equal(await refused.locator('#fullscreen').textContent(), 'Fullscreen');
  assert.equal(await refused.locator('#message').isHidden(), true);
  assert.deepEqual(refused.errors, []);
  await refusing.close();
});
