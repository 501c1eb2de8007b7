#include "Recorder.h"

namespace fixture {

Recorder::Recorder() : previous_(platform::setWarningBox(this)) {}
Recorder::~Recorder() { platform::setWarningBox(previous_); }
void Recorder::show(const std::u16string& message) { messages << QString::fromStdU16String(message); }

DataModuleScope::DataModuleScope() : dm_(std::make_unique<TdmBG>())
{
    dmBG = dm_.get();
    dmBG->FDQuery1.OnExecute = [this](const QString& sql) {
        statements << sql;
        if (before) before(static_cast<int>(statements.size()), sql);
    };
}

DataModuleScope::~DataModuleScope()
{
    dmBG = nullptr;
}

}  // namespace fixture
