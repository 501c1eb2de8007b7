#pragma once
// What keeps a run safe for the data around it: a note in the database of what the run changes
// besides the columns, the other workstations kept out, a backup before the first change, and
// the application's triggers kept from firing on the copies. Each is undone at the end, and a
// run that was stopped before it could undo them is cleaned up by the next one.
#include <map>
#include <string>
#include <vector>

#include "../DataModule/FbConnection.h"
#include "Executor.h"
#include "Inspection.h"

class Safeguards {
public:
    // `database` is the file as the server sees it; the backup goes to `backupFile`.
    Safeguards(Executor& run, std::string database, std::string backupFile);
    ~Safeguards();
    Safeguards(const Safeguards&) = delete;
    Safeguards& operator=(const Safeguards&) = delete;

    // The note of a stopped run: the database back online and the triggers it names active again.
    // The note itself stays until a run finishes the repair: what it says of the columns'
    // collations, which a column loses on its way through the temporary domain, is kept.
    bool recover();
    const std::map<std::string, std::string>& collations() const { return collations_; }

    // Before the first change: the note, the single-user shutdown, the backup, the connection
    // again. Undoes what it did when it fails.
    bool secure(const RepairPlan& plan);
    // Right before the first change to a column: from here the note must outlive a failed run.
    void changing() { changing_ = true; }
    // The triggers the note names kept from firing on the copies.
    bool triggersOff();
    // The repair is complete: the note goes with the release.
    void finished() { finished_ = true; }
    // Triggers active and the database online again, and the note gone unless a failed run needs
    // it; once, and on every way out after secure().
    bool release();

    const std::string& backupFile() const { return backupFile_; }

private:
    bool reconnect();

    Executor& run_;
    std::string database_;
    std::string backupFile_;
    std::map<std::string, std::string> collations_;
    std::vector<std::string> triggers_;
    bool marked_ = false, markedBefore_ = false, shutDown_ = false, triggersOff_ = false;
    bool changing_ = false, finished_ = false;
};

// Attaches `connection`. A database in single-user shutdown refuses a second attachment; the
// one a stopped run held goes away only when the server notices, so a refusal of that kind is
// tried again for a few seconds before it counts.
void attachOnceFree(fbdata::TFbConnection& connection);

// The name of the run's note in the database.
inline constexpr char kMarker[] = "ZEICHENSATZ_KORREKTUR";
