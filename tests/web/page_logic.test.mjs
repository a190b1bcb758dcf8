// The page's own logic, without a browser: pacing, the buttons from keys and
// touches and gamepads, and the panel's colours and scale.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { GamepadPoller } from '../../web/gamepad.js';
import { HeldButtons } from '../../web/input.js';
import { deviceFps } from './device_frame.mjs';
import { Pacer, RateMeter, parseSpeed, speeds } from '../../web/pacer.js';
import { RealTimeMeter, readoutTexts } from '../../web/readout.js';
import { wholeScale, widen565 } from '../../web/panel.js';

// Passes in one second of animation frames at `hz`, from a pacer at `fps`.
function passesInASecond(hz, fps, pacer = new Pacer(fps)) {
  let passes = 0;
  for (let i = 0; i * (1000 / hz) < 1000; i += 1) passes += pacer.passesDue(i * (1000 / hz));
  return passes;
}

test('passes run at the set rate whatever the display rate', () => {
  for (const hz of [60, 75, 120, 144, 240, 50]) {
    const n = passesInASecond(hz, 33);
    assert.ok(n >= 32 && n <= 34, `${hz} Hz display: ${n} passes in a second`);
  }
  // A display slower than the pace runs two passes in some frames.
  assert.ok(passesInASecond(30, 33) >= 32, '30 Hz display');
});

test('the device\'s rate, faster than most displays, is kept down to 30 Hz', () => {
  assert.ok(deviceFps > 81 && deviceFps < 82, `${deviceFps} frames a second`);
  for (const hz of [30, 50, 60, 75, 120, 144, 240]) {
    // Over ten seconds, so that where the last frame falls counts little.
    const pacer = new Pacer(deviceFps);
    let passes = 0;
    for (let i = 0; i * (1000 / hz) < 10000; i += 1) passes += pacer.passesDue(i * (1000 / hz));
    assert.ok(Math.abs(passes / 10 - deviceFps) < 0.5, `${hz} Hz display: ${passes} passes in ten seconds`);
  }
});

test('after a stall the pacer starts afresh instead of running a burst', () => {
  const pacer = new Pacer(33);
  for (let t = 0; t < 500; t += 1000 / 60) pacer.passesDue(t);
  assert.equal(pacer.passesDue(5000), 1, 'first frame after 4.5 s hidden');
  assert.equal(pacer.passesDue(5000 + 1000 / 60), 0);
  let later = 0;
  for (let t = 5000; t < 6000; t += 1000 / 60) later += pacer.passesDue(t + 1000 / 60);
  assert.ok(later >= 32 && later <= 34, `then ${later} in a second`);
});

// Ten seconds of animation frames at `hz` on a pacer at `speed` whose passes
// take, in turn, the console ms of `lengths`: the console time run, and the
// time of the last frame.
function consoleTimeInTenSeconds(hz, speed, lengths) {
  const pacer = new Pacer(81.6, { speed, clock: () => 0 });
  let total = 0;
  let i = 0;
  let last = 0;
  for (let f = 0; f * (1000 / hz) < 10000; f += 1) {
    last = f * (1000 / hz);
    pacer.runDue(last, () => {
      const ms = lengths[i % lengths.length];
      i += 1;
      total += ms;
      return ms;
    });
  }
  return [total, last];
}

test('paced, the console\'s time runs at the speed chosen, whatever its passes cost and the display\'s rate', () => {
  // The chip's passes differ in length; the desktop console's are all one
  // frame period.
  const chip = [12.3, 11.9, 12.6, 30.1, 4.2];
  const desktop = [12.25];
  for (const [hz, speed, lengths] of [[60, 1, chip], [144, 1, chip], [30, 1, desktop], [60, 2, chip], [60, 4, desktop],
    [120, 0.5, chip], [60, 0.25, desktop], [50, 4, chip]]) {
    const [ms, last] = consoleTimeInTenSeconds(hz, speed, lengths);
    // By the last frame, the console has run the time asked for, and less
    // than one longest pass more.
    assert.ok(ms >= last * speed && ms < last * speed + 30.1 + 0.001,
      `${hz} Hz, ${speed} ×, passes of ${lengths} ms: ${ms.toFixed(1)} ms by ${last.toFixed(1)} ms`);
  }
});

