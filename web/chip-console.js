// The page's console of the chip: the project's firmware image run by the
// emulator (its machine, own core, peripherals and LCD model) compiled to
// WebAssembly (crossfade-chip.js and crossfade-chip.wasm, next to this
// file; the C side is emu/app/web/).
//
// The same members as LibraryConsole (library-console.js), so the page
// drives both the same way:
//   runPass(buttons)  runs one pass (one frame of the firmware, as the
//                     emulator's --dump counts passes) with the buttons
//                     {a, b, reset, flash} held on the button pins (A P1.9,
//                     B P1.4, Reset P0.0, Flash P0.1); false once halted.
//                     An image without the pass symbol (a raw .bin) runs
//                     one frame period of device time per pass.
//   panel()           the 220 x 176 panel from the LCD model, RGB565, row
//                     by row (Uint16Array, a copy)
//   passes, starts (power-ons: the first and every system reset), timeMs
//   (device time since the last reset, in ms), halted, serial(),
//   collections() (null: not known on the chip), framePeriodMs, name ("chip")
// and in addition:
//   static async load(base, {imageUrl})  loads the module from `base` and
//                     the image (default: crossfade.elf next to the page)
//   open(bytes, fileName)  an image (.elf or raw .bin) or a snapshot, told
//                     apart by content: {ok: true, kind: 'image'|'snapshot'}
//                     or {ok: false, message} with the loader's or the
//                     snapshot reader's reason; on a refusal the running
//                     image runs on unchanged
//   saveSnapshot()    Uint8Array in the command line's snapshot format
//   lastPassCycles    cycles of the last pass; deviceMsPerPass (cycles / 48,000)
//   profile(passes)   top functions by cycles over the last `passes` passes:
//                     [{name, cycles, share}], names from the ELF's symbols,
//                     addresses for a raw .bin. Profiling starts at the first
//                     call (or with profiling = true): passes before it are
//                     not counted, and it costs emulation speed while on.
//   profiling         whether the profiler runs (settable)
//   imageName         the running image's file name
//   stopMessage       why it halted ('' while it runs)
//   cycles            cycles since power-on

import { loadScript } from './library-console.js';

const moduleScript = 'crossfade-chip.js';

// The module's factory: a classic script on a page, required under node.
async function moduleFactory(base) {
  if (typeof globalThis.createCrossfadeChip === 'function') return globalThis.createCrossfadeChip;
  const url = new URL(moduleScript, base);
  if (typeof document !== 'undefined') {
    await loadScript(url.href);
    return globalThis.createCrossfadeChip;
  }
  const { createRequire } = await import('node:module');
  const { fileURLToPath } = await import('node:url');
  return createRequire(import.meta.url)(fileURLToPath(url));
}

async function fetchBytes(url) {
  if (url.startsWith('file:')) {
    const { readFile } = await import('node:fs/promises');
    return new Uint8Array(await readFile(new URL(url)));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`could not load ${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

export const maxProfileRows = 20;

export class ChipConsole {
  static async load(base, { imageUrl } = {}) {
    const create = await moduleFactory(base);
    const wasmUrl = new URL('crossfade-chip.wasm', base).href;
    // Under node (the tests) the module gets its bytes from here: node's
    // fetch() takes no file path.
    const wasmBinary = typeof document === 'undefined' ? await fetchBytes(wasmUrl) : undefined;
    let failure = null;
    const module = await create({
      locateFile: (path) => new URL(path, base).href,
      wasmBinary,
      print: () => {},
      printErr: (text) => console.warn(`crossfade-chip: ${text}`),
      onAbort: (what) => { failure = what; },
    }).catch((e) => {
      throw new Error(`could not start ${wasmUrl}: ${failure ?? e}`);
    });
    const chip = new ChipConsole(module);
    const url = new URL(imageUrl ?? 'crossfade.elf', base).href;
    const name = decodeURIComponent(new URL(url).pathname.split('/').pop() || 'image');
    const opened = chip.open(await fetchBytes(url), name);
    if (!opened.ok) throw new Error(opened.message);
    return chip;
  }

  constructor(module) {
    this.module = module;
    this.name = 'chip';
    this.framePeriodMs = module._chip_frame_period_ns() / 1e6;
    this.coreHz = module._chip_core_hz();
  }

  open(bytes, fileName) {
    const m = this.module;
    const data = m._malloc(Math.max(1, bytes.length));
    const nameLength = m.lengthBytesUTF8(fileName) + 1;
    const name = m._malloc(nameLength);
    if (data === 0 || name === 0) {
      m._free(name);
      m._free(data);
      return { ok: false, message: `${fileName}: ${bytes.length} bytes do not fit the emulator's memory` };
    }
    try {
      m.HEAPU8.set(bytes, data);
      m.stringToUTF8(fileName, name, nameLength);
      const kind = m._chip_open(data, bytes.length, name);
      if (kind === 0) return { ok: false, message: m.UTF8ToString(m._chip_message()) };
      return { ok: true, kind: kind === 1 ? 'image' : 'snapshot' };
    } finally {
      m._free(name);
      m._free(data);
    }
  }

  runPass(buttons) {
    const bits = (buttons.a ? 1 : 0) | (buttons.b ? 2 : 0) | (buttons.reset ? 4 : 0) | (buttons.flash ? 8 : 0);
    return this.module._chip_run_pass(bits) === 1;
  }

  panel() {
    const at = this.module._chip_panel();
    if (at === 0) return new Uint16Array(220 * 176);
    return new Uint16Array(this.module.HEAPU16.buffer, at, 220 * 176).slice();
  }

  bytesOut(size) { return this.module.HEAPU8.slice(this.module._chip_bytes_data(), this.module._chip_bytes_data() + size); }

  serial() { return new TextDecoder('latin1').decode(this.bytesOut(this.module._chip_serial())); }
  collections() { return null; }
  saveSnapshot() { return this.bytesOut(this.module._chip_save_snapshot()); }

  get passes() { return this.module._chip_passes(); }
  get starts() { return this.module._chip_starts(); }
  get timeMs() { return this.module._chip_time_ms(); }
  get halted() { return this.module._chip_halted() === 1; }
  get stopMessage() { return this.module.UTF8ToString(this.module._chip_stop_message()); }
  get imageName() { return this.module.UTF8ToString(this.module._chip_image_name()); }
  get cycles() { return this.module._chip_cycles(); }
  get lastPassCycles() { return this.module._chip_last_pass_cycles(); }
  get deviceMsPerPass() { return this.lastPassCycles / (this.coreHz / 1000); }

  get profiling() { return this.profilingOn === true; }
  set profiling(on) {
    if (this.module._chip_set_profiling(on ? 1 : 0) !== 1) throw new Error(this.module.UTF8ToString(this.module._chip_message()));
    this.profilingOn = Boolean(on);
  }

  profile(passes) {
    if (!this.profiling) this.profiling = true;
    const text = this.module.UTF8ToString(this.module._chip_profile(passes, maxProfileRows));
    const rows = [];
    for (const line of text.split('\n')) {
      if (line === '') continue;
      const first = line.indexOf('\t');
      const second = line.indexOf('\t', first + 1);
      rows.push({ name: line.slice(second + 1), cycles: Number(line.slice(0, first)), share: Number(line.slice(first + 1, second)) });
    }
    return rows;
  }
}
