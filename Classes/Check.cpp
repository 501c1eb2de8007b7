/*
 * Tells in advance how a repair run on the database would end, and why, as an exit code with a
 * readable report. A `Checker` sets the connection, attaches, and then gathers everything that
 * stands in a run's way instead of ending at the first obstacle. It writes into three shared
 * stores: the report's head, the details and the list of refusals. `look` must have filled them
 * before `outcome` puts them together with the verdict on top. `checkDatabase` wraps this in a
 * protocol that is current for the length of the check and receives the finished report.
 */
#include "Check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "../DataModule/Belegando.h"
#include "../DataModule/Cp1252.h"
#include "../Platform/Files.h"
#include "Attachments.h"
#include "BGRepair.h"
#include "ByteCheck.h"
#include "Catalogue.h"
#include "DatabasePlace.h"
#include "Inspection.h"
#include "Preconditions.h"
#include "Protocol.h"
#include "RunNote.h"
#include "Statements.h"
#include "Strings.h"
#include "Texts.h"

namespace {

using catalogue::trimmed;

// The estimate: a run takes as long as this check's read of every row, one by one (measured on
// 240 000 and 340 000 invoices, a run took about half of it), and the server copies the whole
// file for the backup.
constexpr double kRunPerRead = 1.0;
// 50 MiB a second: a file of 1 GiB adds 1024 / 50, about 20 seconds, to the estimate.
constexpr double kBackupBytesPerSecond = 50.0 * (1u << 20);

// NULL and blank both count as 0, so sums and flags that come back empty need no test at the
// caller. Text that does not start with a number makes `stoll` throw, which ends the check like a
// failed read.
long long number(const fbdata::Value& v)
{
    const std::string t = trimmed(v);
    return t.empty() ? 0 : std::stoll(t);
}

// Collects lines without their line breaks; `text` joins them and ends the last one too. An empty
// report still gives one line break, so callers ask `empty` first where nothing should appear.
class Report {
public:
    void line(const std::string& text) { lines_.push_back(text); }
    // A text that may hold line breaks, each of its lines indented.
    void indented(const std::string& text)
    {
        std::size_t from = 0;
        // The bound includes the text's size, so a break at the very end gives a last blank line,
        // and an empty text gives one blank line. "a\n\nb" becomes "  a", an empty line without
        // indent, and "  b".
        while (from <= text.size()) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            lines_.push_back(end > from ? "  " + text.substr(from, end - from) : std::string());
            from = end + 1;
        }
    }
    void blank() { lines_.emplace_back(); }
    bool empty() const { return lines_.empty(); }
    void clear() { lines_.clear(); }
    std::string text() const { return join(lines_, "\n") + "\n"; }

private:
    std::vector<std::string> lines_;
};

// What the row-by-row read of one table found.
struct TableReads {
    // The keys of `values` point into the `Checker`'s own column list, so they hold only as long
    // as that object lives.
    long long rows = 0, failing = 0, lastFailing = 0, later = 0;
    std::map<const TToCorrect*, std::pair<long long, long long>> values;  // reads, fails
};

// Good for one run: refusals and details pile up in the members and are not reset at the start.
class Checker {
public:
    explicit Checker(TdmBG& dm) : dm_(dm) {}

    CheckResult run()
    {
        report_.line(text::check::kTitle);
        const ExitCode code = look();
        // The members of the braces are evaluated from left to right, and `outcome` needs what
        // `look` left behind, hence the separate call before it.
        return CheckResult{code, outcome(code), refusals_};
    }

private:
    // Obstacles that make attaching pointless return at once. From the attachment on, every way
    // out passes the `Close` at the end.
    ExitCode look()
    {
        const std::optional<DatabasePlace> place = databasePlace();
        if (!place) return cannotStart(text::noFolderSet());
        folder_ = place->folder;
        // Set before attaching. `lookInside` later uses the same string to find a standing
        // refusal, which is kept under exactly this text.
        dm_.fdConBG.SetParam("Database", place->connection);
        dm_.fdServiceBG.SetParam("Server", kServerHost);
        report_.line(text::check::database(place->connection));
        const platform::FolderPlace where = platform::folderPlace(folder_);
        if (where == platform::FolderPlace::Elsewhere) return refusedAtOnce(text::folderElsewhere(folder_));
        // A folder that cannot be seen does not end the check here: it shapes the advice if
        // attaching fails, and becomes a refusal only once the connection stands.
        const bool unseen = where == platform::FolderPlace::Unseen;
        try {
            attachAsTheRun(dm_, "win1252");
        } catch (const std::exception& e) {
            protocolConnection(dm_, folder_, false);
            return cannotStart(text::check::notAttached(e.what(), connectAdvice(dm_, e, folder_, unseen)));
        }
        protocolConnection(dm_, folder_, true);
        ExitCode code = ExitCode::CannotStart;
        try {
            report_.line(text::check::server(dm_.fdConBG.serverVersion()));
            if (unseen) refusals_.push_back(text::folderUnseen(folder_));
            if (const std::string r = serverRefusal(dm_.fdConBG.serverVersion()); !r.empty()) {
                code = refusedAtOnce(r);
            } else {
                // The snapshot lives only in this block, so it is gone before the connection is
                // closed below, also when a read throws.
                fbdata::FbSnapshot db(dm_.fdConBG);
                code = lookInside(db);
            }
        } catch (const std::exception& e) {
            // A user a run would refuse may not read what the rest of the check looks at.
            details_.clear();
            // With no refusal found yet, the failed read is itself the verdict. Otherwise the
            // refusals already explain why a run would not start, and the failure goes to the
            // details.
            if (refusals_.empty()) {
                code = cannotStart(text::check::readFailed(e.what()));
            } else {
                details_.line(text::check::readFailed(e.what()));
                code = ExitCode::Refused;
            }
        }
        // The verdict is settled by now; a failure to close must not replace it.
        try {
            dm_.fdConBG.Close();
        } catch (const std::exception&) {
        }
        return code;
    }

