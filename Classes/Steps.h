#pragma once
// What each step of a run is, in one record: the name of its box, its progress text, what to do
// after it failed, what the benchmark counts it to, the record formats it spends and how its work
// is committed. A new step is one enumerator here and one row of the table in Steps.cpp, which
// the compiler checks to hold a row for every step, in this order.
#include <optional>

enum class Step {
    Connect,
    RecoverStoppedRun,
    CheckDatabase,
    SetNote,
    ShutDown,
    Backup,
    Reconnect,
    AddTempDomains,
    SwitchForByteCheck,
    CheckBytes,
    RestoreDomains,
    DropByteCheckDomains,
    TriggersOff,
    PrepareColumns,
    CopyNewRows,
    SwitchToTempDomains,
    CopyRelabelled,
    VerifyCopy,
    CommitRelabelled,
    CarryAttributes,
    DropOriginals,
    RenameCopies,
    DropTempDomains,
    Undo,
    TriggersOn,
    BringOnline,
    DropNote,
    Disconnect,
    Count  // not a step: the number of them
};

// The phases the benchmark reports the time of a run in.
enum class BenchPhase { Check, Safeguards, Copies, Relabelling, Rest, Unknown };

// What the benchmark counts the time of a step to: an item of its own within a phase.
struct BenchShare {
    const char* item = "unknown";
    BenchPhase phase = BenchPhase::Unknown;
};

// What a step does to the database, besides its statements.
struct StepEffects {
    // Its failure leaves the database as it was: the run releases what it did.
    bool changesNothingWhenFailing = false;
    // It runs on an attachment the run took again while the database admits only one: refused for
    // the shutdown, it was a workstation logging in as the same user that took it.
    bool attachesInShutdown = false;
    int formats = 0;  // the record formats it adds to each table it changes
    // The step a failed commit after its last statement is reported as; itself where none is given.
    std::optional<Step> commitsAs = {};
};

struct StepRecord {
    Step step;                // the row's own step, so that the table is checked to be in order
    const char* label;        // names the step in its box
    const char* progress;     // shown before each of its statements; "%s" stands for the table
    const char* advice = "";  // what to do, after the message of a failure
    BenchShare bench = {};
    StepEffects effects = {};
};

// The record of `step`.
const StepRecord& stepRecord(Step step);
