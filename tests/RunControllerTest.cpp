// The run controller as the windows drive it, without a window, against the real server: what the
// panel shows before, during and after a run, the boxes it asks for, and one run at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "Classes/RunController.h"
#include "Classes/Safeguards.h"
#include "DataModule/FbService.h"
#include "Platform/Settings.h"
#include "Platform/Utf.h"
#include "support/Fixture.h"
#include "support/Recorder.h"
#include "support/Run.h"

namespace {

using fixture::sameContents;
using fixture::startsWith;

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

class Controller : public ::testing::Test {
protected:
    fixture::Settings settings;
    fixture::Recorder warnings;
    fixture::DataModuleScope dm;
    RunController run;
    HeadlessView view;
};

// A damaged database: the panel goes from "checking" to the outcome, every step arrives as data
// with its line, numbered up to one total that stays, and the notes follow in a box; a second click on the
// repaired database says there was nothing to do.
TEST_F(Controller, ARunShowsItsStepsAndItsOutcome)
{
    fixture::Folder f("controller");
    const fixture::Contents expected = fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());

    RunOutcome nested;
    run.createRepair = [this, &nested] {
        auto r = std::make_unique<TBGRepair>();
        // A start while the run is going, as a click that does not come from the user: refused at once.
        r->onProgress = [this, &nested](const StepProgress& p) {
            if (p.number == 1) nested = run.start(view);
        };
        return r;
    };
    const RunOutcome first = run.start(view);
    ASSERT_EQ(first.result, RunResult::Done) << fixture::text(warnings.messages);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(nested.result, RunResult::NotStarted);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(warnings.messages.empty()) << fixture::text(warnings.messages);

    ASSERT_EQ(view.panels.size(), 2u);
    EXPECT_EQ(view.panels[0], text::window::kChecking);
    EXPECT_EQ(view.panels[1], text::window::kDone);
    ASSERT_FALSE(view.progress.empty());
    // One total from the first step to the last, which reaches it.
    for (std::size_t i = 0; i < view.progress.size(); ++i) {
        EXPECT_EQ(view.progress[i].total, view.progress[0].total);
        if (i > 0) {
            EXPECT_GT(view.progress[i].number, view.progress[i - 1].number);
        }
    }
    EXPECT_EQ(view.progress.back().total, view.progress.back().number);
    bool backup = false, relabelled = false;
    for (const StepProgress& p : view.progress) {
        if (p.step == Step::Backup) {
            backup = true;
            EXPECT_TRUE(startsWith(p.subject, "BELEGDB-vor-Korrektur-")) << p.subject;
        }
        if (p.step == Step::CopyRelabelled && p.subject == "RECHNUNG") relabelled = true;
    }
    EXPECT_TRUE(backup && relabelled);
    const StepProgress& last = view.progress.back();
    EXPECT_EQ(utf8(run.progressLine()),
              "Schritt " + std::to_string(last.number) + " von " + std::to_string(last.total) + ": " + describe(last));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_TRUE(startsWith(utf8(view.boxes[0]), "Hinweis: ")) << utf8(view.boxes[0]);
    EXPECT_NE(first.notes.size(), 0u);

    run.createRepair = [] { return std::make_unique<TBGRepair>(); };
    const RunOutcome second = run.start(view);
    EXPECT_EQ(second.result, RunResult::NothingToDo) << fixture::text(warnings.messages);
    EXPECT_EQ(view.panels.back(), text::window::kNothingToDo);
}

