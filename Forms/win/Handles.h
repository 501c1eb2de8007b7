#pragma once
// Small owners for Win32 handles, so that every path out of a function releases what it took.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace winui {

template <typename H, typename Traits>
class Owned {
public:
    Owned() = default;
    explicit Owned(H h) : h_(h) {}
    ~Owned() { reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    // The source is left empty, so just one object closes the handle.
    Owned(Owned&& o) noexcept : h_(o.release()) {}
    Owned& operator=(Owned&& o) noexcept
    {
        if (this != &o) reset(o.release());
        return *this;
    }

    H get() const { return h_; }
    explicit operator bool() const { return Traits::valid(h_); }
    // Gives up the handle without closing it; that becomes the caller's task.
    H release()
    {
        H h = h_;
        h_ = Traits::none();
        return h;
    }
    // Closes the old handle before storing the new one, so passing the handle already held would
    // leave a closed one here.
    void reset(H h = Traits::none())
    {
        if (Traits::valid(h_)) Traits::close(h_);
        h_ = h;
    }

private:
    H h_ = Traits::none();
};

struct KernelHandleTraits {
    static HANDLE none() { return nullptr; }
    // Win32 reports failure in two ways: CreateEventW returns null, CreateFileW returns
    // INVALID_HANDLE_VALUE.
    static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { CloseHandle(h); }
};
using UniqueHandle = Owned<HANDLE, KernelHandleTraits>;

struct FontTraits {
    static HFONT none() { return nullptr; }
    static bool valid(HFONT h) { return h != nullptr; }
    static void close(HFONT h) { DeleteObject(h); }
};
using UniqueFont = Owned<HFONT, FontTraits>;

struct HookTraits {
    static HHOOK none() { return nullptr; }
    static bool valid(HHOOK h) { return h != nullptr; }
    static void close(HHOOK h) { UnhookWindowsHookEx(h); }
};
using UniqueHook = Owned<HHOOK, HookTraits>;

// A window's device context, or the screen's for no window, for as long as it is needed.
class WindowDC {
public:
    explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDC()
    {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context until the end of the scope; the one it replaced goes back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(dc ? SelectObject(dc, object) : nullptr) {}
    ~SelectedObject()
    {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace winui
