#pragma once
// Every warning of the repair goes through here: the window shows a modal box, tests record the text.
#include <string>

namespace platform {

class WarningBox {
public:
    virtual ~WarningBox() = default;
    // Shows `message` and returns once the user has dismissed it.
    virtual void show(const std::u16string& message) = 0;
};

// The box in use; until one is installed, warnings go to standard error.
WarningBox& warningBox();
// Installs `box` (not owned); nullptr restores the default. Returns the previous one.
WarningBox* setWarningBox(WarningBox* box);

}  // namespace platform
