// main() runs under the web board's driver: it may suspend its stack for the
// collector, and the driver resumes it until main returns.
var webTestMain = Module['_main'];
Module['_main'] = function(argc, argv) {
  return Module['runSuspendable'](function() { return webTestMain(argc, argv); });
};
