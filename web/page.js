// The page: runs a console (library-console.js, chip-console.js) paced by
// the console's own time, shows its panel, and takes the keys, touch
// buttons, gamepads, and files for the chip.
//
// Query options: ?console=NAME (which console the page opens with, from
// `consoles` below), ?image=NAME (the chip runs the image NAME next to the
// page), ?speed=S (one of `speeds` in pacer.js), ?clock=step:MS (the desktop
// console's passes each take MS ms of console time, reproducible like the
// desktop build's headless runs; default: the real clock) and ?paused
// (start paused; N runs one pass). The console and speed chosen on the page
// are written back into the address, so a link keeps them.
import { LibraryConsole, panelHeight, panelWidth, parseClock } from './library-console.js';
import { GamepadPoller } from './gamepad.js';
import { HeldButtons, buttonKeys } from './input.js';
import { bindOpen } from './open-file.js';
import { Pacer, RateMeter, parseSpeed, speeds } from './pacer.js';
import { PanelView } from './panel.js';
import { showProfile } from './profile-pane.js';
import { RealTimeMeter, readoutTexts } from './readout.js';
import { WebmRecorder, download, recordingSupported, screenshot } from './recorder.js';

const $ = (id) => document.getElementById(id);

// The consoles the page can run, each loaded from the page's folder when it
// is first chosen. The chip's script is imported only then, so a page on
// the desktop console never loads the emulator.
const consoles = {
  chip: async (base, { imageUrl }) => {
    const { ChipConsole } = await import('./chip-console.js');
    return ChipConsole.load(base, imageUrl ? { imageUrl } : {});
  },
  desktop: (base, { clock }) => LibraryConsole.load(base, { clock }),
};
// The page's title line for each console.
const titles = { chip: 'the firmware image on the emulated chip', desktop: 'the desktop build, in WebAssembly' };
// What the page opens with: the firmware image itself, at the chip's own
// speed (the README says why).
const firstConsole = 'chip';

// The name of an image next to the page, from ?image=.
function parseImageName(text) {
  if (/^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$/.test(text)) return text;
  throw new Error(`image: expected the name of a file next to the page (letters, digits, '.', '_' and '-'), got '${text}'`);
}

function showMessage(text) {
  const m = $('message');
  m.textContent = text;
  m.hidden = false;
}

// What came of opening a file; the console goes on either way.
function showNotice(text, refused) {
  const n = $('notice');
  n.textContent = text;
  n.classList.toggle('refused', refused);
  n.hidden = false;
}

// The file names of the downloads: the desktop console's as before, the
// chip's with its own prefix.
const downloadStem = (name) => (name === 'chip' ? 'crossfade-chip' : 'crossfade');

class Page {
  constructor(name, console_, { paused, speed, load }) {
    this.load = load;
    this.loaded = new Map([[name, console_]]);
    this.view = new PanelView($('panel'), panelWidth, panelHeight);
    this.input = new HeldButtons();
    this.gamepads = new GamepadPoller(this.input);
    this.pacer = new Pacer(1000 / console_.framePeriodMs, { speed });
    this.meter = new RateMeter();
    this.realTime = new RealTimeMeter();
    this.paused = paused;
    this.recorder = null;
    this.lastButtons = null;
    this.shownSerial = null;
    this.switching = null;
    // Consoles that threw in a pass: stopped for the page, whatever they say.
    this.broken = new WeakSet();
    this.fit();
    this.bindKeys();
    this.bindPad();
    this.bindTools();
    this.bindChoices(speed);
    this.bindLayout();
    this.setConsole(name, console_);
    requestAnimationFrame((t) => this.frame(t));
  }

  // Runs `console_` from now on; the one it replaces keeps its state, and
  // goes on from there when it is chosen again.
  setConsole(name, console_) {
    this.name = name;
    this.console = console_;
    window.crossfade.console = console_;
    this.pacer.setPassMs(console_.framePeriodMs);
    this.meter = new RateMeter();
    this.realTime.restart();
    $('console-name').textContent = titles[name];
    $('console-choice').value = name;
    const chip = typeof console_.open === 'function';
    $('save-snapshot').disabled = !chip;
    $('profile-pane').hidden = !chip;
    // The chip's profiler runs while its pane is open: it costs speed.
    if (chip) console_.profiling = $('profile-pane').open;
    $('image-name').textContent = chip ? console_.imageName : '';
    $('fps').textContent = '– passes/s';
    if (console_.passes > 0) this.view.draw(console_.panel());
    else this.view.draw(new Uint16Array(panelWidth * panelHeight));
    this.shownSerial = null;
    this.showReadout();
    this.showState();
    this.setAddress({ console: name });
  }

