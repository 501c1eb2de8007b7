#pragma once
// A look into the program under test from inside its own window thread, for what another process
// cannot read: the font a control draws with, the thread's cursor and focus, the icon of a box.
// The test installs bgwin-probe.dll as a WH_CALLWNDPROC hook on the program's window thread and
// sends it a registered message; the system loads the library into the program, where the hook
// answers through a named shared memory block. Nothing of it is part of the program itself.
#include <windows.h>

namespace bgprobe {

inline constexpr wchar_t kMessageName[] = L"bgwin-probe-query";

enum class Query : LONG {
    Font = 1,        // subject: a control
    State = 2,       // the window thread's cursor and focus
    BoxIcon = 3,     // subject: a message box
    WindowIcon = 4,  // subject: the main window
    DpiChanged = 5,  // subject: the main window; sends WM_DPICHANGED with newDpi and suggested
    ToolTip = 6,     // subject: a control; the text of its tool in its window's tooltip
};

enum class Cursor : LONG { Other = 0, Arrow = 1, Wait = 2 };
enum class Icon : LONG { None = 0, Warning = 1, Error = 2, Other = 3 };

struct Shared {
    // Written by the test before it sends the message.
    Query query;
    ULONG64 subject;
    UINT newDpi;
    RECT suggested;
    // Written by the hook.
    LONG answered;
    wchar_t face[LF_FACESIZE];      // the font as the control asked for it
    wchar_t realFace[LF_FACESIZE];  // the font the system gave it
    LONG height;                    // lfHeight
    Cursor cursor;
    ULONG64 focus;
    Icon icon;
    LONG programIcon;  // the window's class icon is the program's own
    LONG hasTool;      // the control has a tool in a tooltip owned by its window
    wchar_t tip[1024]; // its text (a tooltip keeps at most 1024 characters)
};

// Named after the test's process id, which travels in the message's wParam.
inline void sharedName(DWORD testProcess, wchar_t* out, int size)
{
    wsprintfW(out, L"Local\\bgwin-probe-%lu", static_cast<unsigned long>(testProcess));
    (void)size;
}

}  // namespace bgprobe
