#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through its event loop, so that a run in progress
// finishes and start-up's clean-up runs. They are blocked in every thread and read from a descriptor:
// the Firebird client library, once loaded, installs handlers of its own that start a shutdown
// thread of its own, which then races the program's exit.
#include <atomic>
#include <functional>
#include <thread>

class QObject;

// Before the application object and any other thread: every thread made later inherits the block.
void blockTerminationSignals();
// Calls `quit` on `context`'s thread when one of them arrives, for as long as `context` lives.
void quitOnTerminationSignals(QObject& context, std::function<void()> quit);

// Without an event loop, as for the repair without a window: while the object lives, `arrived`
// runs on a thread of its own for each of them, and the program goes on; the signal is spent.
class TerminationSignalsDeferred {
public:
    explicit TerminationSignalsDeferred(std::function<void()> arrived);
    ~TerminationSignalsDeferred();
    TerminationSignalsDeferred(const TerminationSignalsDeferred&) = delete;
    TerminationSignalsDeferred& operator=(const TerminationSignalsDeferred&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
