// StopSignals: SIGTERM, SIGINT and SIGHUP (a session that ends, Ctrl+C in a terminal, kill) end
// the program as closing its window does, so that what the window holds is given back: above
// all a port the home router forwards for it. Maps onto a self-pipe watched by Qt's event loop,
// which then leaves every loop that runs, boxes' too. A second signal ends the program at once.
#pragma once

class StopSignals {
public:
    // Once, after the application object exists.
    static void Install();
};
