#include "Executor.h"

#include <algorithm>

#include "../DataModule/Belegando.h"
#include "../Platform/Utf.h"
#include "../Platform/WarningBox.h"

namespace {

struct StepText {
    Step step;
    const char* label;     // names the step in its box
    const char* progress;  // shown before each of its statements; "%s" stands for the table
};

constexpr StepText kSteps[] = {
    {Step::Connect, "Connect", ""},
    {Step::CheckDatabase, "CheckDatabase", ""},
    {Step::AddTempDomains, "AddTempDomains", "Hilfsdomänen werden angelegt …"},
    {Step::SwitchForByteCheck, "ChangeColumnsToTempDomains", "Spalten werden zur Prüfung auf WIN1251 umgestellt …"},
    {Step::CheckBytes, "CheckBytes", ""},
    {Step::RestoreDomains, "RestoreColumnDomains", "Spalten werden zurückgestellt …"},
    {Step::DropByteCheckDomains, "DeleteTempDomains", "Hilfsdomänen werden gelöscht …"},
    {Step::PrepareColumns, "ChageCharSet", "%s: Hilfsspalten werden angelegt …"},
    {Step::CopyReadable, "CopyReadableValues", "%s: lesbare Werte werden kopiert …"},
    {Step::SwitchToTempDomains, "ChangeColumnsToTempDomains", "%s: Spalten werden auf WIN1251 umgestellt …"},
    {Step::CopyRelabelled, "TransferWithReplace", "%s: umcodierte Werte werden kopiert …"},
    {Step::DropOriginals, "DeleteTempColumns", "%s: alte Spalten werden gelöscht …"},
    {Step::RenameCopies, "ReCreateOriginalColumns", "%s: Spalten werden umbenannt …"},
    {Step::DropTempDomains, "DeleteTempDomains", "Hilfsdomänen werden gelöscht …"},
    {Step::Disconnect, "Disconnect", ""},
};

const StepText& textOf(Step step)
{
    return *std::find_if(std::begin(kSteps), std::end(kSteps), [step](const StepText& t) { return t.step == step; });
}

bool isLockConflict(const std::exception& e)
{
    const auto* fb = dynamic_cast<const fbdata::EFbError*>(&e);
    return fb && (fb->has(isc_lock_conflict) || fb->has(isc_update_conflict) || fb->has(isc_deadlock) ||
                  fb->has(isc_concurrent_transaction) || fb->has(isc_lock_timeout));
}

}  // namespace

void warn(const std::string& message) { platform::warningBox().show(platform::fromUtf8(message)); }

void Executor::warnException(Step step, const std::string& columns, const std::exception& e)
{
    std::string text = "Ausnahmefehler in " + std::string(textOf(step).label);
    if (!columns.empty()) text += " (" + columns + ")";
    text += ": " + std::string(e.what());
    if (isLockConflict(e)) text += std::string("\n\n") + kCloseEverywhere;
    warn(text);
}

void Executor::announce(Step step, const std::string& table)
{
    std::string what = textOf(step).progress;
    if (const auto at = what.find("%s"); at != std::string::npos) what.replace(at, 2, table);
    ++step_;
    if (progress_) progress_(step_, std::max(step_, total_), what);
}

bool Executor::together(Step step, const std::string& table, const std::vector<std::string>& statements,
                        const std::string& columns)
{
    if (statements.empty()) return true;
    return guarded(step, columns, [&] {
        dmBG->FDQuery1.ExecTogether(statements, [&](const std::string&) { announce(step, table); });
    });
}

bool Executor::query(Step step, const std::string& table, const std::string& statement, const std::string& columns,
                     const std::function<void(const std::vector<fbdata::Row>&)>& use)
{
    return guarded(step, columns, [&] {
        announce(step, table);
        use(dmBG->FDQuery1.Open(statement));
    });
}

bool Executor::update(Step step, const std::string& table, const std::string& statement, const std::string& columns,
                      const std::function<void(long long)>& use)
{
    return guarded(step, columns, [&] {
        announce(step, table);
        use(dmBG->FDQuery1.ExecSQL(statement));
    });
}

bool Executor::guarded(Step step, const std::string& columns, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        warnException(step, columns, e);
        return false;
    }
}