// A stopped run got as far as its last change and left the database closed, its note naming the
// backup from before. The run that releases it says that it finished that run, not that nothing
// was changed, and its notes name the backup.
TEST_F(Controller, AFinishingRunSaysSoAndNamesTheBackup)
{
    fixture::Folder f("controller-finishing");
    const fixture::Contents expected = fixture::build(f.path(), {{}, fixture::germanRows(1), {}});
    settings.write(f.path());
    const std::string backup = f.path() + "/BELEGDB-vor-Korrektur-2026-12-18-160512.nbk";
    std::ofstream(backup, std::ios::binary) << "Sicherung";
    {
        fixture::Db db(f.path());
        db.exec(std::string("create sequence ") + kNoteName);
        db.exec(std::string("comment on sequence ") + kNoteName +
                " is 'Zeichensatz-Korrektur läuft; bitte nicht löschen.\nTrigger:\nSicherung: \"" + backup + "\"\n'");
    }
    fbdata::FbService svc;
    fixture::logIn(svc);
    svc.shutdownSingle(f.path() + "/BELEGDB.GDB");
    run.createRepair = [] { return std::make_unique<TBGRepair>(); };
    const RunOutcome o = run.start(view);
    EXPECT_EQ(o.result, RunResult::Finished) << fixture::text(warnings.messages);
    EXPECT_TRUE(warnings.messages.empty()) << fixture::text(warnings.messages);
    EXPECT_EQ(view.panels.back(), text::window::kFinishedStopped);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(utf8(view.boxes[0]),
              settings.withProtocolLine("Hinweis: Eine unterbrochene Korrektur hatte die Tabellen schon korrigiert; "
                                        "diese Korrektur hat sie abgeschlossen, ihren Vermerk entfernt und die "
                                        "Datenbank für alle Arbeitsplätze freigegeben. Vor der Korrektur wurde die "
                                        "Datenbank gesichert: " +
                                        backup + " (Stand vor der Korrektur). Wie sie sich zurückspielen lässt, "
                                        "steht in " + platform::restoreGuide() + "."));
    EXPECT_TRUE(fixture::cleanSchema(f.path()));
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
}

// A run that a step refuses ends in "Probleme" after the step's own box; an exception no step
// caught leaves the panel as it was and goes to the error box, with its full stop.
TEST_F(Controller, FailuresEndInTheirPanelTextOrTheErrorBox)
{
    settings.write(std::nullopt);
    const RunOutcome refused = run.start(view);
    EXPECT_EQ(refused.result, RunResult::Problems);
    EXPECT_EQ(warnings.messages.size(), 1u) << fixture::text(warnings.messages);
    EXPECT_EQ(view.panels.back(), text::window::kProblems);
    EXPECT_TRUE(view.boxes.empty());

    view.showPanel(text::window::kReady);
    run.createRepair = []() -> std::unique_ptr<TBGRepair> { throw std::runtime_error("Kein Speicher\r\nmehr frei"); };
    const RunOutcome failed = run.start(view);
    EXPECT_EQ(failed.result, RunResult::Failed);
    EXPECT_TRUE(failed.error);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(view.panels.back(), text::window::kReady);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(utf8(view.boxes[0]), settings.withProtocolLine("Kein Speicher\nmehr frei."));
}

// The rules the windows share for their texts.
TEST(PanelTexts, LinesFullStopsTitlesAndFitting)
{
    EXPECT_EQ(text::window::withLineBreaks(u"a\r\nb\rc\nd", u"\r\n"), u"a\r\nb\r\nc\r\nd");
    EXPECT_EQ(text::window::withLineBreaks(u"a\r\n\r\nb", u"\n"), u"a\n\nb");
    for (const auto& [message, shown] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"Fehler", u"Fehler."}, {u"Fehler.", u"Fehler."}, {u"Fehler!", u"Fehler!"}, {u"", u""}, {u"42", u"42."}})
        EXPECT_EQ(text::window::withFullStop(message), shown) << utf8(message);
    const auto lower = [](const std::u16string& t) {
        std::u16string out = t;
        for (char16_t& c : out)
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        return out;
    };
    EXPECT_EQ(text::window::applicationTitle(u"ZEICHENSATZ-REPARATUR.exe", lower), u"Zeichensatz-reparatur");
    EXPECT_EQ(text::window::applicationTitle(u"a.b.c", lower), u"a");

    // One unit a character: the ellipsis takes one, a blank before it goes.
    const auto widthOf = [](const std::u16string& t) { return int(t.size()); };
    EXPECT_EQ(text::window::fitted(u"Schritt 1 von 9", 15, widthOf), u"Schritt 1 von 9");
    EXPECT_EQ(text::window::fitted(u"Schritt 1 von 9", 9, widthOf), u"Schritt\u2026");
    EXPECT_EQ(text::window::fitted(u"ab\U0001F600cd", 4, widthOf), u"ab\u2026");
    EXPECT_EQ(text::window::fitted(u"abc", 0, widthOf), u"\u2026");
}

}  // namespace
