#pragma once
// The way back at the end of a run: once, from what was taken last to what was taken first. A
// run that fails once it has changed a table never lets the workstations in on a table that reads
// worse than before: it takes its changes back, or the database stays closed to them until a run
// finishes.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StepRunner.h"
#include "Holdings.h"
#include "Inspection.h"
#include "Lockout.h"
#include "RunNote.h"

class WayBack {
public:
    // `list` the columns the repair knows, all of which a stopped run may have left changed.
    WayBack(StepRunner& run, Holdings& held, RunNote& note, Lockout& lockout,
            const std::vector<std::unique_ptr<TToCorrect>>& list);

    // From here the way back looks at the columns `plan` works on, and at `plan` itself, which
    // must outlive the way back. True where an earlier run left something of those columns.
    bool follow(const RepairPlan& plan);
    // After a complete run: triggers active, the database online, the note gone; false when that
    // failed, and its box has said what that left.
    bool release() { return finish(true); }
    // After a failure, on every way out of a failed run once there is something to give back (a
    // no-op otherwise, and after the way back was taken): what this run began on a table taken
    // back where that can be done; then the triggers on and the database online, or, where a
    // table would read worse than before the run, the database left closed to the others. One
    // box says which.
    void fail();

private:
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
    // Whether fail() has something to give back.
    bool due() const;
    State state();
    bool finish(bool complete);
    void tablesBack(bool complete, bool touched, Left& left);
    void triggersBack(Left& left);
    void shutdownBack(bool touched, Left& left);

    StepRunner& run_;
    Holdings& held_;
    RunNote& note_;
    Lockout& lockout_;
    std::vector<const TToCorrect*> work_;
    const RepairPlan* plan_ = nullptr;  // from follow() on: this run took safeguards for it
    // tables an earlier run switched for its relabelling, which may have rewritten them
    std::set<std::string> finishOnly_;
    bool back_ = false;  // the way back was taken
};
