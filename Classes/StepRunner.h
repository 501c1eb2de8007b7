#pragma once
// Runs the steps of a repair: walks the run's list of steps, numbers each step's progress, runs its
// statements or its work, and turns a failure into the step's warning box, shown at once or held
// back for one box at the end. What each step is, is its record (Steps.h). The steps reach the
// database through it alone: it holds the run's data module.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../DataModule/FbConnection.h"
#include "Steps.h"

class TdmBG;
namespace fbdata {
class FbService;
}

// One entry of the run's list of steps: one transaction, one copy in parts or one action of the
// server, and the table it works on (empty where it names none).
struct PlannedStep {
    Step step;
    std::string table;
    bool operator==(const PlannedStep&) const = default;
};

// One announced step, as data: the windows and the benchmark each make of it what they show.
struct StepProgress {
    int number = 0;  // of the step in the run's list, from 1
    int total = 0;   // the length of that list, with the steps walked in lists before it
    Step step = Step::Connect;
    std::string subject;  // the table or the file the step works on, empty where it names none
    int percent = -1;     // how far a step worked through its parts; -1 for a step in one piece
    bool planned = true;  // false: the list did not hold it (a fault of the list; the step ran all the same)
};

// What the step does, in German (UTF-8): its progress text with the subject and the percent.
std::string describe(const StepProgress& progress);

class StepRunner {
public:
    // Before each step of the list that does something: its number, the length of the list, and
    // which step it is.
    using Progress = std::function<void(const StepProgress&)>;
    StepRunner(TdmBG& data, Progress progress);

    // The run's one attachment, for the steps' reads (each in a snapshot of its own) and for
    // attaching and detaching; its parameters say where the database is and who logs in.
    fbdata::FbConnection& database() const { return database_; }
    // The server's service manager, for what only the server can do to the whole database.
    fbdata::FbService& server() const { return server_; }

    // The steps to walk from here, in order (see RunSteps.h). The steps walked so far stay counted;
    // those of the list before that were not reached fall away, as after a failure.
    void follow(std::vector<PlannedStep> steps);
    // The same list built again from a closer look at the database: the steps walked stay, the
    // rest is taken from `steps`, which begins as the list it replaces.
    void replan(std::vector<PlannedStep> steps);
    // The number shown as the total: the steps walked in earlier lists and the current list's.
    int total() const { return walked_ + static_cast<int>(steps_.size()); }

    // Each of trySchemaTransaction(), tryDataTransaction(), tryInParts() and tryAction() is one step:
    // it takes the next entry of the list that is the same step on the same table, and the entries it
    // goes past found nothing to do and count as done. A step the rest of the list does not hold runs
    // all the same, and the list grows by it: a fault of the list must not cost the user the run.

    // Executes the schema statements `statements` of `step` on `table` in one transaction: together
    // they take effect, or none does; one step of the list, none where there are no statements.
    // `columns` names them in the box. Each try…() is true where the work succeeded, false once its
    // failure's box was shown or held.
    bool trySchemaTransaction(Step step, const std::string& table, const std::vector<std::string>& statements,
                              const std::string& columns = {});
    // The same for statements on data, such as a block that changes rows.
    bool tryDataTransaction(Step step, const std::string& table, const std::vector<std::string>& statements,
                            const std::string& columns = {});
    // Work of `step` that changes nothing and is no entry of the list, so announces nothing, such
    // as the reads of a check; its failure's box names `step`.
    bool tryUnlisted(Step step, const std::string& columns, const std::function<void()>& work);
    // Reads of `step` like tryUnlisted, in one read-only snapshot of their own beside whatever else
    // the run's attachment does: every read sees the same state.
    using Reads = std::function<void(fbdata::FbSnapshot& db)>;
    bool tryReading(Step step, const std::string& columns, const Reads& reads);
    // The statements on data of one copy of a table worked through in parts, together in one
    // transaction: one step, its progress text telling how far it got. `check`, given the rows the
    // parts changed, runs in the same transaction after the last part and may raise to undo them all;
    // its failure is reported as `checkStep`, a failed commit after it as the commit of `step`.
    bool tryInParts(Step step, const std::string& table, const std::vector<std::string>& parts,
                    const std::string& columns, Step checkStep, const std::function<void(long long changed)>& check);
    // The run's attachment closed, a transaction still active committed: no entry of the list; its
    // failure's box names the disconnect.
    bool tryDisconnect();
    // A read-only snapshot on the run's attachment, held until the pointer goes: while it stands, the
    // old record versions the steps' changes leave behind belong to it, and the server does not
    // collect them beside the steps that follow. Empty where it cannot be started: only the speed
    // of the steps depends on it. It must go before the attachment is closed.
    std::unique_ptr<fbdata::FbSnapshot> holdOldVersions();
    // The rows of `sql`, read from a check of tryInParts() in the transaction of its parts, which
    // sees what they changed; a read beside the step's statements, not one of them.
    std::vector<fbdata::Row> rowsInStep(const std::string& sql) const;
    // Work of `step` that is a step of the list of its own, such as an action the server carries
    // out; `subject` stands for "%s" in its progress text, `columns` names them in the box.
    bool tryAction(Step step, const std::string& subject, const std::function<void()>& work,
                   const std::string& columns = {});

    // "Ausnahmefehler in <label> (<columns>): " + message, and the hint for locks held elsewhere;
    // `advice`, where given, in place of the step's own.
    void warnException(Step step, const std::string& columns, const std::exception& e, const std::string& advice = {});
    // What to do after a failure, where the caller knows better than the step's own advice.
    std::function<std::string(Step step, const std::exception& e)> adviceFor;

    // While boxes are held, a failure's box waits, so that one box can say at the end what the
    // failure left: the first failure's message, then those of the attempts to mend it, then
    // `outcome`, then the first failure's advice.
    void holdBoxes() { holding_ = true; }
    // Shows the held box with `outcome`, or `outcome` alone where none is held; an advice that
    // said what the failure leaves gives way to it, and so does its closing word that the database
    // was not changed. Where the database stays `closed` to the others, the box begins with that.
    // True when a box was shown.
    bool showHeld(const std::string& outcome, bool closed = false);
    bool anyHeld() const { return !held_.empty(); }
    // A step failed, or the way back left the database closed: the run ended in a failure, not in
    // a refusal.
    bool failed() const { return failed_; }

private:
    // Takes the entry of `step` on `table`, or makes one where the list holds none, and announces
    // it; its number.
    int enter(Step step, const std::string& table, const std::string& subject, int percent = -1);
    bool tryTogether(Step step, const std::string& table, const std::vector<std::string>& statements,
                     const std::string& columns, fbdata::Sent sent);
    void announce(int number, Step step, const std::string& subject, int percent, bool planned = true) const;

    struct Held {
        std::string message, advice;
        bool aboutTheState;  // the advice says what the failure leaves
    };

    fbdata::FbConnection& database_;
    fbdata::FbService& server_;
    fbdata::FbQuery& statements_;  // every statement of the steps' transactions
    Progress progress_;
    std::vector<PlannedStep> steps_;
    std::size_t next_ = 0;  // the first entry of steps_ not walked yet
    int walked_ = 0;        // the steps of lists walked before steps_
    bool holding_ = false;
    std::vector<Held> held_;
    bool failed_ = false;
};

// Shows `message` in the warning box and waits until it is dismissed.
void warn(const std::string& message);