    // Refusals are added without returning, so the report names them all and the details are
    // complete even for a database a run would refuse. The verdict is drawn only at the end.
    ExitCode lookInside(fbdata::FbSnapshot& db)
    {
        if (const std::string r = rightsRefusal(readStanding(db, dm_.fdConBG.serverVersion())); !r.empty())
            refusals_.push_back(r);
        // A row here means a run has left its note in the database: there may be something to
        // finish even where no column needs work.
        const auto noteRows = db.rows(sql::readNote(kNoteName));
        const bool noted = !noteRows.empty();
        // A database a stopped run left closed stays so for the run that finishes it.
        if (!noted && db.rows(sql::shutdownMode()).at(0).at(0) != std::string("0"))
            refusals_.push_back(text::databaseShutDown());
        Inspection found = inspect(db, columns_.toCorrectList());
        if (!found.refusal.empty()) refusals_.push_back(found.refusal);
        // Asked only where a run would get as far as the look at the bytes: the inspection passed
        // and there is work. The refusal is dropped by that call if the tables have changed since.
        if (found.refusal.empty() && found.plan.anything())
            if (const std::string r = standingRefusal(dm_.fdConBG.Param("Database"), db); !r.empty())
                refusals_.push_back(r);
        const bool work = found.plan.anything();
        const DatabaseFacts facts = readDatabaseFacts(db);
        const platform::FolderRoom room = platform::folderRoom(folder_, facts.serverProcess);
        // Too little room stands in the way only if there is something to repair; the figures are
        // shown below in either case.
        if (work)
            if (const std::string r = roomRefusal(facts, folder_, room); !r.empty()) refusals_.push_back(r);

        // Only the reading of the rows is timed, as the estimate is built on it. A steady clock is
        // not moved when the system time is set.
        const auto started = std::chrono::steady_clock::now();
        const std::map<std::string, TableReads> reads = readRows(db);
        const double readSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        describeColumns(reads, found.plan);
        details_.blank();
        const std::uint64_t needed = bytesNeeded(facts.size);
        // Where the free space is not known, a null pointer says so.
        details_.line(text::check::room(folder_, needed, facts.size, room.freeBytes ? &*room.freeBytes : nullptr));
        describeFormats(db, found.plan);
        describeAttachments(db);
        describeTriggers(db);
        describeBackups(db);
        details_.line(text::check::kNote);
        // A note whose text is NULL shows as one blank line.
        if (!noted) details_.line(text::check::kNoNote);
        else details_.indented(noteRows[0][0] ? fbdata::fromCp1252(*noteRows[0][0]) : std::string());
        details_.line(text::check::kDuration);
        if (!work && !noted) {
            details_.line(text::check::kNotClosed);
        } else {
            long long rows = 0;
            for (const auto& [table, r] : reads) rows += r.rows;
            // A read of 60 seconds and a file of 1 GiB give 1.0 * 60 + 20.48, about 80 seconds.
            const double seconds = kRunPerRead * readSeconds + static_cast<double>(facts.size) / kBackupBytesPerSecond;
            details_.line(text::check::duration(seconds, rows, readSeconds, facts.size));
        }
        details_.line(text::check::kOnlyARun);
        details_.line(text::check::kOnlyARunBytes);
        details_.line(text::check::kOnlyARunFolder);
        details_.line(text::check::kOnlyARunBackup);
        // Refusals come first: a database with nothing to repair is still reported as refused if
        // anything stands in the way.
        if (!refusals_.empty()) return ExitCode::Refused;
        if (!work) {
            // No work but a note: a run would only finish what an earlier one began. The code is
            // the same as for a repair, and this flag picks the other sentence in `outcome`.
            finishing_ = noted;
            return noted ? ExitCode::Repaired : ExitCode::NothingToDo;
        }
        return ExitCode::Repaired;
    }

