#include "QuitOnSignal.h"

#include <QSocketNotifier>

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // A closed terminal ends the program the same way, not in the middle of a run.
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void blockTerminationSignals()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void quitOnTerminationSignals(QObject& context, std::function<void()> quit)
{
    const sigset_t set = terminationSignals();
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &context);
    QObject::connect(notifier, &QSocketNotifier::activated, &context, [fd, quit = std::move(quit)] {
        signalfd_siginfo info;
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {}
        quit();
    });
}

TerminationSignalsDeferred::TerminationSignalsDeferred(std::function<void()> arrived)
{
    thread_ = std::thread([this, arrived = std::move(arrived)] {
        const sigset_t set = terminationSignals();
        // A short wait, so that the end of the object is seen without a signal of its own.
        const timespec wait{0, 200 * 1000 * 1000};
        while (!stop_)
            if (sigtimedwait(&set, nullptr, &wait) > 0) arrived();
    });
}

TerminationSignalsDeferred::~TerminationSignalsDeferred()
{
    stop_ = true;
    thread_.join();
}
