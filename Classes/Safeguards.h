#pragma once
// What keeps a run safe for the data around it: a note in the database of what the run changes
// besides the columns, the other workstations kept out, a backup before the first change, and
// the application's triggers kept from firing on the copies. Each is undone at the end, and a
// run that was stopped before it could undo them is cleaned up by the next one. A run that fails
// once it has changed a table never lets the workstations in on a table that reads worse than
// before: it takes its changes back, or the database stays closed to them until a run finishes.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../DataModule/FbConnection.h"
#include "Executor.h"
#include "Inspection.h"

class Safeguards {
public:
    // `database` is the file as the server sees it, `list` the columns the repair knows. A backup
    // of the state before the first change goes to `beforeFile`, one of a state an earlier run
    // left to `interimFile`.
    Safeguards(Executor& run, std::string database, std::string beforeFile, std::string interimFile,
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
    const std::map<std::string, std::string>& collations() const { return collations_; }
    // The database is in single-user shutdown and this run holds it.
    bool holdsShutdown() const { return holds(Held::Shutdown); }

    // Before the first change: the note, the single-user shutdown, the backup (none where the
    // note names one from before and the database stayed closed since), the connection again.
    // From here every failure's box waits for what release() or fail() says the failure left.
    // `plan` must outlive the guard.
    bool secure(const RepairPlan& plan);
    // Right before the first change to a column: from here the note must outlive a failed run.
    void changing() { take(Held::Changes); }
    // The triggers the note names kept from firing on the copies.
    bool triggersOff();
    // `table` is repaired.
    void done(const std::string& table) { take(Held::Done, false, table); }
    // The repair is complete: the note goes with the release.
    void finished() { take(Held::Finished); }
    // The way back, once, from what was taken last to what was taken first. After a complete run:
    // triggers active, the database online, the note gone; false when that failed, and its box
    // has said what that left. After a failure: see fail().
    bool release();
    // The way back after a failure, on every way out of a failed run once the guard has something
    // to give back (a no-op otherwise, and after the way back was taken): what this run began on a
    // table taken back where that can be done; then the triggers on and the database online, or,
    // where a table would read worse than before the run, the database left closed to the others.
    // One box says which.
    void fail();

    // The backup of the state before the first change, from this run or an earlier one; empty
    // where there is none.
    const std::string& backupFile() const { return beforeBackup_; }
    // recover() found the note of a stopped run: whatever this run does after it, it changes the
    // database, if only by removing that note.
    bool finishesStoppedRun() const { return find(Held::Note, true) != nullptr; }
    // A backup this run took of a state an earlier run left; empty where it took none.
    const std::string& interimBackupFile() const { return interimBackup_; }

private:
    // What a run takes, in the order it takes it; the way back gives it up from the last.
    enum class Held {
        Note,         // the note in the database
        Shutdown,     // the single-user shutdown
        Backup,       // a backup file (`subject`) this run made, or one a stopped run had under way
        TriggersOff,  // the application's triggers kept from firing on the copies
        Changes,      // the tables changed: by this run, or maybe by a stopped run that left them closed
        Done,         // `subject` repaired
        Finished,     // the repair complete
    };
    struct Taken {
        Held what;
        bool stoppedRun = false;  // taken over from a stopped run
        std::string subject;
    };
    // Recorded once each for this run and for the stopped run (a table done once each).
    void take(Held what, bool stoppedRun = false, const std::string& subject = {});
    void give(Held what);
    const Taken* find(Held what, bool stoppedRun) const;
    bool holds(Held what) const { return find(what, false) || find(what, true); }
    std::vector<std::string> subjects(Held what) const;
    // Whether fail() has something to give back.
    bool due() const;

    // What the catalogue shows of the tables this run works on.
    struct State {
        bool known = false;
        std::map<std::string, std::vector<std::string>> undo;  // table -> the statements that take it back
        std::set<std::string> lost;                            // tables whose originals are gone
        std::set<std::string> relabelled;                      // tables that can only be finished
        bool changed() const { return !undo.empty() || !lost.empty() || !relabelled.empty(); }
    };
    // What the way back leaves, for its box.
    struct Left {
        std::string outcome;
        bool closed = false;      // the database stays closed to the others
        bool undid = false;       // this run's changes were taken back
        bool unanswered = false;  // the server did not answer the look at the tables
    };
    State state();
    bool finish(bool complete);
    void tablesBack(bool complete, bool touched, Left& left);
    void triggersBack(Left& left);
    void shutdownBack(bool touched, Left& left);
    bool reconnect();
    // The note with the backup `pending` under way, none where empty.
    bool note(const std::string& pending);

    Executor& run_;
    std::string database_;
    std::string beforeFile_, interimFile_;
    std::string beforeBackup_, interimBackup_;
    std::string identity_;  // of the database file the backup under way was begun on
    std::map<std::string, std::string> collations_;
    std::vector<std::string> triggers_;
    std::vector<const TToCorrect*> work_;
    const RepairPlan* plan_ = nullptr;  // from secure() on: this run took safeguards for it
    // tables an earlier run switched for its relabelling, which may have rewritten them
    std::set<std::string> finishOnly_;
    // What this run holds and what it took over from a stopped run, in the order of `Held`; what
    // the way back gives up goes, what it cannot give up stays for the next run.
    std::vector<Taken> taken_;
    bool back_ = false;         // the way back was taken
    bool unreachable_ = false;  // a reconnect found the server not answering: not asked again in this run
};

// The name of the run's note in the database.
inline constexpr char kMarker[] = "ZEICHENSATZ_KORREKTUR";
