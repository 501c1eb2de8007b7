#pragma once
// The run's note in the database: what the run changes besides the columns (the triggers it keeps
// from firing, the collations the columns lose on their way through the temporary domain, the
// backups), written before each change of that kind, and what a stopped run's note says, taken
// over by the next run.
#include <map>
#include <string>
#include <vector>

#include "StepRunner.h"
#include "Holdings.h"
#include "Inspection.h"

// The name of the run's note in the database.
inline constexpr char kNoteName[] = "ZEICHENSATZ_KORREKTUR";

class RunNote {
public:
    // `database` is the file as the server sees it.
    RunNote(StepRunner& run, Holdings& held, std::string database);

    // A stopped run's note: what it names is this run's now. Its own unfinished backup is cleared
    // and its lock lifted, where the note shows that backup was begun on this very database file
    // and the server never recorded it as finished; the triggers it names as off that are still
    // off are held as this run's (the lockout turns them on again); a database it left closed is
    // held closed. The note itself stays until a run finishes the repair.
    bool recover();
    // The triggers and collations of `plan`, for the next write.
    void name(const RepairPlan& plan);
    // The note created where none is held, with the backup `pending` under way (none where empty;
    // `interim` for one of a state an earlier run left, begun on the file `identity`).
    bool write(const std::string& pending = {}, bool interim = false, const std::string& identity = {});
    // The note gone from the database.
    bool drop();

    const std::map<std::string, std::string>& collations() const { return collations_; }
    const std::vector<std::string>& triggers() const { return triggers_; }
    // The backup of the state before the first change, from this run or an earlier one; empty
    // where there is none. It is named in the next write.
    const std::string& beforeBackup() const { return beforeBackup_; }
    void setBeforeBackup(const std::string& file) { beforeBackup_ = file; }

private:
    StepRunner& run_;
    Holdings& held_;
    std::string database_;
    std::map<std::string, std::string> collations_;  // table.column -> collation
    std::vector<std::string> triggers_;
    std::string beforeBackup_;
};