test('unpaced, or slower than the speed asked for, a frame runs passes only for its budget of the page\'s clock', () => {
  // Each pass takes 1 ms of the page's clock and 12 ms of console time.
  let wall = 0;
  const pass = () => {
    wall += 1;
    if (wall > 1000) throw new Error('the frame ran past its budget');
    return 12;
  };
  const unpaced = new Pacer(81.6, { speed: parseSpeed('unpaced'), clock: () => wall });
  assert.equal(unpaced.runDue(0, pass, 12), 12, 'unpaced: the whole budget');
  assert.equal(unpaced.runDue(16, pass, 5), 5);
  // Passes of 40 ms of the page's clock, at 4 ×: one a frame, and after a
  // stall no burst.
  const slow = new Pacer(81.6, { speed: 4, clock: () => wall });
  const slowPass = () => {
    wall += 40;
    return 12;
  };
  assert.equal(slow.runDue(0, slowPass), 1);
  assert.equal(slow.runDue(1000, slowPass), 1, 'after a second behind');
  // A pass that cannot run ends the frame's passes.
  assert.equal(new Pacer(81.6, { speed: 2, clock: () => 0 }).runDue(0, () => null), 0);
});

test('the speed is one of the page\'s choices', () => {
  for (const [text, speed] of [[null, 1], ['', 1], ['1', 1], ['0.25', 0.25], ['4', 4], ['unpaced', Infinity]]) {
    assert.equal(parseSpeed(text), speed, String(text));
  }
  for (const text of ['3', 'fast', '1x', '-1', 'Infinity']) {
    assert.throws(() => parseSpeed(text), new RegExp(`speed: expected one of ${speeds.join(', ')}, got '${text}'`), text);
  }
});

test('the readout shows the cycles, the console ms of a frame and the console\'s time against the page\'s', () => {
  const meter = new RealTimeMeter();
  // 2 s of 12.5 ms passes every 5 ms of the page's clock: 2.5 × real time.
  let changed = false;
  for (let t = 0; t <= 2000; t += 5) changed = meter.tick(t, 12.5) || changed;
  assert.ok(changed);
  assert.equal(meter.ratio, 2.5);
  const cases = [
    [{ cycles: 588123, consoleMs: 12.2525, ratio: 2.5 }, { cycles: '588,123 cycles/frame', ms: '12.25 ms/frame', ratio: '2.50 × real time' }],
    [{ cycles: null, consoleMs: 12.254, ratio: null }, { cycles: 'cycles not counted', ms: '12.25 ms/frame', ratio: '– × real time' }],
    [{ cycles: 1000, consoleMs: 0.02, ratio: 14.26 }, { cycles: '1,000 cycles/frame', ms: '0.02 ms/frame', ratio: '14.3 × real time' }],
  ];
  for (const [input, texts] of cases) assert.deepEqual(readoutTexts(input), texts, JSON.stringify(input));
});

test('the rate meter counts the passes of the last second', () => {
  const meter = new RateMeter();
  let changed = false;
  for (let i = 0; i <= 33; i += 1) changed = meter.tick(i * (1000 / 33)) || changed;
  assert.ok(changed);
  assert.equal(meter.rate, 33);
});

test('a press reaches the next pass, however short; a hold lasts while held', () => {
  const none = { a: false, b: false, reset: false, flash: false };
  const cases = [
    {
      what: 'tap between two passes',
      steps: [['press', 'key:KeyZ', 'a'], ['release', 'key:KeyZ'], ['pass', { ...none, a: true }], ['pass', none]],
    },
    {
      what: 'hold over three passes',
      steps: [['press', 'key:KeyX', 'b'], ['pass', { ...none, b: true }], ['pass', { ...none, b: true }],
        ['release', 'key:KeyX'], ['pass', none]],
    },
    {
      what: 'a key and a touch on one button: up when both let go',
      steps: [['press', 'key:KeyZ', 'a'], ['press', 'pointer:1', 'a'], ['release', 'key:KeyZ'],
        ['pass', { ...none, a: true }], ['release', 'pointer:1'], ['pass', none]],
    },
    {
      what: 'two buttons tapped in one gap',
      steps: [['press', 'key:Escape', 'reset'], ['release', 'key:Escape'], ['press', 'pointer:3', 'flash'],
        ['release', 'pointer:3'], ['pass', { ...none, reset: true, flash: true }], ['pass', none]],
    },
    {
      what: 'key repeat while held is one press',
      steps: [['press', 'key:KeyZ', 'a'], ['pass', { ...none, a: true }], ['press', 'key:KeyZ', 'a'],
        ['release', 'key:KeyZ'], ['pass', none]],
    },
  ];
  for (const c of cases) {
    const input = new HeldButtons();
    c.steps.forEach(([op, ...args], i) => {
      if (op === 'pass') assert.deepEqual(input.takeForPass(), args[0], `${c.what}, step ${i}`);
      else input[op](...args);
    });
  }
});