    // Every row of the five tables once, each value through its column's own domain.
    std::map<std::string, TableReads> readRows(fbdata::FbSnapshot& db)
    {
        // Each table once, in the order in which the column list first names it.
        std::vector<std::string> tables;
        for (const auto& e : columns_.toCorrectList())
            if (std::find(tables.begin(), tables.end(), e->FTableName) == tables.end()) tables.push_back(e->FTableName);
        std::map<std::string, std::vector<std::string>> present;
        // One row for each column; those without a column name are left out, so a table with no
        // named column gets no entry and is skipped below.
        for (const auto& row : db.rows(sql::tableColumns(tables)))
            if (row[2]) present[trimmed(row[0])].push_back(trimmed(row[2]));
        std::map<std::string, TableReads> out;
        for (const std::string& table : tables) {
            if (!present.count(table)) continue;
            const std::vector<std::string>& there = present[table];
            std::vector<ColumnPlan> plans;
            for (const auto& e : columns_.toCorrectList())
                if (e->FTableName == table && std::count(there.begin(), there.end(), e->FFieldName)) {
                    // These plans only shape the reading statement; the inspection's own plan is
                    // not touched.
                    ColumnPlan c;
                    c.entry = e.get();
                    c.hasOriginal = true;
                    plans.push_back(c);
                }
            // Pointers are taken only now that `plans` has stopped growing: a further `push_back`
            // could move its elements and leave them dangling.
            std::vector<ColumnPlan*> cols;
            for (ColumnPlan& c : plans) cols.push_back(&c);
            const auto row = db.rows(sql::readsToday(table, cols)).at(0);
            TableReads& r = out[table];
            // The row holds reads and fails for each column in turn, then four totals for the
            // table. With three columns the pairs lie at 0 to 5 and the totals at 6 to 9, so the
            // order must match `readsToday`.
            for (std::size_t i = 0; i < cols.size(); ++i)
                r.values[cols[i]->entry] = {number(row.at(2 * i)), number(row.at(2 * i + 1))};
            const std::size_t at = 2 * cols.size();
            r.rows = number(row.at(at));
            r.failing = number(row.at(at + 1));
            r.lastFailing = number(row.at(at + 2));
            r.later = number(row.at(at + 3));
        }
        return out;
    }

    // The column list need not keep a table's columns together: the outer loop takes each table at
    // its first mention, and the inner one gathers its columns from the whole list.
    void describeColumns(const std::map<std::string, TableReads>& reads, RepairPlan& plan)
    {
        details_.line(text::check::kColumns);
        std::vector<std::string> done;
        for (const auto& e : columns_.toCorrectList()) {
            const std::string& table = e->FTableName;
            if (std::find(done.begin(), done.end(), table) != done.end()) continue;
            done.push_back(table);
            const auto r = reads.find(table);
            // `readRows` leaves out tables it did not find, so a missing entry is the sign for
            // one.
            if (r == reads.end()) {
                details_.line("  " + text::tableMissing(table));
                continue;
            }
            details_.line(text::check::tableRows(table, r->second.rows, r->second.failing, r->second.lastFailing,
                                                 r->second.later));
            for (const auto& c : columns_.toCorrectList()) {
                if (c->FTableName != table) continue;
                const auto v = r->second.values.find(c.get());
                if (v == r->second.values.end()) {
                    details_.line(text::check::columnMissing(c->FFieldName));
                    continue;
                }
                // Entries are compared by address, which works because the inspection was given
                // the same column list that is walked here.
                const auto p = std::find_if(plan.columns.begin(), plan.columns.end(),
                                            [&](const ColumnPlan& x) { return x.entry == c.get(); });
                // The counts of NULs and euros are passed on only where the inspection could read
                // every value; otherwise 0 stands in their place.
                const bool known = p != plan.columns.end() && !p->someUnreadable;
                // A value that failed in this read is enough, even if the inspection has no plan
                // for the column.
                const bool needsWork = v->second.second > 0 || (p != plan.columns.end() && p->needsWork);
                details_.line(text::check::columnValues(c->FFieldName, v->second.first, v->second.second,
                                                        known ? p->nuls : 0, known ? p->euros : 0, needsWork));
            }
        }
        details_.line(text::check::kAgesFromBytes);
    }

