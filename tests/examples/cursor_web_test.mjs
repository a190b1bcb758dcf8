// The cursor example's web module (NAME.js and NAME.wasm, as the build
// makes it for a page) under node, driven by the page's own console
// (web/library-console.js) with the buttons of cursor_test.cpp: after each
// pass named, the field shows the cursor where the buttons put it, or the
// pause menu over it, and the status line is the same for the same position
// and another for another.
// Usage: node cursor_web_test.mjs BUILD_DIR/cursor.js
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import vm from 'node:vm';

import { LibraryConsole, panelHeight, panelWidth } from '../../web/library-console.js';

const moduleScript = process.argv[2];
const black = 0x0000;
const green = 0x07e0;
const white = 0xffff;
const fieldHeight = 168;

// The buttons held in each pass by a press script such as "A@10,B@20-25".
function pressAt(script, pass) {
  const levels = { a: false, b: false, reset: false, flash: false };
  const names = { A: 'a', B: 'b', Reset: 'reset', Flash: 'flash' };
  for (const item of script.split(',')) {
    const [, name, first, last] = /^(A|B|Reset|Flash)@(\d+)(?:-(\d+))?$/.exec(item);
    if (pass >= Number(first) && pass <= Number(last ?? first)) levels[names[name]] = true;
  }
  return levels;
}

const press = 'A@3-5,B@6,A@8-32,B@34-53,A@55,B@55,Reset@57,A@60,Flash@63';
const expected = [
  { pass: 1, x: 104, y: 80, why: 'where it starts' },
  { pass: 2, x: 104, y: 80, why: 'no button: it stays' },
  { pass: 5, x: 116, y: 80, why: 'A held three passes: three steps right' },
  { pass: 6, x: 116, y: 84, why: 'B: a step down' },
  { pass: 31, x: 212, y: 84, why: 'A held: at the right edge' },
  { pass: 32, x: 0, y: 84, why: 'one more step right: back at the left' },
  { pass: 52, x: 0, y: 160, why: 'B held: at the bottom of the field' },
  { pass: 53, x: 0, y: 0, why: 'one more step down: back at the top' },
  { pass: 55, x: 4, y: 4, why: 'A and B together: a step each way' },
  { pass: 57, menu: true, x: 4, y: 4, why: 'Reset: the pause menu over the cursor' },
  { pass: 59, menu: true, x: 4, y: 4, why: 'the menu stays' },
  { pass: 61, x: 4, y: 4, why: 'Continue (A): the cursor where it was' },
  { pass: 64, x: 104, y: 80, why: 'Flash: the console restarts' },
];

// The page's console, with the module read from the file: the page loads it
// as a script and fetches the .wasm, which node does not do for a file.
async function loadConsole() {
  const wasm = moduleScript.replace(/\.js$/, '.wasm');
  const source = readFileSync(moduleScript, 'utf8');
  const factory = vm.runInThisContext(`(function() { ${source}\n return createCrossfadeModule; })()`,
    { filename: moduleScript });
  const wasmBinary = readFileSync(wasm);
  globalThis.createCrossfadeModule = (options) => factory({ ...options, wasmBinary });
  return LibraryConsole.load(pathToFileURL(moduleScript).href, { clock: { stepMs: 40 } });
}

test('the module draws the cursor where the buttons put it, with the pause menu and a restart', async () => {
  assert.ok(moduleScript, 'usage: node cursor_web_test.mjs BUILD_DIR/cursor.js');
  const cursor = await loadConsole();
  const statusLines = new Map();
  const last = expected[expected.length - 1].pass;
  let next = 0;
  for (let pass = 1; pass <= last; pass += 1) {
    assert.ok(cursor.runPass(pressAt(press, pass)), `the console halted in pass ${pass}: ${cursor.serial()}`);
    const e = expected[next];
    if (e.pass !== pass) continue;
    next += 1;
    const panel = cursor.panel();
    assert.equal(panel.length, panelWidth * panelHeight);
    const at = (x, y) => panel[y * panelWidth + x];
    const where = `pass ${pass} (${e.why})`;
    if (e.menu) {
      assert.equal(at(50, 60), white, `${where}: the menu box's top left corner`);
      assert.equal(at(169, 103), white, `${where}: the menu box's bottom right corner`);
      assert.equal(at(e.x, e.y), green, `${where}: the cursor beside the box`);
      continue;
    }
    for (let y = 0; y < fieldHeight; y += 1) {
      for (let x = 0; x < panelWidth; x += 1) {
        const inside = x >= e.x && x < e.x + 8 && y >= e.y && y < e.y + 8;
        if (at(x, y) !== (inside ? green : black)) {
          assert.fail(`${where}: pixel (${x}, ${y}) is 0x${at(x, y).toString(16)}, not the cursor at (${e.x}, ${e.y})`);
        }
      }
    }
    const band = panel.slice(fieldHeight * panelWidth);
    assert.ok(band.every((c) => c === black || c === white), `${where}: the status line is white on black`);
    assert.ok(band.some((c) => c === white), `${where}: the status line has text`);
    const key = `${e.x},${e.y}`;
    const text = band.join(',');
    for (const [other, seen] of statusLines) {
      if (other === key) assert.equal(text, seen, `${where}: the status line of ${key} as before`);
      else assert.notEqual(text, seen, `${where}: the status line of ${key} is not that of ${other}`);
    }
    statusLines.set(key, text);
  }
  assert.equal(next, expected.length, 'every pass named was run');
  assert.equal(cursor.starts, 2, 'Flash powered the console on again');
});
