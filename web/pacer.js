// Passes of the frame loop paced by the console's own time, whatever the
// display's rate: at speed s the console's time advances s ms for each ms of
// the page's clock. Each animation frame runs the passes that have fallen
// due by its time. A pass's length on the console is known only once it has
// run (the chip's passes differ by their cycles), so the pacer asks for one
// pass at a time and is told how long it took. After a stall (a hidden tab,
// a slow pass) it starts afresh rather than running a burst to catch up.
// The page's nominal pass is the device's frame period, which the console
// gives (framePeriodMs).
export const speeds = ['0.25', '0.5', '1', '2', '4', 'unpaced'];

// A speed from the page's choice or its ?speed= option: a multiple of the
// device's own time, or Infinity for 'unpaced' (as fast as the page can).
export function parseSpeed(text) {
  if (text === null || text === undefined || text === '') return 1;
  if (!speeds.includes(text)) throw new Error(`speed: expected one of ${speeds.join(', ')}, got '${text}'`);
  return text === 'unpaced' ? Infinity : Number(text);
}

export class Pacer {
  // `fps`: the nominal passes a second at speed 1; `speed` as parseSpeed
  // gives it; `clock`: the page's clock, which bounds the time one frame
  // spends running passes.
  constructor(fps, { speed = 1, clock = () => performance.now() } = {}) {
    this.passMs = 1000 / fps;
    this.speed = speed;
    this.clock = clock;
    this.restart();
  }

  setSpeed(speed) {
    this.speed = speed;
    this.restart();
  }

  // Nominal pass length (ms of console time), after a switch of console.
  setPassMs(ms) {
    this.passMs = ms;
    this.restart();
  }

  restart() {
    this.origin = null;   // the page's time at which the console's time was 0
    this.consoleMs = 0;   // console time run since then
  }

  // Runs the passes due at time `now` (ms): runPass() runs one and returns
  // its length in console ms, or null when it could not run. Paced, at most
  // three nominal passes per speed step (the device's 81.6 a second still on
  // a 30 Hz display); at any speed, passes stop once this frame has spent
  // `budgetMs` of the page's clock, so that a console slower than the speed
  // asked for leaves the page responsive. Returns the passes run.
  runDue(now, runPass, budgetMs = 12) {
    const paced = Number.isFinite(this.speed);
    if (this.origin === null) this.origin = now;
    // Behind by more than four nominal passes of the page's time: a stall.
    if (paced && now - this.origin - this.consoleMs / this.speed > 4 * this.passMs) {
      this.origin = now - this.consoleMs / this.speed;
    }
    const most = paced ? 3 * Math.max(1, Math.ceil(this.speed)) : Infinity;
    const started = this.clock();
    let n = 0;
    while (n < most && (!paced || this.consoleMs <= (now - this.origin) * this.speed)) {
      const ms = runPass();
      if (ms === null) break;
      n += 1;
      this.consoleMs += ms;
      if (this.clock() - started >= budgetMs) break;
    }
    return n;
  }

  // The passes due at `now` when each takes the nominal length.
  passesDue(now) {
    return this.runDue(now, () => this.passMs);
  }
}

// Passes per second over the last whole second.
export class RateMeter {
  constructor() {
    this.windowStart = null;
    this.count = 0;
    this.rate = 0;
  }

  // Counts a pass at time `now`; true when the rate changed.
  tick(now) {
    if (this.windowStart === null) {
      this.windowStart = now;
      return false;
    }
    this.count += 1;
    if (now - this.windowStart < 1000) return false;
    this.rate = Math.round((this.count * 1000) / (now - this.windowStart));
    this.windowStart = now;
    this.count = 0;
    return true;
  }
}