    void describeFormats(fbdata::FbSnapshot& db, RepairPlan& plan)
    {
        details_.line(text::check::kFormats);
        std::map<std::string, int> formats;
        std::vector<std::string> tables;
        for (const auto& e : columns_.toCorrectList())
            if (std::find(tables.begin(), tables.end(), e->FTableName) == tables.end()) tables.push_back(e->FTableName);
        for (const auto& row : db.rows(sql::tableColumns(tables)))
            formats[trimmed(row[0])] = static_cast<int>(number(row[1]));
        for (const std::string& table : tables) {
            // Passed over without a word, as `describeColumns` has already reported the table as
            // missing.
            if (!formats.count(table)) continue;
            const std::vector<ColumnPlan*> work = plan.of(table);
            // Without any planned columns there is nothing to work out the need from, and -1
            // stands for that.
            details_.line(text::check::formatsOf(table, formats[table],
                                                 plan.columns.empty() ? -1 : formatsNeeded(work)));
        }
    }

    // Other attachments are listed for information only and add no refusal; the same holds for the
    // triggers and backups below.
    void describeAttachments(fbdata::FbSnapshot& db)
    {
        details_.line(text::check::kAttachments);
        const std::vector<OtherAttachment> others = otherAttachments(db);
        if (others.empty()) details_.line(text::check::kNone);
        for (const OtherAttachment& a : others) details_.line(text::check::attachment(a));
    }

    void describeTriggers(fbdata::FbSnapshot& db)
    {
        details_.line(text::check::kTriggers);
        const auto rows = db.rows(sql::databaseTriggers());
        if (rows.empty()) details_.line(text::check::kNone);
        for (const auto& row : rows)
            details_.line(text::check::databaseTrigger(fbdata::fromCp1252(trimmed(row[0])), number(row[1]),
                                                       number(row[2]) == 0));
    }

    void describeBackups(fbdata::FbSnapshot& db)
    {
        details_.line(text::check::kBackups);
        const auto rows = db.rows(sql::backupHistory());
        if (rows.empty()) details_.line(text::check::kNone);
        bool incremental = false;
        for (const auto& row : rows) {
            // One row with a level above 0 is enough for the closing remark, which appears once
            // however many there are.
            incremental = incremental || number(row[0]) > 0;
            details_.line(text::check::backup(number(row[0]), trimmed(row[1]), shownName(row[2].value_or(""), 200)));
        }
        if (incremental) details_.line(text::check::kIncremental);
    }

    ExitCode cannotStart(const std::string& why)
    {
        // Replaces the list, so that this reason stands alone under the verdict.
        refusals_ = {why};
        return ExitCode::CannotStart;
    }

    ExitCode refusedAtOnce(const std::string& why)
    {
        // Appends, so that a refusal noted earlier, such as the unseen folder, stays in front of
        // this one.
        refusals_.push_back(why);
        return ExitCode::Refused;
    }

    std::string outcome(ExitCode code)
    {
        // Works on a copy, so the verdict and refusals do not end up in the stored head.
        Report head = report_;
        switch (code) {
        case ExitCode::Repaired: head.line(finishing_ ? text::check::kWouldFinish : text::check::kWouldRepair); break;
        case ExitCode::NothingToDo: head.line(text::check::kNothingToDo); break;
        case ExitCode::Refused: head.line(text::check::kWouldRefuse); break;
        default: head.line(text::check::kCannotStart); break;
        }
        for (std::size_t i = 0; i < refusals_.size(); ++i) {
            // The first refusal follows the verdict directly; the heading for further ones comes
            // before the second, and not at all if there is only one.
            if (i == 1) head.line(text::check::kAlsoInTheWay);
            head.indented(refusals_[i]);
        }
        head.blank();
        std::string out = head.text();
        if (!details_.empty()) out += details_.text() + "\n";
        return out + text::check::kNothingChanged + "\n";
    }

    TdmBG& dm_;
    // Owns the column entries that the plans and the counts point to, so it has to outlive both.
    const TBGRepair columns_;
    std::string folder_;
    Report report_, details_;
    std::vector<std::string> refusals_;
    bool finishing_ = false;
};

}  // namespace

CheckResult checkDatabase(TdmBG& db)
{
    // The check leaves a protocol as a run does: the vendor reads what it found, on which server.
    const std::unique_ptr<Protocol> protocol = Protocol::open("pruefung");
    // Declared after the protocol and therefore destroyed before it: the current protocol does not
    // outlive its object.
    const ProtocolScope current(protocol.get());
    CheckResult result = Checker(db).run();
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Text after the last line break would be lost here; `outcome` ends its report with one, so
    // nothing is.
    for (std::size_t at; (at = result.report.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(result.report.substr(from, at - from));
    protocol->section("Bericht der Prüfung", lines);
    protocol->end({"Rückgabewert " + std::to_string(static_cast<int>(result.code))});
    // Added after the report was split into lines, so this line reaches the caller but not the
    // protocol.
    result.report += protocol->boxLine() + "\n";
    return result;
}
