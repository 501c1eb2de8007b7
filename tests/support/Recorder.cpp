/*
 * Captures message boxes and sent statements for a test, and takes back both global registrations
 * on destruction.
 */
#include "Recorder.h"

#include "Platform/Utf.h"

namespace fixture {

Recorder::Recorder() : previous_(platform::setWarningBox(this)) {}
Recorder::~Recorder() { platform::setWarningBox(previous_); }
void Recorder::show(const std::u16string& message) { messages.push_back(platform::toUtf8(message)); }

DataModuleScope::DataModuleScope() : dm_(std::make_unique<TdmBG>())
{
    dmBG = dm_.get();
    dmBG->FDQuery1.onExecute = [this](const std::string& sql) {
        statements.push_back(sql);
        // The text is recorded first, so a statement whose callback throws still stands in the
        // list.
        if (before) before(static_cast<int>(statements.size()), sql);
    };
}

DataModuleScope::~DataModuleScope() { dmBG = nullptr; }

}  // namespace fixture
