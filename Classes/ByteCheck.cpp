#include "ByteCheck.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "../DataModule/Belegando.h"
#include "../DataModule/Cp1252.h"
#include "Catalogue.h"
#include "Statements.h"
#include "Text.h"
#include "Texts.h"

namespace {

constexpr std::size_t kNamedRows = 10;

// Ends the first look at a byte to report: the row-by-row look names it.
struct BadByte {};

// What a byte tells the first look, one bit each: every byte of every value is looked up once.
enum : unsigned char { kWithoutMeaning = 1, kOfOldRows = 2, kByte88 = 4 };

constexpr std::array<unsigned char, 256> byteKinds()
{
    std::array<unsigned char, 256> kinds{};
    for (const char b : sql::kBytesWithoutMeaning) kinds[static_cast<unsigned char>(b)] |= kWithoutMeaning;
    for (const char b : sql::kBytesOfOldRows) kinds[static_cast<unsigned char>(b)] |= kOfOldRows;
    kinds[0x88] |= kByte88;
    return kinds;
}

// The first look at one row, as the row-by-row look would take it: the five bytes without a
// meaning, then what tells the rows' ages, the key's span and the rows with a value to copy.
void take(sql::FirstLook& seen, const fbdata::Row& row)
{
    static constexpr std::array<unsigned char, 256> kinds = byteKinds();
    unsigned char found = 0;
    for (std::size_t i = 3; i < row.size(); ++i)
        if (row[i])
            for (const char b : *row[i]) found |= kinds[static_cast<unsigned char>(b)];
    if (found & kWithoutMeaning) throw BadByte{};
    const long long rv = std::stoll(row[1].value());
    if ((found & kOfOldRows) && (!seen.lastOld || rv > *seen.lastOld)) seen.lastOld = rv;
    if (found & kByte88) {
        if (!seen.first88 || rv < *seen.first88) seen.first88 = rv;
        if (!seen.last88 || rv > *seen.last88) seen.last88 = rv;
    }
    if (std::any_of(row.begin() + 3, row.end(), [](const fbdata::Value& v) { return v.has_value(); })) {
        ++seen.pending;
        if (!seen.lastPending || rv > *seen.lastPending) seen.lastPending = rv;
        if (row[2]) {
            const long long kv = std::stoll(*row[2]);
            if (!seen.keyFirst || kv < *seen.keyFirst) seen.keyFirst = kv;
            if (!seen.keyLast || kv > *seen.keyLast) seen.keyLast = kv;
        }
    }
    ++seen.rows;
    const std::string key(row[0].value().rbegin(), row[0].value().rend());
    if (key > seen.highestKey) seen.highestKey = key;
}

// The first look at every row of `table`, up to a value that does not read or a byte to report.
// True when it saw every row.
bool firstLook(fbdata::FbSnapshot& db, const std::string& sql, sql::FirstLook& seen)
{
    try {
        db.each(sql, [&seen](fbdata::Row&& row) { take(seen, row); });
        return true;
    } catch (const BadByte&) {
        seen.badByte = true;
    } catch (const fbdata::FbError& e) {
        if (!e.has(isc_transliteration_failed) && !e.has(isc_arith_except)) throw;
    }
    return false;
}

// The refusals of the look, by the database they were made on, with the rows and the youngest
// record version of each table then.
struct Standing {
    std::map<std::string, std::pair<long long, long long>> rows;
    std::string text;
};
std::mutex gStandingMutex;
std::map<std::string, Standing> gStanding;

std::pair<long long, long long> rowsNow(fbdata::FbSnapshot& db, const std::string& table)
{
    const auto row = db.rows(sql::rowsAndYoungest(table)).at(0);
    return {row[0] ? std::stoll(*row[0]) : 0, row[1] ? std::stoll(*row[1]) : -1};
}

// Shows the refusal and keeps it for the next press; a table read that fails keeps nothing.
void refuse(const std::vector<ColumnPlan*>& cols, const std::string& text)
{
    Standing s{{}, text};
    try {
        fbdata::FbSnapshot db(dmBG->fdConBG);
        for (const ColumnPlan* c : cols)
            if (!s.rows.count(c->entry->FTableName)) s.rows[c->entry->FTableName] = rowsNow(db, c->entry->FTableName);
        std::lock_guard lock(gStandingMutex);
        gStanding[dmBG->fdConBG.Param("Database")] = s;
    } catch (const std::exception&) {
    }
    // A later press gives the same refusal without the look, and then nothing changes.
    warn(text::afterByteCheck(text));
}

}  // namespace

std::string standingRefusal(fbdata::FbSnapshot& db)
{
    const std::string database = dmBG->fdConBG.Param("Database");
    Standing s;
    {
        std::lock_guard lock(gStandingMutex);
        const auto it = gStanding.find(database);
        if (it == gStanding.end()) return {};
        s = it->second;
    }
    for (const auto& [table, rows] : s.rows)
        if (rowsNow(db, table) != rows) {
            std::lock_guard lock(gStandingMutex);
            gStanding.erase(database);
            return {};
        }
    return s.text;
}