  // Loads the console `name` if it is not loaded yet, and runs it. A console
  // that cannot start is said, and the one running goes on. No pass runs
  // while a switch is under way.
  async switchTo(name) {
    if (this.switching) return this.switching;
    if (name === this.name) return true;
    const switching = this.loadAndRun(name);
    this.switching = switching;
    try {
      return await switching;
    } finally {
      this.switching = null;
    }
  }

  async loadAndRun(name) {
    try {
      let console_ = this.loaded.get(name);
      if (!console_) {
        $('state').textContent = 'loading';
        console_ = await this.load(name);
        this.loaded.set(name, console_);
      }
      this.setConsole(name, console_);
      return true;
    } catch (e) {
      showNotice(`The ${name} console could not start: ${e.message ?? e}`, true);
      $('console-choice').value = this.name;
      this.showState();
      return false;
    }
  }

  // Keeps the console and speed in the page's address (no reload).
  setAddress(values) {
    const url = new URL(location.href);
    for (const [key, value] of Object.entries(values)) url.searchParams.set(key, value);
    history.replaceState(null, '', url);
  }

  // The panel at the largest whole number of device pixels per panel pixel
  // that fits the screen area.
  fit() {
    const s = $('screen');
    this.fittedRatio = devicePixelRatio;
    this.scale = this.view.fit(s.clientWidth, s.clientHeight, devicePixelRatio || 1);
  }

  // Fits again whenever the screen area changes: a resize, a turn of the
  // phone, fullscreen. A change of the device pixel ratio alone (the
  // browser's zoom, the window moved to another monitor) is seen by
  // frame(): a resolution media query's change event is not sent for
  // every such change (Chromium's device emulation sends none).
  bindLayout() {
    addEventListener('resize', () => this.fit());
    addEventListener('orientationchange', () => this.fit());
    new ResizeObserver(() => this.fit()).observe($('screen'));
  }

  // The console time of the last pass: the chip's own (its cycles at 48
  // MHz), else the device's frame period, which the desktop console keeps.
  passMs() {
    return this.console.deviceMsPerPass || this.console.framePeriodMs;
  }

  // The panel as the console shows it now, and a frame of a recording.
  draw() {
    this.view.draw(this.console.panel());
    if (this.recorder) this.recorder.frame();
    // For the benchmark: when the page showed its first frame.
    if (!this.shownFirst && this.console.passes > 0) {
      this.shownFirst = true;
      performance.mark('crossfade-first-frame');
    }
  }

  halted() {
    return this.console.halted || this.broken.has(this.console);
  }

  // One pass with the given levels (or those of the keys and touch
  // buttons), then the panel is drawn (unless `draw` is false: the frame
  // loop draws once after its passes, as only the last one is seen).
  runPass(buttons = this.input.takeForPass(), draw = true) {
    if (this.halted()) return false;
    this.lastButtons = buttons;
    let ok;
    try {
      ok = this.console.runPass(buttons);
    } catch (e) {
      ok = false;
      this.broken.add(this.console);
      showMessage(`The console stopped: ${e.message ?? e}`);
    }
    if (draw) this.draw();
    const now = performance.now();
    if (this.meter.tick(now)) $('fps').textContent = `${this.meter.rate} passes/s`;
    this.realTime.tick(now, this.passMs());
    if (!ok) {
      const serial = this.console.serial();
      const why = this.console.stopMessage ? ` ${this.console.stopMessage}` : '';
      if ($('message').hidden) showMessage(`The console halted.${why}${serial ? `\nSerial port:\n${serial}` : ''}`);
      this.showState();
    }
    return ok;
  }

  // The pass count, what the last pass cost, and the serial port: once a
  // frame, not once a pass.
  showReadout() {
    const c = this.console;
    $('pass').textContent = `pass ${c.passes}`;
    const texts = readoutTexts({ cycles: c.lastPassCycles ?? null, consoleMs: this.passMs(), ratio: this.realTime.ratio });
    if (c.passes === 0 && c.lastPassCycles !== undefined) texts.cycles = '– cycles/frame';
    $('cycles').textContent = texts.cycles;
    $('device-ms').textContent = texts.ms;
    $('real-time').textContent = texts.ratio;
    const serial = c.serial();
    if (serial !== this.shownSerial) {
      this.shownSerial = serial;
      $('serial').textContent = serial;
    }
  }

