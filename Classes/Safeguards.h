#pragma once
// What keeps a run safe for the data around it, in three rooms that share one list of what the
// run holds: the note in the database of what the run changes besides the columns, and what a
// stopped run's note says (RunNote); the other workstations kept out, a backup before the first
// change and the application's triggers kept from firing on the copies (Lockout); and the way back
// that undoes each at the end (WayBack). A run that was stopped before it could undo them is
// cleaned up by the next one. A run that fails once it has changed a table never lets the
// workstations in on a table that reads worse than before: it takes its changes back, or the
// database stays closed to them until a run finishes.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StepRunner.h"
#include "Holdings.h"
#include "Inspection.h"
#include "Lockout.h"
#include "RunNote.h"
#include "WayBack.h"

class Safeguards {
public:
    // `database` is the file as the server sees it, `list` the columns the repair knows. A backup
    // of the state before the first change goes to `beforeFile`, one of a state an earlier run
    // left to `interimFile`.
    Safeguards(StepRunner& run, std::string database, std::string beforeFile, std::string interimFile,
               const std::vector<std::unique_ptr<TToCorrect>>& list);
    // Sends nothing and shows nothing: what is still held when the guard goes without its way back
    // (an exception the steps do not catch) stays in the database for the next run's recover().
    ~Safeguards() = default;
    Safeguards(const Safeguards&) = delete;
    Safeguards& operator=(const Safeguards&) = delete;

    // The note of a stopped run: the run's own backup lock lifted and its unfinished backup file
    // cleared, where the note shows that backup was begun on this very database file and the
    // server never recorded it as finished; the triggers it names active again, and the database
    // online again unless that run had it closed: then it stays closed while this run looks at it.
    // The note itself stays until a run finishes the repair: what it says of the columns'
    // collations, which a column loses on its way through the temporary domain, and of the backup
    // from before is kept.
    bool recover();
    const std::map<std::string, std::string>& collations() const { return note_.collations(); }
    // The database is in single-user shutdown and this run holds it.
    bool holdsShutdown() const { return held_.holds(Held::Shutdown); }

    // Before the first change: the note, the single-user shutdown, the backup (none where the
    // note names one from before and the database stayed closed since), the connection again.
    // From here every failure's box waits for what release() or fail() says the failure left.
    // `plan` must outlive the guard.
    bool secure(const RepairPlan& plan);
    // Right before the first change to a column: from here the note must outlive a failed run.
    void changing() { held_.take(Held::Changes); }
    // The triggers the note names kept from firing on the copies.
    bool triggersOff() { return lockout_.triggersOff(); }
    // `table` is repaired.
    void done(const std::string& table) { held_.take(Held::Done, false, table); }
    // The repair is complete: the note goes with the release.
    void finished() { held_.take(Held::Finished); }
    // The way back, once, from what was taken last to what was taken first. After a complete run:
    // triggers active, the database online, the note gone; false when that failed, and its box
    // has said what that left. After a failure: see fail().
    bool release() { return wayBack_.release(); }
    // The way back after a failure, on every way out of a failed run once the guard has something
    // to give back (a no-op otherwise, and after the way back was taken): what this run began on a
    // table taken back where that can be done; then the triggers on and the database online, or,
    // where a table would read worse than before the run, the database left closed to the others.
    // One box says which.
    void fail() { wayBack_.fail(); }

    // The backup of the state before the first change, from this run or an earlier one; empty
    // where there is none.
    const std::string& backupFile() const { return note_.beforeBackup(); }
    // recover() found the note of a stopped run: whatever this run does after it, it changes the
    // database, if only by removing that note.
    bool finishesStoppedRun() const { return held_.find(Held::Note, true) != nullptr; }
    // A backup this run took of a state an earlier run left; empty where it took none.
    const std::string& interimBackupFile() const { return lockout_.interimBackup(); }

private:
    StepRunner& run_;
    // What this run holds and what it took over from a stopped run, in the order of `Held`.
    Holdings held_;
    RunNote note_;
    Lockout lockout_;
    WayBack wayBack_;
};
