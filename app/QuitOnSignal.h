#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its event loop, so that a run in progress
// finishes and start-up's clean-up runs. They are blocked in every thread and read from a descriptor:
// the Firebird client library, once loaded, installs handlers of its own that start a shutdown
// thread of its own, which then races the program's exit.
#include <functional>

class QObject;

// Before the application object and any other thread: every thread made later inherits the block.
void blockTerminationSignals();
// Calls `quit` on `context`'s thread when one of them arrives, for as long as `context` lives.
void quitOnTerminationSignals(QObject& context, std::function<void()> quit);
