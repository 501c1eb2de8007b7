// The run's list of steps, without a server: the step runner numbers the steps by their place in
// the list, passes those that find nothing to do, marks one the list does not hold, and after a
// failure leaves the rest for the way back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "Classes/BGRepair.h"
#include "Classes/RunSteps.h"
#include "support/Fixture.h"
#include "support/Recorder.h"
#include "support/Run.h"

namespace {

struct Walk {
    fixture::Recorder boxes;
    std::vector<StepProgress> shown;
    TdmBG data;
    StepRunner run{data, [this](const StepProgress& p) { shown.push_back(p); }};
    std::vector<Step> ran;

    bool act(Step step, const std::string& subject = {})
    {
        return run.tryAction(step, subject, [&] { ran.push_back(step); });
    }
};

TEST(Steps, NumberedByTheirPlaceInTheListWithOneTotal)
{
    Walk w;
    w.run.follow(releaseSteps());  // triggers on, online, note gone
    EXPECT_EQ(w.run.total(), 3);
    // The triggers had nothing to do: the step is passed, and the total stays.
    ASSERT_TRUE(w.act(Step::BringOnline));
    ASSERT_TRUE(w.act(Step::DropNote));
    ASSERT_EQ(w.shown.size(), 2u);
    EXPECT_EQ(w.shown[0].number, 2);
    EXPECT_EQ(w.shown[1].number, 3);
    for (const StepProgress& p : w.shown) EXPECT_EQ(p.total, 3);
    EXPECT_TRUE(w.boxes.messages.empty()) << fixture::text(w.boxes.messages);
}

TEST(Steps, AStepTheRestOfTheListDoesNotHoldRunsAllTheSameAndIsMarked)
{
    // A fault of the list must not cost the user the run: the step runs where it comes, the list
    // grows by it, and the progress marks it, which every run of the tests checks (steadyProgress).
    struct Case {
        const char* name;
        std::vector<Step> before;  // walked first
        Step step;
        int number;  // the place it takes
    };
    const std::vector<Case> cases = {
        {"passed already", {Step::BringOnline}, Step::TriggersOn, 3},
        {"walked already", {Step::BringOnline}, Step::BringOnline, 3},
        {"never in the list", {}, Step::Backup, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.run.follow(releaseSteps());
        for (const Step s : c.before) ASSERT_TRUE(w.act(s));
        const std::size_t ran = w.ran.size();
        EXPECT_TRUE(w.act(c.step, "X.nbk"));
        EXPECT_EQ(w.ran.size(), ran + 1) << "the step did not run";
        ASSERT_FALSE(w.shown.empty());
        EXPECT_FALSE(w.shown.back().planned);
        EXPECT_EQ(w.shown.back().step, c.step);
        EXPECT_EQ(w.shown.back().number, c.number);
        EXPECT_EQ(w.shown.back().total, 4);
        EXPECT_TRUE(w.boxes.messages.empty()) << fixture::text(w.boxes.messages);
        // The steps still ahead run as before, after it.
        ASSERT_TRUE(w.act(Step::DropNote));
        EXPECT_TRUE(w.shown.back().planned);
        EXPECT_EQ(w.shown.back().number, 4);
        EXPECT_EQ(w.shown.back().total, 4);
    }
}

TEST(Steps, AFailureLeavesTheRestForTheWayBackAndACloserLookKeepsWhatWasWalked)
{
    Walk w;
    RepairPlan plan;
    w.run.follow(runSteps(plan));
    const int planned = w.run.total();
    // The note, the shutdown; the backup fails.
    ASSERT_TRUE(w.act(Step::SetNote));
    ASSERT_TRUE(w.act(Step::ShutDown));
    // Built again from a look that finds the same: nothing changes.
    w.run.replan(runSteps(plan));
    EXPECT_EQ(w.run.total(), planned);
    EXPECT_FALSE(w.run.tryAction(Step::Backup, "X.nbk", [] { throw std::runtime_error("kein Platz"); }));
    ASSERT_EQ(w.shown.size(), 3u);
    EXPECT_EQ(w.shown[2].number, 3);
    EXPECT_EQ(w.shown[2].subject, "X.nbk");
    // The way back counts on from the three steps walked; what the run had planned beyond falls away.
    w.run.follow(wayBackSteps({"RECHNUNG"}));
    EXPECT_EQ(w.run.total(), 3 + 5);
    ASSERT_TRUE(w.act(Step::BringOnline));
    EXPECT_EQ(w.shown.back().number, 3 + 4);
    EXPECT_EQ(w.shown.back().total, 3 + 5);
}

// The design page's table of a run's steps, read back: each row must name the step the list has at
// that place, with its box label and its progress text as its record has them, so that the page
// cannot drift from the code.
struct PageRow {
    std::vector<int> numbers;
    std::string label, progress;         // a row of its own
    int from = 0;                        // or a repeat of the rows from..from+per-1 ...
    std::vector<std::string> tables;     // ... for each of these tables in turn
};

std::string trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<PageRow> stepTableOfThePage()
{
    std::ifstream page(BG_SOURCE_DIR "/docs/Ablauf.md");
    std::vector<PageRow> rows;
    std::string line;
    bool inSection = false;
    const std::regex single(R"(^(\d+)(?:, (\d+))?$)"), range(R"(^(\d+)–(\d+)$)");
    const std::regex named(R"(^`\w+` \((\w+)\)$)"), repeat(R"(^(\d+)–(\d+) für (.+)$)");
    while (std::getline(page, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Die Schrittliste";
        if (!inSection || line.rfind("| ", 0) != 0) continue;
        std::vector<std::string> cells;
        std::stringstream cut(line.substr(1));
        for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(trimmed(cell));
        std::smatch m, n;
        if (cells.size() < 3 || cells[0].empty() || !std::isdigit(static_cast<unsigned char>(cells[0][0]))) continue;
        PageRow row;
        if (std::regex_match(cells[0], m, single) && std::regex_match(cells[1], n, named)) {
            row.numbers.push_back(std::stoi(m[1]));
            if (m[2].matched) row.numbers.push_back(std::stoi(m[2]));
            row.label = n[1];
            row.progress = cells[2];
        } else if (std::regex_match(cells[0], m, range) && std::regex_match(cells[1], n, repeat)) {
            for (int i = std::stoi(m[1]); i <= std::stoi(m[2]); ++i) row.numbers.push_back(i);
            row.from = std::stoi(n[1]);
            const int per = std::stoi(n[2]) - row.from + 1;
            std::string tables = std::regex_replace(n[3].str(), std::regex(" und "), ", ");
            std::stringstream names(tables);
            for (std::string t; std::getline(names, t, ',');) row.tables.push_back(trimmed(t));
            if (per * static_cast<int>(row.tables.size()) != static_cast<int>(row.numbers.size()))
                ADD_FAILURE() << "the rows do not repeat once for each table: " << line;
        } else {
            ADD_FAILURE() << "a row of the step table the test cannot read: " << line;
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Steps, TheDesignPageShowsTheListOfAFullRunAsTheRecordsHaveIt)
{
    // Every column to copy: the longest list a run can have.
    TBGRepair repair;
    RepairPlan plan;
    for (const auto& entry : repair.toCorrectList()) {
        ColumnPlan c;
        c.entry = entry.get();
        c.hasOriginal = c.needsWork = true;
        plan.columns.push_back(c);
        if (std::find(plan.tables.begin(), plan.tables.end(), entry->FTableName) == plan.tables.end())
            plan.tables.push_back(entry->FTableName);
    }
    const std::vector<PlannedStep> steps = runSteps(plan);
    const std::vector<PageRow> rows = stepTableOfThePage();
    ASSERT_FALSE(rows.empty()) << "no step table in docs/Ablauf.md, \"## Die Schrittliste\"";
    std::vector<int> seen;
    for (const PageRow& row : rows) {
        for (std::size_t i = 0; i < row.numbers.size(); ++i) {
            const int number = row.numbers[i];
            SCOPED_TRACE("row " + std::to_string(number));
            seen.push_back(number);
            ASSERT_GE(number, 1);
            ASSERT_LE(static_cast<std::size_t>(number), steps.size());
            const PlannedStep& step = steps[number - 1];
            if (row.from == 0) {
                EXPECT_EQ(row.label, stepRecord(step.step).label);
                EXPECT_EQ(row.progress, stepRecord(step.step).progress);
                continue;
            }
            // A repeat: the same steps as the rows it names, for the next table.
            const std::size_t per = row.numbers.size() / row.tables.size();
            const PlannedStep& model = steps[row.from - 1 + i % per];
            EXPECT_EQ(step.step, model.step);
            EXPECT_EQ(step.table, row.tables[i / per]);
        }
    }
    // Each place of the list once, from the first to the last.
    std::sort(seen.begin(), seen.end());
    std::vector<int> all(steps.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(seen, all);
}

}  // namespace