  frame(now) {
    if (devicePixelRatio !== this.fittedRatio) this.fit();
    this.gamepads.poll(navigator.getGamepads?.());
    if (!this.paused && !this.halted() && !this.switching) {
      const ran = this.pacer.runDue(now, () => (this.runPass(undefined, false) ? this.passMs() : null));
      if (ran > 0) {
        this.draw();
        this.showReadout();
      }
    }
    requestAnimationFrame((t) => this.frame(t));
  }

  setPaused(paused) {
    this.paused = paused;
    this.pacer.restart();
    this.showState();
  }

  setSpeed(speed) {
    this.pacer.setSpeed(parseSpeed(speed));
    this.realTime.restart();
    $('speed').value = speed;
    this.setAddress({ speed });
  }

  step() {
    if (this.paused) {
      this.runPass();
      this.showReadout();
    }
  }

  showState() {
    $('state').textContent = this.halted() ? 'halted' : this.paused ? 'paused' : 'running';
    $('pause').textContent = this.paused ? 'Resume' : 'Pause';
    $('step').disabled = !this.paused;
  }

  takeScreenshot() {
    return screenshot(this.view.canvas, `${downloadStem(this.name)}-${this.console.passes}.png`);
  }

  toggleRecording() {
    if (this.recorder) {
      const r = this.recorder;
      this.recorder = null;
      $('record').textContent = 'Record';
      return r.stop();
    }
    const name = `${downloadStem(this.name)}-${this.console.passes}.webm`;
    this.recorder = new WebmRecorder(this.view.canvas, {
      onStop: (blob) => {
        if (this.recorder) {  // stopped by its own time limit
          this.recorder = null;
          $('record').textContent = 'Record';
        }
        download(blob, name);
      },
    });
    $('record').textContent = 'Stop';
    return null;
  }

  // An image or a snapshot for the chip, from the Open button or a drop:
  // the page switches to the chip console first if it runs the other one.
  // A refusal leaves the running image as it was, running.
  async openFile(bytes, fileName) {
    if (!(await this.switchTo('chip'))) return null;
    const result = this.console.open(bytes, fileName);
    if (!result.ok) {
      // The reason names the file, as the command line's does.
      const reason = result.message.startsWith(`${fileName}: `) ? result.message : `${fileName}: ${result.message}`;
      showNotice(`Not opened: ${reason}`, true);
      return result;
    }
    showNotice(`${fileName}: ${result.kind === 'snapshot' ? 'snapshot loaded' : 'image running'}`, false);
    $('message').hidden = true;
    $('image-name').textContent = this.console.imageName;
    this.pacer.restart();
    this.realTime.restart();
    this.view.draw(this.console.panel());
    this.showReadout();
    this.showState();
    return result;
  }

  // The chip's whole state as a download, in the command line's snapshot
  // format (crossfade-emu --load-state reads it).
  saveSnapshot() {
    if (typeof this.console.saveSnapshot !== 'function') return null;
    const bytes = this.console.saveSnapshot();
    const stem = this.console.imageName.replace(/\.[^.]*$/, '') || 'crossfade';
    download(new Blob([bytes], { type: 'application/octet-stream' }), `${stem}-${this.console.passes}.snap`);
    return bytes;
  }

  showProfile() {
    const passes = Math.max(1, Math.min(10000, Number.parseInt($('profile-passes').value, 10) || 100));
    $('profile-passes').value = String(passes);
    const rows = this.console.profile(passes);
    showProfile($('profile-table'), rows);
    $('profile-over').textContent = rows.length > 0 ? ''
      : 'no pass profiled yet: the profiler runs while this pane is open';
    return rows;
  }

  bindKeys() {
    addEventListener('keydown', (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
      const button = buttonKeys[e.code];
      if (button) {
        e.preventDefault();  // F5 must not reload the page, Escape must not leave it
        this.input.press(`key:${e.code}`, button);
        return;
      }
      const tool = { KeyP: () => this.setPaused(!this.paused), KeyN: () => this.step(),
        F8: () => this.takeScreenshot(), F9: () => this.toggleRecording(), F2: () => this.saveSnapshot() }[e.code];
      if (tool) {
        e.preventDefault();
        if (!e.repeat) tool();
      }
    });
    addEventListener('keyup', (e) => {
      if (buttonKeys[e.code]) {
        e.preventDefault();
        this.input.release(`key:${e.code}`);
      }
    });
    // Keys held when the page loses the focus are let go.
    addEventListener('blur', () => this.input.releaseAll());
  }

