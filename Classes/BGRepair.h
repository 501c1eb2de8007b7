#pragma once
// One repair of the invoice database: finds it through the settings, connects with win1252 and
// relabels the eleven text columns of the correction list, keeping every value that already reads.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ToCorrect.h"

class Executor;
struct RepairPlan;

class TBGRepair {
public:
    TBGRepair();
    virtual ~TBGRepair();
    TBGRepair(const TBGRepair&) = delete;
    TBGRepair& operator=(const TBGRepair&) = delete;

    // true only when every step succeeded; a failed step has shown its warning box.
    bool StartRepair();
    // After a successful run: the database needed no repair and was not changed.
    bool NothingToDo() const { return FNothingToDo; }

    // Before each statement that changes the database: its number, the number of such
    // statements the run will execute, and what it does, in German (UTF-8).
    std::function<void(int step, int total, const std::string& what)> OnProgress;

    const std::vector<std::unique_ptr<TToCorrect>>& ToCorrectList() const { return FToCorrectList; }

    // The statements of the plain five-pass repair, in order: create the four temporary domains,
    // then per pass one statement per entry, then drop the domains. It converts values that
    // already read correctly a second time; kept for comparison and to recover its leftovers.
    static std::vector<std::string> PlainSequence();

private:
    void InitToCorrectList();
    bool GetDBLocation();
    bool ConnectWithCharset(Executor& run, const std::string& Charset);
    bool CheckDatabase(Executor& run, RepairPlan& plan);
    bool Disconnect(Executor& run);

    std::vector<std::unique_ptr<TToCorrect>> FToCorrectList;
    bool FNothingToDo = false;
};
