// The page's console of the library: the demo and its game library on the
// web board, with the LCD controller model, compiled to WebAssembly
// (crossfade.js and crossfade.wasm, next to this file).
//
// A console, as the page drives it (the firmware image under the emulator
// can be another one with the same members):
//   runPass(buttons)  runs one pass of the frame loop with the buttons
//                     {a, b, reset, flash} held; false once it has halted
//   panel()           the 220 x 176 panel, RGB565, row by row (Uint16Array)
//   passes            passes run so far
//   starts            power-ons so far (the first start and every restart)
//   timeMs            console time in ms (the clock behind the status line)
//   halted            true once it stopped after a fault
//   serial()          what it wrote to its serial port
//   collections()     collector runs since the last power-on (where known)
//   framePeriodMs     the device's frame period, the page's pace (from the
//                     module: boards/common/device_frame.hpp)
//   name              what it is, for the page's title line

export const panelWidth = 220;
export const panelHeight = 176;

// Loads a module's loader script (crossfade.js, crossfade-chip.js) into the
// page as a classic script.
export function loadScript(url) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = url;
    script.onload = () => resolve();
    script.onerror = () => reject(new Error(`could not load ${url}`));
    document.head.appendChild(script);
  });
}

// Clock: 'real' (the browser's clock) or {stepMs} (each pass takes stepMs
// of console time, so runs are reproducible: the desktop build's
// `--clock step:MS`).
export function parseClock(text) {
  if (text === null || text === undefined || text === '' || text === 'real') return 'real';
  const m = /^step:(\d{1,7})$/.exec(text);
  if (m && Number(m[1]) <= 1000000) return { stepMs: Number(m[1]) };
  throw new Error(`clock: expected 'real' or 'step:MS' (MS from 0 to 1000000), got '${text}'`);
}

export class LibraryConsole {
  static async load(base, { clock = 'real' } = {}) {
    const script = new URL('crossfade.js', base).href;
    if (typeof globalThis.createCrossfadeModule !== 'function') await loadScript(script);
    let failure = null;
    const module = await globalThis.createCrossfadeModule({
      locateFile: (path) => new URL(path, base).href,
      print: () => {},
      printErr: (text) => console.warn(`crossfade: ${text}`),
      onAbort: (what) => { failure = what; },
    }).catch((e) => {
      throw new Error(`could not start ${new URL('crossfade.wasm', base).href}: ${failure ?? e}`);
    });
    return new LibraryConsole(module, clock);
  }

  constructor(module, clock) {
    this.name = 'the desktop build, in WebAssembly';
    this.board = module.board;
    this.clock = clock;
    this.passes = 0;
    this.starts = 0;
    this.halted = false;
    this.steppedMs = 0;
    this.powerOnAt = 0;
    this.framePeriodMs = this.board.framePeriodMs();
    this.board.setClock(() => this.timeMs);
  }

  get timeMs() {
    if (this.clock === 'real') return Math.floor(performance.now() - this.powerOnAt);
    return this.steppedMs;
  }

  runPass(buttons) {
    if (this.halted) return false;
    this.board.setButtons((buttons.a ? 1 : 0) | (buttons.b ? 2 : 0) | (buttons.reset ? 4 : 0) | (buttons.flash ? 8 : 0));
    let result;
    if (this.starts === 0) result = this.powerOn(true);
    else result = this.board.resume();
    // Flash restarts the console within the pass, as the desktop build does.
    while (result === 'restart') result = this.powerOn(false);
    if (result !== 'pass') {
      this.halted = true;
      return false;
    }
    this.passes += 1;
    if (this.clock !== 'real') this.steppedMs += this.clock.stepMs;
    return true;
  }

  powerOn(firstStart) {
    this.starts += 1;
    this.steppedMs = 0;
    this.powerOnAt = performance.now();
    return this.board.powerOn(firstStart);
  }

  panel() { return this.board.panel(); }
  serial() { return this.board.serial(); }
  collections() { return this.board.collections(); }
}
