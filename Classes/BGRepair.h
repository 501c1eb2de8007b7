#pragma once
// One repair of the invoice database: finds it through the settings, connects with win1252 and
// relabels the eleven text columns of the correction list, keeping every value that already reads.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StepRunner.h"
#include "ToCorrect.h"

class Safeguards;
class TdmBG;
struct RepairPlan;

// The run's attachment through `dm`: with `charset`, and with the database's own triggers quiet,
// in its attachments and its backup, where the server allows that to the user; as they are otherwise.
void attachAsTheRun(TdmBG& dm, const std::string& charset);
// What to do when the attach failed for one of the common reasons; empty otherwise. `folder` is
// the database's, `unseen` where this program does not see it.
std::string connectAdvice(const TdmBG& dm, const std::exception& e, const std::string& folder, bool unseen);
// What the protocol tells of the settings, the client library, the server and the database (where
// `connected`): what the vendor asks for first. The password never, nor whether it is long or short.
void protocolConnection(TdmBG& dm, const std::string& folder, bool connected);

class TBGRepair {
public:
    TBGRepair();
    virtual ~TBGRepair();
    TBGRepair(const TBGRepair&) = delete;
    TBGRepair& operator=(const TBGRepair&) = delete;

    // true only when every step succeeded; a failed step has shown its warning box.
    bool StartRepair();
    // After a successful run: the database needed no repair and was not changed.
    bool nothingToDo() const { return nothingToDo_; }
    // After a successful run: the database needed nothing but what a stopped run left undone,
    // its release and the removal of its note.
    bool finishedStoppedRun() const { return finishedStoppedRun_; }
    // After a successful run: what the user is to know besides (where the backup is, values kept
    // as they read, damage the repair does not reach), in German; shown after the outcome.
    const std::vector<std::string>& notes() const { return notes_; }
    // After a run that did not succeed: whether it got as far as the database (the folder set and
    // on this computer, the client library loaded, the login taken by the server), and whether a
    // step failed there rather than the run refusing.
    bool reachedDatabase() const { return reachedDatabase_; }
    bool stepFailed() const { return stepFailed_; }
    // After a run: it left the database in single-user shutdown (Belegando stays closed).
    bool leftClosed() const { return leftClosed_; }

    // Before each step of the run's list that does something: its number, the length of the
    // list, and which step it is (describe() says it in German).
    StepRunner::Progress onProgress;

    const std::vector<std::unique_ptr<TToCorrect>>& toCorrectList() const { return FToCorrectList; }

    // The statements of the plain five-pass repair, in order: create the four temporary domains,
    // then per pass one statement per entry, then drop the domains. It converts values that
    // already read correctly a second time; kept for comparison and to recover its leftovers.
    static std::vector<std::string> plainSequence();

private:
    void InitToCorrectList();
    bool GetDBLocation();
    // The run starts on the computer of the server and the database: false, after its box, where the
    // folder lies on another; `unseen` where this program does not see it (the connect tells more).
    bool onTheServersMachine(bool& unseen);
    bool ConnectWithCharset(StepRunner& run, const std::string& Charset);
    // The run from the look at a stopped run's leftovers on; false once a step failed.
    bool repairUnderGuard(StepRunner& run, RepairPlan& plan, Safeguards& guard, std::uint64_t& needed);
    bool checkDatabase(StepRunner& run, RepairPlan& plan, const Safeguards& guard, bool secured);
    bool Disconnect(StepRunner& run);
    // Where the office makes incremental backups of its own: a note that `latest`, the run's level-0
    // backup, is now their base.
    void addIncrementalNote(StepRunner& run, const std::string& latest);

    std::vector<std::unique_ptr<TToCorrect>> FToCorrectList;
    // The data module the run goes through: the global one, read once where StartRepair begins.
    TdmBG* data_ = nullptr;
    bool nothingToDo_ = false;
    bool finishedStoppedRun_ = false;
    bool reachedDatabase_ = false;
    bool stepFailed_ = false;
    bool leftClosed_ = false;
    std::vector<std::string> notes_;
    std::string folder_;  // the database folder, ending in its separator
    // A refusal of the first look at a database a stopped run left closed: shown once the way
    // back has said whether it is open again.
    std::string refusedClosed_;
};
