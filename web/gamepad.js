// Gamepads (the Gamepad API) as sources of the console's buttons, mapped as
// the desktop window maps a game controller: A and B are A and B, Start is
// Reset, Back (Select) is Flash. Only pads with the standard mapping are
// read: on others the button numbers mean nothing in particular.
//
// The pads are polled once an animation frame; a button seen down in one
// poll is pressed in HeldButtons, so it reaches the next pass even when it is
// up again before that pass.
export const padButtons = [[0, 'a'], [1, 'b'], [9, 'reset'], [8, 'flash']];

export class GamepadPoller {
  constructor(input) {
    this.input = input;
    this.held = new Set();  // sources down in the last poll
  }

  // `pads` is what navigator.getGamepads() returns (null entries included).
  poll(pads) {
    const now = new Set();
    for (const pad of pads ?? []) {
      if (!pad || !pad.connected || pad.mapping !== 'standard') continue;
      for (const [index, button] of padButtons) {
        if (!pad.buttons[index]?.pressed) continue;
        const source = `pad:${pad.index}:${index}`;
        now.add(source);
        if (!this.held.has(source)) this.input.press(source, button);
      }
    }
    for (const source of this.held) if (!now.has(source)) this.input.release(source);
    this.held = now;
  }
}
