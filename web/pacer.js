// Passes of the frame loop at a fixed rate, whatever the display's rate:
// each animation frame runs the passes that have fallen due by its time.
// After a stall (a hidden tab, a slow pass) it starts afresh rather than
// running a burst to catch up. The page paces to the device's frame period,
// which the console gives (framePeriodMs).
export class Pacer {
  constructor(fps) {
    this.interval = 1000 / fps;
    this.due = null;
  }

  // Passes to run at time `now` (ms), at most three: the device's 81.6 a
  // second still on a 30 Hz display.
  passesDue(now) {
    if (this.due === null || now - this.due > 4 * this.interval) this.due = now;
    let n = 0;
    while (now >= this.due && n < 3) {
      n += 1;
      this.due += this.interval;
    }
    return n;
  }

  restart() { this.due = null; }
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
