// The console's buttons from keys (by position: event.code) and from the
// page's touch buttons. A button is held while any of its sources is down,
// and a press always reaches the next pass, even when it was let go before
// that pass began.
export const buttonKeys = { KeyZ: 'a', KeyX: 'b', Escape: 'reset', F5: 'flash' };
export const buttonNames = ['a', 'b', 'reset', 'flash'];

export class HeldButtons {
  constructor() {
    this.down = new Map();       // source -> button
    this.pressed = new Set();    // buttons pressed since the last pass
  }

  press(source, button) {
    if (this.down.get(source) === button) return;  // key repeat
    this.down.set(source, button);
    this.pressed.add(button);
  }

  release(source) { this.down.delete(source); }

  releaseAll() { this.down.clear(); }

  // The levels for the next pass: what is held now, and what was pressed
  // since the last pass.
  takeForPass() {
    const levels = { a: false, b: false, reset: false, flash: false };
    for (const button of this.down.values()) levels[button] = true;
    for (const button of this.pressed) levels[button] = true;
    this.pressed.clear();
    return levels;
  }
}
