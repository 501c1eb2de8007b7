#include "ByteCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "../DataModule/Cp1252.h"
#include "Catalogue.h"
#include "Protocol.h"
#include "Statements.h"
#include "Strings.h"
#include "Texts.h"

namespace {

constexpr std::size_t kNamedRows = 10;

// Each time the first look is taken up again, the server walks the table from its start to where
// the look ended: where rows that do not read lie everywhere, the look row by row does the rest.
constexpr int kMostResumes = 16;

// Ends the first look at a byte to report: the row-by-row look names it.
struct BadByte {};

// What a byte tells the first look, one bit each: every byte of every value is looked up once.
enum : unsigned char { kWithoutMeaning = 1, kOfOldRows = 2, kByte88 = 4, kUtf8Lead = 8 };

constexpr std::array<unsigned char, 256> byteKinds()
{
    std::array<unsigned char, 256> kinds{};
    for (const char b : sql::kBytesWithoutMeaning) kinds[static_cast<unsigned char>(b)] |= kWithoutMeaning;
    for (const char b : sql::kBytesOfOldRows) kinds[static_cast<unsigned char>(b)] |= kOfOldRows;
    kinds[0x88] |= kByte88;
    for (int b = 0xC2; b <= 0xF4; ++b) kinds[b] |= kUtf8Lead;
    return kinds;
}

constexpr bool allAboveAscii(std::string_view bytes)
{
    for (const char b : bytes)
        if (static_cast<unsigned char>(b) < 0x80) return false;
    return true;
}
static_assert(allAboveAscii(sql::kBytesWithoutMeaning) && allAboveAscii(sql::kBytesOfOldRows),
              "the look passes over ASCII eight bytes at a time");

// What the bytes of one value tell. Every byte looked for lies above ASCII, and German text is
// mostly ASCII: eight bytes at a time are passed over where none of them is.
unsigned char kindsIn(std::string_view value)
{
    static constexpr std::array<unsigned char, 256> kinds = byteKinds();
    // A lead byte counts only before a continuation byte: no UTF-8 sequence is shorter, and "ä"
    // or "ß" before a letter, as in nearly every German name, is none.
    const auto one = [&value](std::size_t j) {
        const unsigned char kind = kinds[static_cast<unsigned char>(value[j])];
        if (!(kind & kUtf8Lead) || (j + 1 < value.size() && (static_cast<unsigned char>(value[j + 1]) & 0xC0) == 0x80))
            return kind;
        return static_cast<unsigned char>(kind & ~kUtf8Lead);
    };
    unsigned char found = 0;
    std::size_t i = 0;
    for (; i + 8 <= value.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, value.data() + i, sizeof word);
        if (!(word & 0x8080808080808080ULL)) continue;
        for (std::size_t j = i; j < i + 8; ++j) found |= one(j);
    }
    for (; i < value.size(); ++i) found |= one(i);
    return found;
}

std::optional<long long> number(const fbdata::Value& v)
{
    return v ? std::optional(std::stoll(*v)) : std::nullopt;
}

// The rows with a value still to copy, by the transaction that wrote them: which of them are old
// is known only once the oldest row written since the switch is, at the end of the look. The
// oldest transactions are kept together, so that a table whose rows each have a transaction of
// their own costs no more than a few hundred tallies.
class PendingRows {
public:
    void add(long long rv, std::optional<long long> key)
    {
        if (!recent_.empty() && recent_.back().rv == rv) return recent_.back().add(key);
        if (older_.rows > 0 && rv <= older_.rv) return older_.add(key);
        auto it = recent_.end();
        if (!recent_.empty() && rv < recent_.back().rv)
            it = std::lower_bound(recent_.begin(), recent_.end(), rv,
                                  [](const Tally& t, long long v) { return t.rv < v; });
        if (it == recent_.end() || it->rv != rv) {
            Tally t;
            t.rv = rv;
            it = recent_.insert(it, t);
        }
        it->add(key);
        if (recent_.size() < 2 * kKept) return;
        for (auto t = recent_.begin(); t != recent_.begin() + kKept; ++t) older_.take(*t);
        recent_.erase(recent_.begin(), recent_.begin() + kKept);
    }

