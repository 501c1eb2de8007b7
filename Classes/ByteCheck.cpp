#include "ByteCheck.h"

#include <algorithm>

#include "../DataModule/Belegando.h"
#include "../DataModule/Cp1252.h"
#include "Statements.h"
#include "Text.h"

namespace {

constexpr std::size_t kNamedRows = 10;

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

std::string trimmed(const fbdata::Value& v)
{
    if (!v) return {};
    const auto e = v->find_last_not_of(' ');
    return fbdata::fromCp1252(e == std::string::npos ? std::string() : v->substr(0, e + 1));
}

// Puts the switched columns back on their own domain when the check is left, whichever way.
class SwitchedBack {
public:
    SwitchedBack(Executor& run, std::vector<std::string> back, std::string columns)
        : run_(run), back_(std::move(back)), columns_(std::move(columns)) {}
    ~SwitchedBack() { now(); }
    SwitchedBack(const SwitchedBack&) = delete;
    SwitchedBack& operator=(const SwitchedBack&) = delete;
    bool now()
    {
        if (done_) return ok_;
        done_ = true;
        ok_ = run_.together(Step::RestoreDomains, {}, back_, columns_);
        return ok_;
    }

private:
    Executor& run_;
    std::vector<std::string> back_;
    std::string columns_;
    bool done_ = false;
    bool ok_ = false;
};

}  // namespace

bool checkBytes(Executor& run, RepairPlan& plan)
{
    std::vector<ColumnPlan*> cols;
    for (ColumnPlan& c : plan.columns)
        if (c.needsWork && c.needsCopy()) cols.push_back(&c);
    if (cols.empty()) return true;
    const std::string names = labels(cols);

    std::vector<std::string> create, made, there, back;
    for (const TempDomain* d : missingTempDomains(plan, cols)) {
        create.push_back(sql::createDomain(*d));
        made.push_back(d->name);
    }
    for (const ColumnPlan* c : cols) {
        if (c->onTempDomain()) continue;
        there.push_back(sql::changeType(c->entry->FTableName, c->entry->FFieldName, c->entry->FTempDomainName));
        back.push_back(sql::changeType(c->entry->FTableName, c->entry->FFieldName, c->domain));
    }
    if (!run.together(Step::AddTempDomains, {}, create)) return false;
    if (!run.together(Step::SwitchForByteCheck, {}, there, names)) return false;

    const auto columnsOf = [&](const std::string& table) {
        std::vector<ColumnPlan*> here;
        for (ColumnPlan* c : cols)
            if (c->entry->FTableName == table) here.push_back(c);
        return here;
    };
    const auto wholeKeyOf = [&](const std::string& table) {
        const auto key = plan.wholeNumberKeys.find(table);
        return key == plan.wholeNumberKeys.end() ? std::string() : key->second;
    };

    std::vector<std::string> offending, mixedUp, later;
    {
        SwitchedBack switchedBack(run, back, names);
        const bool looked = run.action(Step::CheckBytes, {}, [&] {
            fbdata::TFbSnapshot db(dmBG->fdConBG);
            for (const std::string& table : plan.tables) {
                const std::vector<ColumnPlan*> here = columnsOf(table);
                if (here.empty()) continue;
                const std::string wholeKey = wholeKeyOf(table);
                // Columns a stopped run left on the temporary domains stay there: their rows
                // cannot be read through the own domains after the check.
                const bool readLater = std::none_of(here.begin(), here.end(), [](const ColumnPlan* c) { return c->onTempDomain(); });
                if (readLater) later.push_back(table);
                for (const auto& row : db.Rows(sql::byteCheck(table, here, plan.primaryKeys[table], wholeKey, readLater))) {
                    if (!row[0]) {
                        if (row[7] && row[8]) plan.keySpans[table] = {std::stoll(*row[7]), std::stoll(*row[8])};
                        if (row[9]) plan.pendingRows[table] = std::stoll(*row[9]);
                        RowAges& ages = plan.ages[table];
                        if (row[3]) ages.lastOld = std::stoll(*row[3]);
                        if (row[4]) ages.firstNew = std::stoll(*row[4]);
                        if (row[5] && row[6]) ages.first88 = std::stoll(*row[5]), ages.last88 = std::stoll(*row[6]);
                        if (ages.lastOld && ages.firstNew && *ages.lastOld >= *ages.firstNew) mixedUp.push_back(table);
                        continue;
                    }
                    if (offending.size() >= kNamedRows) continue;
                    const std::string where = row[2] ? fbdata::fromCp1252(*row[2]) : "Datensatz " + hex(*row[1]);
                    offending.push_back(table + "." + trimmed(row[0]) + " bei " + where);
                }
            }
        }, names);
        if (!looked) return false;
        if (!switchedBack.now()) return false;
    }

    // The rows from the first new row's transaction on, through the own domains again. One that
    // does not read there was written before the switch after all; one with a NUL may be such a
    // row with 0x98: either way old and new rows cannot be told apart.
    if (offending.empty() && mixedUp.empty()) {
        const bool looked = run.guarded(Step::CheckBytes, names, [&] {
            fbdata::TFbSnapshot db(dmBG->fdConBG);
            for (const std::string& table : later) {
                const RowAges& ages = plan.ages[table];
                if (!ages.firstNew) continue;
                try {
                    const auto row = db.Rows(sql::laterRows(table, columnsOf(table), wholeKeyOf(table), *ages.firstNew)).at(0);
                    if (row[3] && *row[3] != "0") {
                        mixedUp.push_back(table);
                        continue;
                    }
                    if (row[0]) plan.pendingRows[table] += std::stoll(*row[0]);
                    if (row[1] && row[2]) plan.newKeySpans[table] = {std::stoll(*row[1]), std::stoll(*row[2])};
                } catch (const fbdata::EFbError& e) {
                    if (!e.has(isc_transliteration_failed)) throw;
                    mixedUp.push_back(table);
                }
            }
        });
        if (!looked) return false;
    }

    if (offending.empty() && mixedUp.empty()) {
        // The run goes on and needs them for the relabelling.
        plan.tempDomains.insert(made.begin(), made.end());
        return true;
    }
    std::vector<std::string> drop;
    for (const std::string& d : made) drop.push_back(sql::dropDomain(d));
    if (!run.together(Step::DropByteCheckDomains, {}, drop)) return false;
    if (!offending.empty())
        warn("Diese Einträge enthalten Bytes, die in Windows-1252 kein Zeichen bedeuten (0x81, 0x8D, 0x8F, 0x90 oder 0x9D); "
             "sie würden nach der Korrektur abgeschnitten:\n" + join(offending, "\n") +
             "\n\nBitte lassen Sie diese Einträge bereinigen und starten Sie die Korrektur erneut. " + kUnchanged);
    else
        // Old and new rows are told apart by when they were written; here some old row is younger
        // than some new one, so no value could be relabelled with certainty.
        warn("In diesen Tabellen lassen sich alte und neu geschriebene Zeilen nicht sicher voneinander trennen: " +
             join(mixedUp, ", ") + ".\n\n" + kAskTheMaker + " " + kUnchanged);
    return false;
}
