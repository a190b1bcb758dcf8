// main() runs under the web board's driver: it may suspend its stack for the
// collector, and the driver resumes it until main returns. A test that ends
// a pass suspends at its end: the test's own code runs as the page would
// between passes (web_test_between_passes, when the test defines it), then
// the pass after it.
var webTestMain = Module['_main'];
Module['_main'] = function(argc, argv) {
  var stop = webSettle(function() { return webTestMain(argc, argv); });
  while (stop.why === webSleep.endOfPass) {
    if (Module['_web_test_between_passes']) Module['_web_test_between_passes']();
    stop = webSettle(function() { webBoard.wake(); });
  }
  if (stop.why !== 'returned') throw new Error('the tests left the module suspended (sleep ' + stop.why + ')');
  return stop.value;
};