    // Those written before transaction `firstNew` (all of them without it) into `seen`; false
    // where the transactions kept together reach it: then only the table can tell.
    bool before(std::optional<long long> firstNew, sql::FirstLook& seen) const
    {
        if (firstNew && older_.rows > 0 && older_.rv >= *firstNew) return false;
        Tally all;
        if (older_.rows > 0) all.take(older_);
        for (const Tally& t : recent_)
            if (!firstNew || t.rv < *firstNew) all.take(t);
        seen.pending = all.rows;
        seen.lastPending = all.rows > 0 ? std::optional(all.rv) : std::nullopt;
        seen.keyFirst = all.keyFirst, seen.keyLast = all.keyLast;
        return true;
    }

private:
    struct Tally {
        long long rv = 0;  // the transaction; of tallies taken together, the youngest
        long long rows = 0;
        std::optional<long long> keyFirst, keyLast;
        void add(std::optional<long long> key)
        {
            ++rows;
            if (!key) return;
            if (!keyFirst || *key < *keyFirst) keyFirst = key;
            if (!keyLast || *key > *keyLast) keyLast = key;
        }
        void take(const Tally& t)
        {
            rv = rows > 0 ? std::max(rv, t.rv) : t.rv;
            rows += t.rows;
            if (t.keyFirst && (!keyFirst || *t.keyFirst < *keyFirst)) keyFirst = t.keyFirst;
            if (t.keyLast && (!keyLast || *t.keyLast > *keyLast)) keyLast = t.keyLast;
        }
    };
    static constexpr std::size_t kKept = 256;
    std::vector<Tally> recent_;  // by transaction, the oldest first
    Tally older_;                // every row up to its transaction
};

// What the first look saw of a table, over every time it was taken up.
struct ClientLook {
    sql::FirstLook seen;  // its pending rows are counted in `pending` until the end
    PendingRows pending;
    std::optional<long long> firstNew;  // the oldest row found not to read
    std::string lastKey;                // the db_key of the last row seen, as the server gives it
    // A row came out of the order of the table's scan (a fetch that repeated one): then what the
    // look saw is not relied on, and the row-by-row look takes every row.
    bool outOfOrder = false;
    // Where the run keeps a protocol: the old values that look like UTF-8 go to its list.
    Protocol* protocol = nullptr;
    const std::string* table = nullptr;
    const std::vector<ColumnPlan*>* columns = nullptr;
    const std::string* wholeKey = nullptr;
};

// The old values of a row the first look read that look like UTF-8, for the list of values to
// look at. Every value that reads there under WIN1251 with a byte C2–F4 was written before the
// switch: a value written since with such a byte does not read there.
void listUtf8(const ClientLook& look, const fbdata::RowView& row)
{
    std::string key;
    for (std::size_t i = 3; i < row.size(); ++i) {
        if (row.isNull(i)) continue;
        const std::optional<Finding> why = utf8Look(row.bytes(i));
        if (!why) continue;
        if (key.empty())
            key = row.isNull(2) || look.wholeKey->empty() ? text::recordKey(hex(row.bytes(0)))
                                                          : *look.wholeKey + " = " + std::to_string(row.integer(2));
        look.protocol->finding(*why, *look.table, (*look.columns)[i - 3]->entry->FFieldName, key, row.bytes(i));
    }
}

// True where db_key `a` comes before `b` in a table's scan: their bytes compared from the last.
bool before(std::string_view a, std::string_view b)
{
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return false;
}

// The first look at one row, as the row-by-row look would take it: the five bytes without a
// meaning, then what tells the rows' ages, the key's span and the rows with a value to copy.
// The row is read where the client library left it: a look at every row copies none.
void take(ClientLook& look, const fbdata::RowView& row)
{
    unsigned char found = 0;
    bool anyValue = false;
    for (std::size_t i = 3; i < row.size(); ++i) {
        if (row.isNull(i)) continue;
        anyValue = true;
        found |= kindsIn(row.bytes(i));
    }
    if (found & kWithoutMeaning) throw BadByte{};
    if ((found & kUtf8Lead) && look.protocol) listUtf8(look, row);
    const std::string_view key = row.bytes(0);
    if (key.size() != 8 || (!look.lastKey.empty() && !before(look.lastKey, key))) look.outOfOrder = true;
    look.lastKey.assign(key.data(), key.size());
    sql::FirstLook& seen = look.seen;
    const long long rv = row.integer(1);
    if ((found & kOfOldRows) && (!seen.lastOld || rv > *seen.lastOld)) seen.lastOld = rv;
    if (found & kByte88) {
        if (!seen.first88 || rv < *seen.first88) seen.first88 = rv;
        if (!seen.last88 || rv > *seen.last88) seen.last88 = rv;
    }
    if (anyValue) look.pending.add(rv, row.isNull(2) ? std::nullopt : std::optional(row.integer(2)));
    ++seen.rows;
}

