#pragma once
// SIGTERM and SIGINT end the program through its event loop, so that a run in progress finishes
// and start-up's clean-up runs. Needed since the Firebird client library, once loaded, puts its
// own handlers in front: it passes the signals on to the earlier handler but ends nothing itself.
class QCoreApplication;

void quitOnTerminationSignals(QCoreApplication& app);
