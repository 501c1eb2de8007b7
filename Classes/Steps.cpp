/*
 * Holds the fixed table of a run's steps and hands out its rows. stepRecord uses the enumerator's
 * value as the index into kSteps, so a lookup neither searches nor compares. That works only while
 * the rows stand exactly as the enumerators do, so two constexpr functions check the table and the
 * assertions below them stop the build when it is out of step. Progress texts, failure boxes and
 * the benchmark can thus read the same row without checking it at run time.
 */
#include "Steps.h"

#include <cstddef>
#include <iterator>

#include "Texts.h"

namespace {

// Shared by the rows whose time is not worth an item of its own: their times go to the one item
// "schema".
constexpr BenchShare kSchema = {"schema", BenchPhase::Rest};
// Fixes the phase and leaves only the item open, so that shutdown, backup and online are told
// apart within Safeguards.
constexpr BenchShare inSafeguards(const char* item) { return {item, BenchPhase::Safeguards}; }

// Every step of the run is a row, so that each box label and each progress text is written once.
constexpr StepRecord kSteps[] = {
    {Step::Connect, "Connect", ""},
    {Step::RecoverStoppedRun, "RecoverStoppedRun", "Eine unterbrochene Korrektur wird aufgeräumt …", "", kSchema},
    {Step::CheckDatabase, "CheckDatabase", ""},
    {Step::SetNote, "SetMarker", "Die Korrektur wird in der Datenbank vermerkt …", "", kSchema,
     {.changesNothingWhenFailing = true}},
    {Step::ShutDown, "ShutdownDatabase", "Die Datenbank wird für andere Arbeitsplätze gesperrt …",
     text::kCloseEverywhere, inSafeguards("shutdown"), {.changesNothingWhenFailing = true}},
    {Step::Backup, "BackupDatabase", "Die Datenbank wird gesichert: %s …", text::kBackupAdvice,
     inSafeguards("backup"), {.changesNothingWhenFailing = true}},
    {Step::Reconnect, "Connect", "", text::kStillLocked, {}, {.attachesInShutdown = true}},
    {Step::AddTempDomains, "AddTempDomains", "Die Umschlüsselung wird vorbereitet …", "", kSchema},
    {Step::SwitchForByteCheck, "ChangeColumnsToTempDomains", "Die Texte werden zur Prüfung bereitgestellt …", "",
     kSchema, {.formats = 1}},
    {Step::CheckBytes, "CheckBytes", "Die Texte werden geprüft …", "", {"byte-check", BenchPhase::Check}},
    {Step::RestoreDomains, "RestoreColumnDomains", "Die Prüfung wird abgeschlossen …", "", kSchema,
     {.formats = 1}},
    {Step::DropByteCheckDomains, "DeleteTempDomains", "Die Vorbereitung wird zurückgenommen …", "", kSchema},
    {Step::TriggersOff, "DeactivateTriggers", "Die Trigger von Belegando werden für die Korrektur angehalten …", "",
     kSchema},
    {Step::PrepareColumns, "ChageCharSet", "%s: Neue Spalten werden angelegt …", "", kSchema, {.formats = 1}},
    {Step::CopyNewRows, "CopyNewRows", "%s: Richtig gespeicherte Texte werden übernommen …", "",
     {"copy", BenchPhase::Copies}},
    {Step::SwitchToTempDomains, "ChangeColumnsToTempDomains",
     "%s: Alte Texte werden zum Umschlüsseln bereitgestellt …", "", kSchema, {.formats = 1}},
    // Only the relabelling's commit has a name of its own; the other copies' commits are theirs.
    {Step::CopyRelabelled, "TransferWithReplace", "%s: Alte Texte werden umgeschlüsselt …", "",
     {"relabel", BenchPhase::Relabelling}, {.commitsAs = Step::CommitRelabelled}},
    {Step::VerifyCopy, "VerifyCopy", ""},
    {Step::CommitRelabelled, "CommitTransferWithReplace", ""},
    {Step::CarryAttributes, "CopyColumnAttributes", "%s: Eigenschaften der Spalten werden übernommen …", "",
     kSchema},
    {Step::DropOriginals, "DeleteTempColumns", "%s: Alte Spalten werden entfernt …", "", kSchema, {.formats = 1}},
    {Step::RenameCopies, "ReCreateOriginalColumns", "%s: Neue Spalten erhalten die alten Namen …", "", kSchema},
    {Step::DropTempDomains, "DeleteTempDomains", "Aufräumen …", "", kSchema},
    {Step::Undo, "UndoChanges", "%s: Die Änderungen der Korrektur werden zurückgenommen …", "", kSchema},
    {Step::TriggersOn, "ActivateTriggers", "Die Trigger von Belegando werden wieder eingeschaltet …",
     text::kStillLocked, kSchema, {.attachesInShutdown = true}},
    {Step::BringOnline, "OnlineDatabase", "Die Datenbank wird wieder für alle Arbeitsplätze freigegeben …",
     text::kStillLocked, inSafeguards("online"), {.attachesInShutdown = true}},
    {Step::DropNote, "RemoveMarker", "Der Vermerk der Korrektur wird entfernt …", "", kSchema,
     {.attachesInShutdown = true}},
    {Step::Disconnect, "Disconnect", ""},
};

// Compares the index with the step each row names. Were the rows of Backup and Reconnect swapped,
// stepRecord(Step::Backup) would return the record of Reconnect, with its label and effects.
constexpr bool inOrder()
{
    for (std::size_t i = 0; i < std::size(kSteps); ++i)
        if (kSteps[i].step != static_cast<Step>(i)) return false;
    return true;
}

// The benchmark counts the time after a step's announcement to it: a step that announces itself
// must be given its phase, instead of being counted to some phase by guess.
constexpr bool timedWhereAnnounced()
{
    // Both sides are truth values and must agree: a text with phase Unknown fails, and so does a
    // phase without a text. Reconnect has an empty text and an empty BenchShare, whose default
    // phase is Unknown, so it passes.
    for (const StepRecord& r : kSteps)
        if ((*r.progress != '\0') != (r.bench.phase != BenchPhase::Unknown)) return false;
    return true;
}

// Needed besides inOrder, which looks only at the rows there are: without the last row,
// Disconnect, the rest would still be in order, and the lookup of that step would read past the
// end.
static_assert(std::size(kSteps) == static_cast<std::size_t>(Step::Count), "a step without its row, or a row too many");
static_assert(inOrder(), "the rows stand in the order of the steps");
static_assert(timedWhereAnnounced(), "a step with a progress text has a benchmark phase, one without has none");

}  // namespace

// Step::Count must not be passed: its value is the number of rows, one past the last index. The
// reference is to a constant of static lifetime and may be kept.
const StepRecord& stepRecord(Step step) { return kSteps[static_cast<std::size_t>(step)]; }