  bindPad() {
    for (const el of document.querySelectorAll('[data-button]')) {
      const button = el.dataset.button;
      const up = (e) => {
        this.input.release(`pointer:${e.pointerId}`);
        el.classList.remove('held');
      };
      el.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        el.setPointerCapture?.(e.pointerId);
        this.input.press(`pointer:${e.pointerId}`, button);
        el.classList.add('held');
      });
      el.addEventListener('pointerup', up);
      el.addEventListener('pointercancel', up);
      el.addEventListener('contextmenu', (e) => e.preventDefault());
    }
  }

  bindChoices(speed) {
    const choice = $('console-choice');
    // Each choice gives the focus back to the page, so that the console's
    // keys work again at once (a focused choice takes them).
    choice.addEventListener('change', () => {
      choice.blur();
      this.switchTo(choice.value);
    });
    const speedChoice = $('speed');
    for (const s of speeds) speedChoice.add(new Option(s === 'unpaced' ? 'unpaced' : `${s} ×`, s));
    speedChoice.value = speeds.find((s) => parseSpeed(s) === speed);
    speedChoice.addEventListener('change', () => {
      speedChoice.blur();
      this.setSpeed(speedChoice.value);
    });
  }

  bindTools() {
    $('pause').addEventListener('click', () => this.setPaused(!this.paused));
    $('step').addEventListener('click', () => this.step());
    $('shot').addEventListener('click', () => this.takeScreenshot());
    if (recordingSupported()) $('record').addEventListener('click', () => this.toggleRecording());
    else $('record').disabled = true;
    $('save-snapshot').addEventListener('click', () => this.saveSnapshot());
    $('profile-run').addEventListener('click', () => this.showProfile());
    $('profile-pane').addEventListener('toggle', () => {
      if (typeof this.console.open === 'function') this.console.profiling = $('profile-pane').open;
    });
    bindOpen({
      button: $('open'),
      input: $('open-file'),
      dropTarget: $('screen'),
      open: (bytes, fileName) => this.openFile(bytes, fileName),
      refuse: (why) => showNotice(why, true),
    });
    this.bindFullscreen();
  }

  // The whole page fullscreen, touch buttons included; the panel is fitted
  // again by the layout's observer. Browsers without the API (or that allow
  // it to no page) do not show the button.
  bindFullscreen() {
    const button = $('fullscreen');
    if (!document.fullscreenEnabled) return;
    button.hidden = false;
    const show = () => {
      button.textContent = document.fullscreenElement ? 'Exit fullscreen' : 'Fullscreen';
    };
    button.addEventListener('click', () => {
      const request = document.fullscreenElement
        ? document.exitFullscreen()
        : document.documentElement.requestFullscreen({ navigationUI: 'hide' });
      // A refusal (no user gesture, a policy) leaves the page as it was.
      request.catch(() => show());
    });
    document.addEventListener('fullscreenchange', show);
    show();
  }
}

async function start() {
  if (window.crossfadeProblem) return;  // said already: file:// or no WebAssembly
  const params = new URLSearchParams(location.search);
  try {
    const clock = parseClock(params.get('clock'));
    const speed = parseSpeed(params.get('speed'));
    const imageName = params.has('image') ? parseImageName(params.get('image')) : null;
    const name = params.get('console') ?? (imageName ? 'chip' : firstConsole);
    if (!Object.hasOwn(consoles, name)) {
      throw new Error(`console: expected one of ${Object.keys(consoles).join(', ')}, got '${name}'`);
    }
    if (imageName && name !== 'chip') throw new Error(`image: only the chip console runs an image, not the ${name} one`);
    const base = new URL('.', location.href);
    const options = { clock, imageUrl: imageName ? new URL(imageName, base).href : null };
    const load = (n) => consoles[n](base, options);
    const console_ = await load(name);
    window.crossfade = { console: console_ };
    window.crossfade.page = new Page(name, console_, { paused: params.has('paused'), speed, load });
  } catch (e) {
    $('state').textContent = 'not running';
    showMessage(`The demo could not start: ${e.message ?? e}`);
    window.crossfadeProblem = String(e.message ?? e);
  }
}

start();