test('RGB565 widens by bit replication and narrows back to the same colour', () => {
  const rgba = new Uint8Array(4);
  const cases = [[0x0000, [0, 0, 0]], [0xffff, [255, 255, 255]], [0xf800, [255, 0, 0]], [0x07e0, [0, 255, 0]],
    [0x001f, [0, 0, 255]], [0x8410, [132, 130, 132]], [0x0821, [8, 4, 8]]];
  for (const [colour, expected] of cases) {
    widen565(colour, rgba, 0);
    assert.deepEqual([...rgba], [...expected, 255], colour.toString(16));
  }
  for (let c = 0; c < 65536; c += 1) {
    widen565(c, rgba, 0);
    const back = ((rgba[0] >> 3) << 11) | ((rgba[1] >> 2) << 5) | (rgba[2] >> 3);
    if (back !== c) assert.fail(`0x${c.toString(16)} came back as 0x${back.toString(16)}`);
  }
});

test('the panel takes the largest whole scale that fits, at least 1', () => {
  for (const [w, h, scale] of [[220, 176, 1], [439, 351, 1], [440, 352, 2], [1280, 560, 3], [1920, 1000, 5],
    [390, 1000, 1], [100, 100, 1], [2000, 360, 2]]) {
    assert.equal(wholeScale(w, h, 220, 176), scale, `${w} x ${h}`);
  }
});

test('the scale counts device pixels: a 3x phone shows 5 of them a panel pixel', () => {
  // [CSS width, CSS height, device pixels per CSS pixel, device pixels per panel pixel]
  for (const [w, h, dpr, scale] of [[374, 312, 3, 5], [366, 294, 3, 4], [367, 294, 3, 5], [644, 374, 3, 6],
    [374, 312, 2, 3], [412, 330, 2.625, 4], [1280, 480, 1.25, 3], [200, 160, 0.5, 1], [220, 176, 2, 2]]) {
    assert.equal(wholeScale(w, h, 220, 176, dpr), scale, `${w} x ${h} at ${dpr}x`);
  }
});

// A pad as navigator.getGamepads() gives it, with the given buttons down.
function pad(index, down, mapping = 'standard') {
  const buttons = Array.from({ length: 17 }, (_, i) => ({ pressed: down.includes(i), value: down.includes(i) ? 1 : 0 }));
  return { index, id: `pad ${index}`, connected: true, mapping, buttons, axes: [0, 0, 0, 0] };
}

test('gamepad buttons press the console\'s buttons as the desktop window maps them', () => {
  const none = { a: false, b: false, reset: false, flash: false };
  // Each step: a poll of the pads, or a pass with the levels it must get.
  const cases = [
    { what: 'A tapped between two passes', steps: [[[pad(0, [0])]], [[pad(0, [])]], { ...none, a: true }, none] },
    { what: 'B held over two passes', steps: [[[pad(0, [1])]], { ...none, b: true }, [[pad(0, [1])]],
      { ...none, b: true }, [[pad(0, [])]], none] },
    { what: 'Start is Reset, Back is Flash', steps: [[[null, pad(1, [9, 8])]], { ...none, reset: true, flash: true },
      [[null, pad(1, [])]], none] },
    { what: 'a pad unplugged while held lets go', steps: [[[pad(0, [0])]], { ...none, a: true }, [[]], none] },
    { what: 'two pads on one button: up when both let go', steps: [[[pad(0, [0]), pad(1, [0])]], [[pad(0, []), pad(1, [0])]],
      { ...none, a: true }, [[pad(0, []), pad(1, [])]], none] },
    { what: 'a pad without the standard mapping is not read', steps: [[[pad(0, [0, 1, 8, 9], '')]], none] },
    { what: 'the other buttons (X, Y, the shoulders) do nothing', steps: [[[pad(0, [2, 3, 4, 5, 6, 7])]], none] },
    { what: 'no Gamepad API', steps: [[undefined], none] },
  ];
  for (const c of cases) {
    const input = new HeldButtons();
    const poller = new GamepadPoller(input);
    c.steps.forEach((step, i) => {
      if (Array.isArray(step)) poller.poll(step[0]);
      else assert.deepEqual(input.takeForPass(), step, `${c.what}, step ${i}`);
    });
  }
});
