// The page's readout of what a pass costs: cycles a frame (where the console
// counts them: the chip), the console's ms a frame, and how fast the
// console's time runs against the page's clock (× real time), over the last
// whole second.
export const coreHz = 48000000;

export class RealTimeMeter {
  constructor() {
    this.windowStart = null;
    this.consoleMs = 0;
    this.ratio = null;
  }

  restart() {
    this.windowStart = null;
    this.consoleMs = 0;
    this.ratio = null;
  }

  // A pass of `consoleMs` ended at time `now` (the page's ms); true when the
  // ratio changed.
  tick(now, consoleMs) {
    if (this.windowStart === null) {
      this.windowStart = now;
      return false;
    }
    this.consoleMs += consoleMs;
    if (now - this.windowStart < 1000) return false;
    this.ratio = this.consoleMs / (now - this.windowStart);
    this.windowStart = now;
    this.consoleMs = 0;
    return true;
  }
}

// A whole number with commas between thousands.
export const grouped = (n) => String(Math.round(n)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

// The readout's three texts for a pass of `cycles` (null: not counted) and
// `consoleMs`, at `ratio` × real time (null: not measured yet).
export function readoutTexts({ cycles, consoleMs, ratio }) {
  return {
    cycles: cycles === null || cycles === undefined ? 'cycles not counted' : `${grouped(cycles)} cycles/frame`,
    ms: `${consoleMs.toFixed(2)} ms/frame`,
    ratio: ratio === null ? '– × real time' : `${ratio >= 10 ? ratio.toFixed(1) : ratio.toFixed(2)} × real time`,
  };
}
