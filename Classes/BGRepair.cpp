#include "BGRepair.h"

#include "../DataModule/Belegando.h"
#include "../Platform/Settings.h"
#include "../Platform/Utf.h"
#include "ByteCheck.h"
#include "Executor.h"
#include "Inspection.h"
#include "Statements.h"
#include "TableRepair.h"

// A run: look at everything in one read-only snapshot (Inspection) and refuse before any change
// when something is not as expected; check the bytes (ByteCheck); repair table by table
// (TableRepair); drop the temporary domains; disconnect. A database that needs nothing is not
// touched at all. The statements come from Statements, the boxes and progress from Executor.

namespace {

const char kServerPrefix[] = "localhost:";
const char kDatabaseFile[] = "BELEGDB.GDB";

}  // namespace

TBGRepair::TBGRepair() { InitToCorrectList(); }

TBGRepair::~TBGRepair() = default;

void TBGRepair::InitToCorrectList()
{
    const auto add = [this](const char* t, const char* f, const char* tf, const char* len, const char* d, const char* td) {
        FToCorrectList.push_back(std::make_unique<TToCorrect>(t, f, tf, len, d, td));
    };
    add("RECHNUNG", "NR_STRING", "NR_STRING_TMP", "80", "DOM_TEXT80", "DOM_TEXT80_TMP");
    add("RECHNUNG", "AKTZ", "AKTZ_TMP", "80", "DOM_AKTZ", "DOM_AKTZ_TMP");
    add("RECHNUNG", "RECHUNGS_ART", "RECHUNGS_ART_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("RECHNUNG", "EMPFAENGER", "EMPFAENGER_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("RECHNUNG", "ZAHLUNGSVORGANG_ZAHLUNGSSTAND", "ZAHLUNGSVORGANG_ZAHLUNGSS_TMP", "250", "DOM_TEXT250",
        "DOM_TEXT250_TMP");
    add("RECHNUNG", "BEMERKUNGEN", "BEMERKUNGEN_TMP", "1000", "DOM_BESCHREIBUNGSTEXT", "DOM_BESCHREIBUNGSTEXT_TMP");
    add("RECHNUNG", "BEARBEITER", "BEARBEITER_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("N_ZAHLUNGSTEXT", "BEZ", "BEZ_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("N_MITARBEITER", "BEZ", "BEZ_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("N_RECHNUNGSART", "BEZ", "BEZ_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("ZAHLUNG", "ART", "ART_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
}

std::vector<std::string> TBGRepair::PlainSequence()
{
    TBGRepair r;
    return sql::plainSequence(r.FToCorrectList);
}

bool TBGRepair::StartRepair()
{
    FNothingToDo = false;
    Executor run(OnProgress);
    RepairPlan plan;
    if (!GetDBLocation()) return false;
    if (!ConnectWithCharset(run, "win1252")) return false;
    if (!CheckDatabase(run, plan)) return false;
    if (!plan.anything()) {
        FNothingToDo = true;
        return Disconnect(run);
    }
    for (const std::string& table : plan.tables)
        if (!repairTable(run, plan, table)) return false;
    if (!dropTempDomains(run, plan)) return false;
    return Disconnect(run);
}

bool TBGRepair::GetDBLocation()
{
    std::string folder = platform::toUtf8(platform::readDatabaseFolder());
    if (folder.empty()) {
        warn("Es konnte kein Datenbankpfad ermittelt werden.");
        return false;
    }
    const char separator = static_cast<char>(platform::folderSeparator());
    if (folder.back() != separator) folder += separator;
    dmBG->fdConBG.SetParam("Database", kServerPrefix + folder + kDatabaseFile);
    return true;
}

bool TBGRepair::ConnectWithCharset(Executor& run, const std::string& Charset)
{
    return run.guarded(Step::Connect, {}, [&] {
        dmBG->fdConBG.SetParam("CharacterSet", Charset);
        dmBG->fdConBG.SetConnected(true);
    });
}

bool TBGRepair::CheckDatabase(Executor& run, RepairPlan& plan)
{
    Inspection found;
    if (!run.guarded(Step::CheckDatabase, {}, [&] {
            fbdata::TFbSnapshot db(dmBG->fdConBG);
            found = inspect(db, FToCorrectList);
        }))
        return false;
    if (!found.refusal.empty()) {
        warn(found.refusal);
        return false;
    }
    plan = std::move(found.plan);
    run.setTotal(plan.totalSteps);
    return checkBytes(run, plan);
}

bool TBGRepair::Disconnect(Executor& run)
{
    return run.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.SetConnected(false); });
}
