#pragma once
// What a test needs around a repair: the data module instance and a warning box that records.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataModule/Belegando.h"
#include "Platform/WarningBox.h"

namespace fixture {

class Recorder final : public platform::WarningBox {
public:
    Recorder();
    ~Recorder() override;
    void show(const std::u16string& message) override;
    std::vector<std::string> messages;  // UTF-8

private:
    platform::WarningBox* previous_;
};

// Creates the global data module for the duration of a test, like start-up does.
class DataModuleScope {
public:
    DataModuleScope();
    ~DataModuleScope();
    std::vector<std::string> statements;  // every statement text the program sent, in order
    // Runs before each statement goes to the server, with its 1-based number; may throw.
    std::function<void(int, const std::string&)> before;

private:
    std::unique_ptr<TdmBG> dm_;
};

}  // namespace fixture
