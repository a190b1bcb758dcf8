// Runs the module's code on behalf of the page: calls into it, and handles
// each suspension of the web board (web_board.hpp) until the console has
// finished a pass, or stopped.
//
// Module.board.powerOn(firstStart) and Module.board.resume() each return
// 'pass' (the pass is over and the stack waits for the next), 'halt' (the
// console stopped) or 'returned' (a called function came back without
// suspending: a program that is not a console, such as the tests).
var webSleep = { endOfPass: 1, scan: 2, restart: 3, halt: 4 };
var webStackTop = 0;

// Calls fn, a function of the module that may suspend, and waits out the
// suspensions that need no page: collector scans. Returns why it stopped.
function webSettle(fn) {
  var result = { done: false, value: undefined };
  Asyncify.asyncPromiseHandlers = {
    resolve: function(v) { result.done = true; result.value = v; },
    reject: function(e) { result.done = true; throw e; },
  };
  var value = fn();
  for (;;) {
    if (!Asyncify.currData) {
      Asyncify.asyncPromiseHandlers = null;
      return { why: 'returned', value: result.done ? result.value : value };
    }
    if (webBoard.why !== webSleep.scan) break;
    // The stack is unwound and its locals saved after the header of the
    // Asyncify data: scan them and the linear stack, from below the
    // collector's frame, then carry on.
    var data = Asyncify.currData;
    var saved = stackSave();
    stackRestore(_web_scan_from() & ~15);
    _web_scan_spilled(data + 12, HEAP32[data >> 2]);
    stackRestore(saved);
    webBoard.wake();
  }
  Asyncify.asyncPromiseHandlers = null;
  return { why: webBoard.why };
}

// Forgets a stack that will not be resumed, and puts the stack pointer back
// where it was before the module was entered.
function webDropStack() {
  _free(Asyncify.currData);
  Asyncify.currData = null;
  webBoard.wake = null;
  stackRestore(webStackTop);
}

function webPassResult(stop) {
  if (stop.why === 'returned') return 'returned';
  if (stop.why === webSleep.endOfPass) return 'pass';
  webDropStack();
  if (stop.why === webSleep.halt) return 'halt';
  return 'restart';
}

Module['board'] = {
  // Sets where the console's clock comes from: fn() gives ms since power-on.
  setClock: function(fn) { webBoard.clockMs = fn; },
  setButtons: function(bits) { _web_set_buttons(bits); },
  // Powers on and runs the first pass. 'restart' means the console asked
  // to be powered on again (Flash) before the pass was over.
  powerOn: function(firstStart) {
    webStackTop = stackSave();
    return webPassResult(webSettle(function() { return _web_power_on(firstStart ? 1 : 0); }));
  },
  // Runs the next pass of a console suspended at the end of a pass.
  resume: function() {
    return webPassResult(webSettle(function() { webBoard.wake(); }));
  },
  panel: function() { return new Uint16Array(HEAPU16.buffer, _web_panel(), 220 * 176); },
  serial: function() { return UTF8ToString(_web_serial_data(), _web_serial_size()); },
  collections: function() { return _web_collections(); },
  // The device's frame period in ms, which the page paces to.
  framePeriodMs: function() { return _web_frame_period_ns() / 1e6; },
};

// Runs a function of the module (such as main) the way the board needs:
// collector scans are served while it runs.
Module['runSuspendable'] = function(fn) { return webSettle(fn).value; };
