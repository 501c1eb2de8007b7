/*
 * Holds one process-wide pointer to the installed box and falls back to standard error while it is
 * null. Handing setWarningBox's result back to it later reinstates the earlier box.
 */
#include "WarningBox.h"

#include <cstdio>

#include "Texts.h"
#include "Utf.h"

namespace platform {
namespace {

class StderrWarningBox final : public WarningBox {
public:
    void show(const std::u16string& message) override
    {
        std::fprintf(stderr, text::kWarningLine, toUtf8(message).c_str());
    }
};

StderrWarningBox gStderrBox;
WarningBox* gBox = nullptr;

}  // namespace

WarningBox& warningBox() { return gBox ? *gBox : gStderrBox; }

WarningBox* setWarningBox(WarningBox* box)
{
    WarningBox* previous = gBox;
    gBox = box;
    return previous;
}

}  // namespace platform
