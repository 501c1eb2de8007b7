/*
 * Runs one repair with hooks that record its statements, announcements and boxes in an Outcome,
 * and holds the checks that tests then apply to that outcome and to the database left behind.
 * Checks of the database read it through connections of their own and stop at the first broken
 * rule, while the comparison of contents gathers the differences. The recipe helpers at the end
 * prepare the database such a run starts from.
 */
#include "Run.h"

#include "Classes/BGRepair.h"

namespace fixture {

Outcome Program::run(std::function<void(int, const std::string&)> before,
                     std::function<void(const std::string&)> announced)
{
    // Both recorders outlive a run, so what the last run left is emptied first; statement numbers
    // thereby start at 1 again.
    boxes_.messages.clear();
    dm_.statements.clear();
    TBGRepair r;
    Outcome o;
    dm_.before = [&o, &before](int n, const std::string& sql) {
        // One entry per statement, so stepOf[i] belongs to statements[i]: with steps 1 and 2
        // announced before the third statement, stepOf[2] is 2. It is filled before the caller's
        // callback, which may throw.
        o.stepOf.push_back(o.progress.empty() ? 0 : o.progress.back().first);
        if (before) before(n, sql);
    };
    // The hook holds this run's outcome: it goes with the run, on every way out.
    struct Unhook {
        DataModuleScope& dm;
        ~Unhook() { dm.before = {}; }
    } unhook{dm_};
    r.onProgress = [&o, &announced](const StepProgress& p) {
        o.progress.emplace_back(p.number, p.total);
        o.steps.push_back(describe(p));
        o.kinds.push_back(p.step);
        if (!p.planned) o.unplanned.push_back(o.steps.back());
        if (announced) announced(o.steps.back());
    };
    o.ok = r.StartRepair();
    o.nothingToDo = r.nothingToDo();
    o.finishedStoppedRun = r.finishedStoppedRun();
    o.notes = r.notes();
    // Copies, because the next run empties both lists.
    o.boxes = boxes_.messages;
    o.statements = dm_.statements;
    o.connectedAfter = dmBG->fdConBG.Connected();
    o.database = dmBG->fdConBG.Param("Database");
    return o;
}

::testing::AssertionResult steadyProgress(const Outcome& o)
{
    std::string shown;
    for (const auto& [number, total] : o.progress) shown += std::to_string(number) + "/" + std::to_string(total) + " ";
    if (!o.unplanned.empty())
        return ::testing::AssertionFailure() << "steps the list did not hold: " << fixture::text(o.unplanned);
    // Numbers may repeat but not fall, and one change of total is allowed: 1/5 2/5 2/7 3/7 passes
    // with one change, while 1/5 2/7 3/5 has two and fails. A run that announced nothing passes.
    int changes = 0;
    for (std::size_t i = 0; i < o.progress.size(); ++i) {
        const auto [number, total] = o.progress[i];
        if (number < 1 || number > total) return ::testing::AssertionFailure() << "a step beyond the total: " << shown;
        if (i == 0) continue;
        if (number < o.progress[i - 1].first) return ::testing::AssertionFailure() << "a number went back: " << shown;
        if (total != o.progress[i - 1].second) ++changes;
    }
    if (changes > 1) return ::testing::AssertionFailure() << "the total changed " << changes << " times: " << shown;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameContents(const Contents& expected, const Contents& actual)
{
    std::vector<std::string> diffs;
    for (const auto& [k, v] : expected) {
        const auto it = actual.find(k);
        // A missing key and a differing value count alike. NULL and empty text are different
        // values here, since nullopt does not equal an empty string.
        if (it == actual.end() || it->second != v)
            diffs.push_back(describe(expected, k) + "  but read  " + describe(actual, k));
    }
    // The way back looks for surplus keys only; the values of shared keys were compared above.
    for (const auto& [k, v] : actual)
        if (!expected.count(k)) diffs.push_back("unexpected " + describe(actual, k));
    if (diffs.empty()) return ::testing::AssertionSuccess();
    // Counted before the list is cut: 25 differences are reported as 25, with the first ten shown.
    const std::size_t total = diffs.size();
    if (diffs.size() > 10) diffs.resize(10);
    return ::testing::AssertionFailure() << total << " differences:\n" << join(diffs, "\n");
}

::testing::AssertionResult cleanSchema(const std::string& folder)
{
    // The domain each column must end up with, under the TABLE.COLUMN names that schema() uses as
    // keys.
    static const std::map<std::string, std::string> own = {
        {"RECHNUNG.NR_STRING", "DOM_TEXT80"}, {"RECHNUNG.AKTZ", "DOM_AKTZ"},
        {"RECHNUNG.RECHUNGS_ART", "DOM_TEXT250"}, {"RECHNUNG.EMPFAENGER", "DOM_TEXT250"},
        {"RECHNUNG.ZAHLUNGSVORGANG_ZAHLUNGSSTAND", "DOM_TEXT250"}, {"RECHNUNG.BEMERKUNGEN", "DOM_BESCHREIBUNGSTEXT"},
        {"RECHNUNG.BEARBEITER", "DOM_TEXT250"}, {"N_ZAHLUNGSTEXT.BEZ", "DOM_TEXT250"},
        {"N_MITARBEITER.BEZ", "DOM_TEXT250"}, {"N_RECHNUNGSART.BEZ", "DOM_TEXT250"}, {"ZAHLUNG.ART", "DOM_TEXT250"}};
    const Schema s = schema(folder);
    if (!s.tempDomains.empty())
        return ::testing::AssertionFailure() << "temporary domains left: " << join(s.tempDomains, ",");
    for (const auto& [col, domain] : own) {
        if (!s.columns.count(col)) return ::testing::AssertionFailure() << col << " is missing";
        if (s.columns.at(col) != domain) return ::testing::AssertionFailure() << col << " has " << s.columns.at(col);
    }
    // The loop above looks up the expected names only, so a leftover column ending in _TMP needs
    // this pass over everything schema() returned.
    for (const auto& [col, domain] : s.columns)
        if (endsWith(col, "_TMP")) return ::testing::AssertionFailure() << col << " is left";
    Db db(folder);
    if (trimmed(db.rows("select mon$shutdown_mode from mon$database")[0][0]) != "0")
        return ::testing::AssertionFailure() << "the database is still shut down";
    if (!db.rows("select 1 from rdb$generators where rdb$generator_name = 'ZEICHENSATZ_KORREKTUR'").empty())
        return ::testing::AssertionFailure() << "the run's note is left";
    // The coalesce counts a trigger whose system flag is NULL as a user's trigger. Only inactive
    // ones whose names start with TR_ are reported.
    if (!db.rows("select 1 from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 and rdb$trigger_inactive = 1 "
                 "and rdb$trigger_name starting with 'TR_'").empty())
        return ::testing::AssertionFailure() << "a trigger of the application was left inactive";
    return ::testing::AssertionSuccess();
}

std::string text(const std::vector<std::string>& lines) { return join(lines, "\n---\n"); }

Recipe mixedRecipe()
{
    // The bases 1, 500 and 1000 keep three sets of ids apart: Contents is keyed by table, id and
    // column, so rows sharing an id in one table would fall on the same key. The neutral rows join
    // the damaged ones and are written before the switch too.
    auto old = germanRows(1);
    const auto neutral = neutralRows(500);
    old.insert(old.end(), neutral.begin(), neutral.end());
    return {old, germanRows(1000), {}};
}

Recipe withAuditTrigger(Recipe recipe)
{
    // The trigger's body contains a semicolon, so ^ becomes the terminator while it is created and
    // the last entry sets it back. The entries must stay in this order, with AUDIT created before
    // the trigger that inserts into it.
    recipe.earlySql.insert(recipe.earlySql.end(),
                           {"create table AUDIT (ID integer, ART varchar(10));", "set term ^;",
                            "create trigger TR_AUDIT for RECHNUNG after update as begin "
                            "insert into AUDIT values (new.ID, 'UPDATE'); end^",
                            "set term ;^"});
    return recipe;
}

::testing::AssertionResult leftAsItWas(const Schema& before, const std::string& folder)
{
    const Schema after = schema(folder);
    if (after.columns != before.columns) return ::testing::AssertionFailure() << "the columns changed";
    if (after.tempDomains != before.tempDomains)
        return ::testing::AssertionFailure() << "temporary domains: " << join(after.tempDomains, ",");
    // A column altered and then set back would pass the comparisons above, but Firebird gives a
    // table a new record format when its structure changes, and that remains visible.
    if (after.formats != before.formats) return ::testing::AssertionFailure() << "record formats were added";
    Db db(folder);
    if (trimmed(db.rows("select mon$shutdown_mode from mon$database")[0][0]) != "0")
        return ::testing::AssertionFailure() << "the database is still shut down";
    if (!db.rows("select 1 from rdb$generators where rdb$generator_name = 'ZEICHENSATZ_KORREKTUR'").empty())
        return ::testing::AssertionFailure() << "the run's note is left";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult neverWorse(const Contents& before, const Contents& expected, const std::string& folder,
                                      const Outcome& failed)
{
    if (failed.ok) return ::testing::AssertionFailure() << "the run did not fail";
    if (failed.boxes.size() != 1) return ::testing::AssertionFailure() << "boxes:\n" << text(failed.boxes);
    const int mode = shutdownMode(folder);
    const bool says = contains(failed.boxes[0], kStaysClosed);
    // In single-user shutdown the values are not compared at all; what counts is that the box
    // tells the user about it.
    if (mode == 2) {
        if (!says)
            return ::testing::AssertionFailure() << "left closed, but the box does not say so:\n" << failed.boxes[0];
        return ::testing::AssertionSuccess();
    }
    if (mode != 0) return ::testing::AssertionFailure() << "shutdown mode " << mode;
    if (says) return ::testing::AssertionFailure() << "online, but the box says it stays closed:\n" << failed.boxes[0];
    // A table is as before or finished, value by value.
    const Contents now = readable(folder);
    // Each flag starts as true at a table's first value and is and-ed with every further one, so a
    // single deviation clears it for good. If a table read (a, b) before, should read (c, d) and
    // now reads (c, b), both flags end up false: a half-finished table is refused.
    std::map<std::string, bool> asBefore, finished;
    for (const auto& [k, v] : now) {
        const auto b = before.find(k), e = expected.find(k);
        asBefore.try_emplace(std::get<0>(k), true).first->second &= b != before.end() && b->second == v;
        finished.try_emplace(std::get<0>(k), true).first->second &= e != expected.end() && e->second == v;
    }
    for (const auto& [table, same] : asBefore)
        if (!same && !finished[table]) {
            // Only this table's values go into the message, compared with the state before the
            // run.
            Contents mine;
            for (const auto& [k, v] : before)
                if (std::get<0>(k) == table) mine[k] = v;
            Contents seen;
            for (const auto& [k, v] : now)
                if (std::get<0>(k) == table) seen[k] = v;
            return ::testing::AssertionFailure() << "online, and " << table << " reads neither as before nor finished: "
                                                 << sameContents(mine, seen).message();
        }
    // The loop over now cannot meet a key that has vanished, so the sizes are compared as well.
    if (now.size() != before.size()) return ::testing::AssertionFailure() << "rows came or went";
    return ::testing::AssertionSuccess();
}

Contents ofTheFive(Contents contents)
{
    const auto five = tables();
    // The loop head has no increment because erase already returns the next entry; advancing again
    // would skip one. The map is the function's own copy, so the caller's stays whole.
    for (auto it = contents.begin(); it != contents.end();)
        it = std::find(five.begin(), five.end(), std::get<0>(it->first)) == five.end() ? contents.erase(it)
                                                                                       : std::next(it);
    return contents;
}

}  // namespace fixture