enum class Ended { Complete, Unreadable, BadByte };

// The first look at the rows `sql` reads, up to a value that does not read or a byte to report.
Ended firstLook(fbdata::FbSnapshot& db, const std::string& sql, ClientLook& look)
{
    try {
        db.scan(sql, [&look](const fbdata::RowView& row) { take(look, row); });
        return Ended::Complete;
    } catch (const BadByte&) {
        return Ended::BadByte;
    } catch (const fbdata::FbError& e) {
        if (!e.has(isc_transliteration_failed) && !e.has(isc_arith_except)) throw;
    }
    return Ended::Unreadable;
}

// The first look at every row of `table`. Where `later` (the rows written since the switch are
// read after the check), a row that does not read ends it only for a moment: it and every row
// from its transaction on were written since the switch, and the look goes on after the last row
// it saw, without those rows. What it saw goes to `all`, true where it saw every row; otherwise
// `handOver` is what the row-by-row look may take over from.
bool lookAtTable(fbdata::FbSnapshot& db, const std::string& table, const std::vector<ColumnPlan*>& columns,
                 const std::string& wholeKey, bool later, sql::FirstLook& all, std::optional<long long>& firstNew,
                 sql::FirstLook& handOver)
{
    ClientLook look;
    look.protocol = currentProtocol();
    look.table = &table, look.columns = &columns, look.wholeKey = &wholeKey;
    Ended ended = Ended::Unreadable;
    for (int resumes = 0;; ++resumes) {
        ended = firstLook(db, sql::firstLook(table, columns, wholeKey, look.firstNew, look.lastKey), look);
        if (ended != Ended::Unreadable || look.outOfOrder || !later || resumes == kMostResumes) break;
        const auto next = db.rows(sql::rowThatDoesNotRead(table, columns, look.lastKey));
        if (next.empty() || !next[0][1]) break;
        const long long rv = std::stoll(*next[0][1]);
        if (look.firstNew && rv >= *look.firstNew) break;
        look.firstNew = rv;
    }
    if (ended == Ended::Complete && !look.outOfOrder) {
        all = look.seen;
        firstNew = look.firstNew;
        if (!look.pending.before(firstNew, all)) {
            const auto row = db.rows(sql::pendingBefore(table, columns, wholeKey, *firstNew)).at(0);
            all.pending = number(row[0]).value_or(0);
            all.keyFirst = number(row[1]), all.keyLast = number(row[2]);
        }
        return true;
    }
    // Only a look that ended at its first row that does not read is exactly what the row-by-row
    // look would have seen up to there, and that look checks it.
    handOver = {};
    if (ended == Ended::Unreadable && !look.firstNew) {
        handOver = look.seen;
        look.pending.before(std::nullopt, handOver);
        handOver.highestKey.assign(look.lastKey.rbegin(), look.lastKey.rend());
    }
    handOver.badByte = ended == Ended::BadByte;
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
void refuse(StepRunner& run, const std::vector<ColumnPlan*>& cols, const std::string& text,
            const std::vector<std::string>& kept)
{
    Standing s{{}, text};
    try {
        fbdata::FbSnapshot db(run.database());
        for (const ColumnPlan* c : cols)
            if (!s.rows.count(c->entry->FTableName)) s.rows[c->entry->FTableName] = rowsNow(db, c->entry->FTableName);
        std::lock_guard lock(gStandingMutex);
        gStanding[run.database().Param("Database")] = s;
    } catch (const std::exception&) {
    }
    // A later press gives the same refusal without the look, and then nothing changes.
    // A column's own collation does not come back with its domain; only the note keeps it.
    std::vector<std::string> uncollated;
    for (const ColumnPlan* c : cols)
        if (!c->collation.empty())
            uncollated.push_back(c->entry->FTableName + "." + c->entry->FFieldName + " (" + c->collation + ")");
    warn(text::afterByteCheck(text, uncollated, uncollated.empty() ? std::vector<std::string>{} : kept));
}

// Every value of `table` with a byte without a meaning, for the list of values to look at: the box
// names ten.
void listBadBytes(fbdata::FbSnapshot& db, const std::string& table, const std::vector<ColumnPlan*>& columns,
                  const std::vector<std::string>& keyColumns)
{
    for (const auto& row : db.rows(sql::rowsWithBadBytes(table, columns, keyColumns))) {
        if (!row[0] || !row[3]) continue;
        const std::string where = row[2] ? fbdata::fromCp1252(*row[2]) : text::recordKey(hex(row[1].value_or("")));
        currentProtocol()->finding(Finding::ByteWithoutMeaning, table, catalogue::name(row[0]), where, *row[3]);
    }
}

}  // namespace