bool checkBytes(StepRunner& run, RepairPlan& plan)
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
    if (!run.tryTransaction(Step::AddTempDomains, {}, create)) return false;
    if (!run.tryTransaction(Step::SwitchForByteCheck, {}, there, names)) return false;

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
    // What the check saw of a table's rows as a whole: their ages, the key's span, the rows with
    // a value to copy.
    const auto summary = [&](const std::string& table, const sql::FirstLook& seen, std::optional<long long> firstNew) {
        if (seen.keyFirst && seen.keyLast) plan.keySpans[table] = {*seen.keyFirst, *seen.keyLast};
        plan.pendingRows[table] = seen.pending;
        RowAges& ages = plan.ages[table];
        ages.lastOld = seen.lastOld;
        ages.firstNew = firstNew;
        if (seen.first88 && seen.last88) ages.first88 = seen.first88, ages.last88 = seen.last88;
        if (ages.lastOld && ages.firstNew && *ages.lastOld >= *ages.firstNew) mixedUp.push_back(table);
    };
    {
        const bool looked = run.tryAction(Step::CheckBytes, {}, [&] {
            fbdata::FbSnapshot db(dmBG->fdConBG);
            for (const std::string& table : plan.tables) {
                const std::vector<ColumnPlan*> here = columnsOf(table);
                if (here.empty()) continue;
                const std::string wholeKey = wholeKeyOf(table);
                // Columns a stopped run left on the temporary domains stay there: their rows
                // cannot be read through the own domains after the check.
                const bool readLater =
                    std::none_of(here.begin(), here.end(), [](const ColumnPlan* c) { return c->onTempDomain(); });
                if (readLater) later.push_back(table);
                // Most tables read whole under WIN1251: then the first look is all there is.
                sql::FirstLook seen;
                if (firstLook(db, sql::firstLook(table, here, wholeKey), seen)) {
                    summary(table, seen, std::nullopt);
                    continue;
                }
                for (const auto& row :
                     db.rows(sql::byteCheck(table, here, plan.primaryKeys[table], wholeKey, readLater, seen))) {
                    if (!row[0]) {
                        const auto number = [&row](std::size_t i) {
                            return row[i] ? std::optional(std::stoll(*row[i])) : std::nullopt;
                        };
                        sql::FirstLook all;
                        all.lastOld = number(3), all.first88 = number(5), all.last88 = number(6);
                        all.keyFirst = number(7), all.keyLast = number(8), all.pending = number(9).value_or(0);
                        summary(table, all, number(4));
                        continue;
                    }
                    if (offending.size() >= kNamedRows) continue;
                    const std::string where = row[2] ? fbdata::fromCp1252(*row[2]) : text::recordKey(hex(*row[1]));
                    offending.push_back(text::valueAt(table + "." + catalogue::name(row[0]), where));
                }
            }
        }, names);
        // Back on their own domains, whichever way the look ended. A run stopped during the look (an
        // exception the steps do not catch) leaves them on the temporary domains to the next run.
        const bool restored = run.tryTransaction(Step::RestoreDomains, {}, back, names);
        if (!looked || !restored) return false;
    }

    // The rows from the first new row's transaction on, through the own domains again. One that
    // does not read there was written before the switch after all; one with a NUL may be such a
    // row with 0x98: either way old and new rows cannot be told apart.
    if (offending.empty() && mixedUp.empty()) {
        const bool looked = run.tryUnlisted(Step::CheckBytes, names, [&] {
            fbdata::FbSnapshot db(dmBG->fdConBG);
            for (const std::string& table : later) {
                const RowAges& ages = plan.ages[table];
                if (!ages.firstNew) continue;
                try {
                    const auto row =
                        db.rows(sql::laterRows(table, columnsOf(table), wholeKeyOf(table), *ages.firstNew)).at(0);
                    if (row[3] && *row[3] != "0") {
                        mixedUp.push_back(table);
                        continue;
                    }
                    if (row[0]) plan.pendingRows[table] += std::stoll(*row[0]);
                    if (row[1] && row[2]) plan.newKeySpans[table] = {std::stoll(*row[1]), std::stoll(*row[2])};
                } catch (const fbdata::FbError& e) {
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
    if (!run.tryTransaction(Step::DropByteCheckDomains, {}, drop)) return false;
    if (!offending.empty())
        refuse(cols, text::undefinedBytes(offending));
    else
        // Old and new rows are told apart by when they were written; here some old row is younger
        // than some new one, so no value could be relabelled with certainty.
        refuse(cols, text::agesMixedUp(mixedUp));
    return false;
}
