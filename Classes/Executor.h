#pragma once
// Runs the steps of a repair: each step's statements, its progress text and, when something
// fails, its warning box. Every step of the run is a row of one table, so each box label and
// each progress text is written once.
#include <functional>
#include <string>
#include <vector>

#include "../DataModule/FbConnection.h"

enum class Step {
    Connect,
    CheckDatabase,
    AddTempDomains,
    SwitchForByteCheck,
    CheckBytes,
    RestoreDomains,
    DropByteCheckDomains,
    PrepareColumns,
    CopyReadable,
    SwitchToTempDomains,
    CopyRelabelled,
    DropOriginals,
    RenameCopies,
    DropTempDomains,
    Disconnect,
};

class Executor {
public:
    // Before each changing statement: its number, the number of such statements the run will
    // execute, and what it does, in German.
    using Progress = std::function<void(int step, int total, const std::string& what)>;
    explicit Executor(Progress progress) : progress_(std::move(progress)) {}

    void setTotal(int total) { total_ = total; }

    // Executes `statements` of `step` on `table` in one transaction: together they take effect, or
    // none does. `columns` names them in the box. False once the box was shown.
    bool together(Step step, const std::string& table, const std::vector<std::string>& statements,
                  const std::string& columns = {});
    // One changing statement of `step` on its own that returns rows; `use` gets them and may
    // raise to fail the step.
    bool query(Step step, const std::string& table, const std::string& statement, const std::string& columns,
               const std::function<void(const std::vector<fbdata::Row>& rows)>& use);
    // One changing statement of `step` on its own; `use` gets the number of rows it changed and
    // may raise to fail the step.
    bool update(Step step, const std::string& table, const std::string& statement, const std::string& columns,
                const std::function<void(long long changed)>& use);
    // Work of `step` that changes nothing, such as the reads of a check; false once the box was shown.
    bool guarded(Step step, const std::string& columns, const std::function<void()>& work);

    // "Ausnahmefehler in <label> (<columns>): " + message, and the hint for locks held elsewhere.
    void warnException(Step step, const std::string& columns, const std::exception& e);

private:
    void announce(Step step, const std::string& table);

    Progress progress_;
    int step_ = 0;
    int total_ = 0;
};

// Shows `message` in the warning box and waits until it is dismissed.
void warn(const std::string& message);

// The advice after a refusal or a lock conflict: the other workstations are to close Belegando.
inline constexpr char kCloseEverywhere[] =
    "Bitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut.";
