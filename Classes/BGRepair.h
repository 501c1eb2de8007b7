#pragma once
// One repair of the invoice database: finds it through the settings, connects with win1252 and
// relabels the eleven text columns of the correction list, keeping every value that already reads.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "ToCorrect.h"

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
    // statements the run will execute, and what it does, in German.
    std::function<void(int step, int total, const QString& what)> OnProgress;

    const std::vector<std::unique_ptr<TToCorrect>>& ToCorrectList() const { return FToCorrectList; }

    // The statements of the plain five-pass repair, in order: create the four temporary domains,
    // then per pass one statement per entry, then drop the domains. It converts values that
    // already read correctly a second time; kept for comparison and to recover its leftovers.
    static QStringList PlainSequence();

private:
    void InitToCorrectList();
    bool GetDBLocation();
    bool ConnectWithCharset(const QString& Charset);
    bool CheckDatabase(RepairPlan& plan);
    bool CheckBytes(RepairPlan& plan);
    bool RepairTable(RepairPlan& plan, int table);
    bool DeleteTempDomains(const RepairPlan& plan);
    bool Disconnect();
    void Announce(const RepairPlan& plan, const QString& what);

    std::vector<std::unique_ptr<TToCorrect>> FToCorrectList;
    bool FNothingToDo = false;
    int FStep = 0;
};
