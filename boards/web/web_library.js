// The page's side of the web board, linked into the module: the imports the
// board calls. web_driver.js acts on what they leave behind.
mergeInto(LibraryManager.library, {
  $webBoard__deps: ['$Asyncify'],
  $webBoard: {
    why: 0,           // the Sleep code of the last suspension
    wake: null,       // resumes the suspended stack
    clockMs: function() { return 0; },  // set by the driver
  },

  // Suspends the whole call stack of the module (its locals are saved in
  // linear memory on the way out) and returns to whoever called into it.
  web_sleep__deps: ['$webBoard'],
  web_sleep: function(why) {
    Asyncify.handleSleep(function(wakeUp) {
      webBoard.why = why;
      webBoard.wake = wakeUp;
    });
  },

  web_clock_ms__deps: ['$webBoard'],
  web_clock_ms: function() { return webBoard.clockMs(); },
});
