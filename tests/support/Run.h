#pragma once
// One repair as the program runs it, and what a test checks afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Classes/StepRunner.h"
#include "Fixture.h"
#include "Recorder.h"

namespace fixture {

struct Outcome {
    bool ok = false;
    bool nothingToDo = false;
    bool finishedStoppedRun = false;  // only the end of a stopped run was left to do
    std::vector<std::string> boxes;
    std::vector<std::string> notes;
    std::vector<std::string> statements;
    bool connectedAfter = false;
    std::string database;  // the connection string the run set
    std::vector<std::pair<int, int>> progress;  // (step, total) as announced
    std::vector<std::string> steps;             // what each announcement said
    std::vector<Step> kinds;                    // which step each announcement was
    std::vector<std::string> unplanned;         // steps that ran though the run's list did not hold them
    std::vector<int> stepOf;                    // for each statement, the step announced last before it; 0 for none
};

// The program around a run: one data module for all runs, as between start-up and exit.
class Program {
public:
    // `before` runs before each statement the run sends, `announced` at each step it announces.
    Outcome run(std::function<void(int, const std::string&)> before = {},
                std::function<void(const std::string&)> announced = {});

private:
    Recorder boxes_;
    DataModuleScope dm_;
};

// The progress of any run: every step one the run's list held, numbers that never go back and
// never pass the total, and a total that
// changes at most once, where one list gives way to another (a stopped run's leftovers cleared
// before the run's own list, or the rest of the list given up for the way back after a failure).
::testing::AssertionResult steadyProgress(const Outcome& o);
// Every value as expected, none missing, none more.
::testing::AssertionResult sameContents(const Contents& expected, const Contents& actual);
// The schema the repair must leave: every column on its own domain, nothing temporary, no note,
// the database online.
::testing::AssertionResult cleanSchema(const std::string& folder);
// Boxes or statements, one after the other, for a failure message.
std::string text(const std::vector<std::string>& lines);
// Damaged (old) rows and rows written correctly since (new), with ids of their own.
Recipe mixedRecipe();
// The recipe with a trigger of the application that notes every change of an invoice (TR_AUDIT,
// into the table AUDIT): the repair must not set it off.
Recipe withAuditTrigger(Recipe recipe);
// Nothing of a refused run left: columns, temporary domains and record formats as before, the
// database online, no note of the run.
::testing::AssertionResult leftAsItWas(const Schema& before, const std::string& folder);
// After a failed run, one of two states, and its one box says which: every value reads as it did
// before the run (`before`, from readable()), or as `expected` in a table the run finished, and the
// database is online; or the database stays in single-user shutdown and the box says that
// Belegando must stay closed.
::testing::AssertionResult neverWorse(const Contents& before, const Contents& expected, const std::string& folder,
                                      const Outcome& failed);
// The sentence of that box.
inline constexpr char kStaysClosed[] = "Belegando muss an allen Arbeitsplätzen geschlossen bleiben: ";
// `contents` without the rows of other tables than the five.
Contents ofTheFive(Contents contents);

}  // namespace fixture
