#pragma once
// The report of the check that changes nothing, in a window of its own: the text read-only in a
// field that scrolls, can be selected and copied; "Kopieren" puts all of it on the clipboard,
// "Schließen" and Esc close the window. Resizable, and laid out for the DPI of its monitor.
#include <string>

#include "Handles.h"

namespace winui {

// Shows `text` (UTF-16, LF or CR LF) and returns once the window is closed; false where it could
// not be made.
bool showReport(const std::wstring& text);

}  // namespace winui
