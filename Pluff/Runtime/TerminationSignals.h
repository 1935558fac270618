#pragma once
// The end of the desktop session, a `kill` or Ctrl+C in a terminal (SIGTERM, SIGINT, SIGHUP) asks
// the program to quit: its event loop ends as when it quits itself, so what quitting finishes (a
// watched folder's pending ledger save, the background work) is finished. A second such signal
// while it quits ends it at once, as the signal does by default.

namespace pluff {

// Call once, on the main thread, after the application object is made.
void quitOnTerminationSignals();

} // namespace pluff
