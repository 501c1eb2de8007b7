#pragma once
// The other workstations kept out while the run changes the database: the single-user shutdown,
// the backup taken while they are out, the application's triggers kept from firing on the
// copies, the run's own attachment again, and each of them given up again.
#include <string>

#include "StepRunner.h"
#include "Holdings.h"
#include "RunNote.h"

class Lockout {
public:
    // `database` is the file as the server sees it. A backup of the state before the first change
    // goes to `beforeFile`, one of a state an earlier run left to `interimFile`.
    Lockout(StepRunner& run, Holdings& held, RunNote& note, std::string database, std::string beforeFile,
            std::string interimFile);

    // Before the first change: the note, the single-user shutdown, the backup (none where the
    // note names one from before and the database stayed closed since), the connection again.
    // `leftovers`: an earlier run left something of the columns, and the state is saved as it is.
    bool close(bool leftovers);
    // The triggers the note names kept from firing on the copies, and active again.
    bool triggersOff() { return triggersActive(false); }
    bool triggersOn() { return triggersActive(true); }
    // The database online again; the server's attachment for it needs this run's closed.
    bool bringOnline();
    // The run's own attachment, once more after the server did not answer: not asked again.
    bool reconnect();
    bool disconnect();

    // A backup this run took of a state an earlier run left; empty where it took none.
    const std::string& interimBackup() const { return interimBackup_; }

private:
    bool triggersActive(bool active);

    StepRunner& run_;
    Holdings& held_;
    RunNote& note_;
    std::string database_;
    std::string beforeFile_, interimFile_;
    std::string interimBackup_;
    bool unreachable_ = false;  // a reconnect found the server not answering
};