std::string standingRefusal(const std::string& database, fbdata::FbSnapshot& db)
{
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

bool checkBytes(StepRunner& run, RepairPlan& plan, const std::vector<std::string>& kept)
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
    if (!run.trySchemaTransaction(Step::AddTempDomains, {}, create)) return false;
    if (!run.trySchemaTransaction(Step::SwitchForByteCheck, {}, there, names)) return false;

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
            fbdata::FbSnapshot db(run.database());
            for (const std::string& table : plan.tables) {
                const std::vector<ColumnPlan*> here = columnsOf(table);
                if (here.empty()) continue;
                const std::string wholeKey = wholeKeyOf(table);
                // Columns a stopped run left on the temporary domains stay there: their rows
                // cannot be read through the own domains after the check.
                const bool readLater =
                    std::none_of(here.begin(), here.end(), [](const ColumnPlan* c) { return c->onTempDomain(); });
                if (readLater) later.push_back(table);
                // Most tables read whole under WIN1251, and most others up to the rows written since the
                // switch: then the first look is all there is.
                sql::FirstLook seen, all;
                std::optional<long long> firstNew;
                if (lookAtTable(db, table, here, wholeKey, readLater, all, firstNew, seen)) {
                    summary(table, all, firstNew);
                    continue;
                }
                bool badHere = false;
                for (const auto& row :
                     db.rows(sql::byteCheck(table, here, plan.primaryKeys[table], wholeKey, readLater, seen))) {
                    if (!row[0]) {
                        all.lastOld = number(row[3]), all.first88 = number(row[5]), all.last88 = number(row[6]);
                        all.keyFirst = number(row[7]), all.keyLast = number(row[8]);
                        all.pending = number(row[9]).value_or(0);
                        summary(table, all, number(row[4]));
                        continue;
                    }
                    badHere = true;
                    if (offending.size() >= kNamedRows) continue;
                    const std::string where = row[2] ? fbdata::fromCp1252(*row[2]) : text::recordKey(hex(*row[1]));
                    offending.push_back(text::valueAt(table + "." + catalogue::name(row[0]), where));
                }
                if (badHere && currentProtocol()) listBadBytes(db, table, here, plan.primaryKeys[table]);
            }
        }, names);
        // Back on their own domains, whichever way the look ended. A run stopped during the look (an
        // exception the steps do not catch) leaves them on the temporary domains to the next run.
        const bool restored = run.trySchemaTransaction(Step::RestoreDomains, {}, back, names);
        if (!looked || !restored) return false;
    }

    // The rows from the first new row's transaction on, through the own domains again. One that
    // does not read there was written before the switch after all; one with a NUL may be such a
    // row with 0x98: either way old and new rows cannot be told apart.
    if (offending.empty() && mixedUp.empty()) {
        const bool looked = run.tryReading(Step::CheckBytes, names, [&](fbdata::FbSnapshot& db) {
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
    if (!run.trySchemaTransaction(Step::DropByteCheckDomains, {}, drop)) return false;
    if (!offending.empty())
        refuse(run, cols, text::undefinedBytes(offending), kept);
    else
        // Old and new rows are told apart by when they were written; here some old row is younger
        // than some new one, so no value could be relabelled with certainty.
        refuse(run, cols, text::agesMixedUp(mixedUp), kept);
    return false;
}
