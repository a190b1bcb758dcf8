// The page: runs a console (library-console.js) at the device's pace, shows
// its panel, and takes the keys, touch buttons and gamepads.
//
// Query options: ?clock=step:MS (each pass takes MS ms of console time,
// reproducible like the desktop build's headless runs; default: the real
// clock), ?paused (start paused; N runs one pass) and ?console=NAME (which
// console the page runs, from `consoles` below).
import { LibraryConsole, panelHeight, panelWidth, parseClock } from './library-console.js';
import { GamepadPoller } from './gamepad.js';
import { HeldButtons, buttonKeys } from './input.js';
import { Pacer, RateMeter } from './pacer.js';
import { PanelView } from './panel.js';
import { WebmRecorder, download, recordingSupported, screenshot } from './recorder.js';

const $ = (id) => document.getElementById(id);

// The consoles the page can run, each loaded from the page's folder. Another
// one (the emulator with the firmware image) only needs the members listed
// in library-console.js.
const consoles = {
  desktop: (base, options) => LibraryConsole.load(base, options),
};

function showMessage(text) {
  const m = $('message');
  m.textContent = text;
  m.hidden = false;
}

class Page {
  constructor(console_, { paused }) {
    this.console = console_;
    this.view = new PanelView($('panel'), panelWidth, panelHeight);
    this.input = new HeldButtons();
    this.gamepads = new GamepadPoller(this.input);
    // The device's pace, from the console.
    this.pacer = new Pacer(1000 / console_.framePeriodMs);
    this.meter = new RateMeter();
    this.paused = paused;
    this.recorder = null;
    this.lastButtons = null;
    $('console-name').textContent = console_.name;
    this.fit();
    this.showState();
    this.bindKeys();
    this.bindPad();
    this.bindTools();
    this.bindLayout();
    requestAnimationFrame((t) => this.frame(t));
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

  // One pass with the given levels (or those of the keys and touch
  // buttons), then the panel is drawn.
  runPass(buttons = this.input.takeForPass()) {
    if (this.console.halted) return false;
    this.lastButtons = buttons;
    let ok;
    try {
      ok = this.console.runPass(buttons);
    } catch (e) {
      ok = false;
      this.console.halted = true;
      showMessage(`The console stopped: ${e.message ?? e}`);
    }
    this.view.draw(this.console.panel());
    if (this.recorder) this.recorder.frame();
    $('pass').textContent = `pass ${this.console.passes}`;
    if (!ok) {
      const serial = this.console.serial();
      if ($('message').hidden) showMessage(`The console halted.${serial ? `\nSerial port:\n${serial}` : ''}`);
      this.showState();
    }
    return ok;
  }

  frame(now) {
    if (devicePixelRatio !== this.fittedRatio) this.fit();
    this.gamepads.poll(navigator.getGamepads?.());
    if (!this.paused && !this.console.halted) {
      for (let n = this.pacer.passesDue(now); n > 0; n -= 1) {
        if (!this.runPass()) break;
        if (this.meter.tick(now)) $('fps').textContent = `${this.meter.rate} passes/s`;
      }
    }
    requestAnimationFrame((t) => this.frame(t));
  }

  setPaused(paused) {
    this.paused = paused;
    this.pacer.restart();
    this.showState();
  }

  step() {
    if (this.paused) this.runPass();
  }

  showState() {
    $('state').textContent = this.console.halted ? 'halted' : this.paused ? 'paused' : 'running';
    $('pause').textContent = this.paused ? 'Resume' : 'Pause';
    $('step').disabled = !this.paused;
  }

  takeScreenshot() {
    return screenshot(this.view.canvas, `crossfade-${this.console.passes}.png`);
  }

  toggleRecording() {
    if (this.recorder) {
      const r = this.recorder;
      this.recorder = null;
      $('record').textContent = 'Record';
      return r.stop();
    }
    const first = this.console.passes;
    this.recorder = new WebmRecorder(this.view.canvas, {
      onStop: (blob) => {
        if (this.recorder) {  // stopped by its own time limit
          this.recorder = null;
          $('record').textContent = 'Record';
        }
        download(blob, `crossfade-${first}.webm`);
      },
    });
    $('record').textContent = 'Stop';
    return null;
  }

  bindKeys() {
    addEventListener('keydown', (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      const button = buttonKeys[e.code];
      if (button) {
        e.preventDefault();  // F5 must not reload the page, Escape must not leave it
        this.input.press(`key:${e.code}`, button);
        return;
      }
      const tool = { KeyP: () => this.setPaused(!this.paused), KeyN: () => this.step(),
        F8: () => this.takeScreenshot(), F9: () => this.toggleRecording() }[e.code];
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

  bindTools() {
    $('pause').addEventListener('click', () => this.setPaused(!this.paused));
    $('step').addEventListener('click', () => this.step());
    $('shot').addEventListener('click', () => this.takeScreenshot());
    if (recordingSupported()) $('record').addEventListener('click', () => this.toggleRecording());
    else $('record').disabled = true;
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
    const name = params.get('console') ?? 'desktop';
    if (!Object.hasOwn(consoles, name)) {
      throw new Error(`console: expected one of ${Object.keys(consoles).join(', ')}, got '${name}'`);
    }
    const console_ = await consoles[name](new URL('.', location.href), { clock });
    window.crossfade = { console: console_, page: new Page(console_, { paused: params.has('paused') }) };
  } catch (e) {
    $('state').textContent = 'not running';
    showMessage(`The demo could not start: ${e.message ?? e}`);
    window.crossfadeProblem = String(e.message ?? e);
  }
}

start();
