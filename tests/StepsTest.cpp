// The run's list of steps, without a server: the step runner numbers the steps by their place in
// the list, passes those that find nothing to do, marks one the list does not hold, and after a
// failure leaves the rest for the way back.
#include <gtest/gtest.h>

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

}  // namespace
