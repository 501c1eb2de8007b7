#pragma once
// The program's message boxes: the repair's warnings and the last resort for an exception that
// no step of the repair caught. Both are modal over their owner and centred on the work area of
// the monitor that holds it; a box taller than that work area shows its text in a field that
// scrolls, so that its buttons stay on the screen.
#include <exception>
#include <string>

#include "Handles.h"

namespace winui {

// UTF-16 both: wchar_t is 16 bits wide on Windows.
inline std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Every line break as CR LF, the break a Windows text control shows; database messages already
// use it, the repair's own texts use LF.
std::wstring asLines(const std::wstring& text);

// The program's name as its boxes show it: the executable's file name up to its first dot,
// the first character as it is, the rest in lower case.
std::wstring applicationTitle(const std::wstring& executableName);
// applicationTitle of this process's executable.
std::wstring applicationTitle();

// The message as the error box shows it: a full stop added when its last character sorts above ".".
std::wstring withFullStop(const std::wstring& message);

// A message box of `type` (MB_*) over `owner`; returns once it was dismissed.
int showCentredBox(HWND owner, const std::wstring& text, const std::wstring& title, UINT type);

// The repair's warning: title "Warnung", the warning icon, one OK.
void showWarning(HWND owner, const std::wstring& message);

// The error box over `owner` with `message` as it is; returns once it was dismissed.
void showErrorBox(HWND owner, const std::wstring& message);

// Shows `error` in the error box over `owner`; returns once it was dismissed.
void showException(HWND owner, std::exception_ptr error);

}  // namespace winui
