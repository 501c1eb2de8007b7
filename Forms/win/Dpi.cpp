#include "Dpi.h"

namespace winui {
namespace {

template <typename F>
F user32Function(const char* name)
{
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

UINT dpiOfWindow(HWND window)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (getDpiForWindow && window) {
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    }
    ScreenDC screen;
    const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

RECT frameForClient(int width, int height, DWORD style, DWORD exStyle, UINT dpi)
{
    using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = user32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    RECT r{0, 0, width, height};
    if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return r;
}

std::wstring fitted(HDC dc, const std::wstring& text, int width)
{
    SIZE size{};
    if (GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size) && size.cx <= width) return text;
    const std::wstring ellipsis = L"\u2026";
    SIZE dots{};
    GetTextExtentPoint32W(dc, ellipsis.c_str(), 1, &dots);
    int fit = 0;
    if (width <= dots.cx ||
        !GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()), width - dots.cx, &fit, nullptr, &size))
        fit = 0;
    std::wstring shown = text.substr(0, static_cast<std::size_t>(fit));
    // Never half a character, nor a blank before the ellipsis.
    if (!shown.empty() && IS_HIGH_SURROGATE(shown.back())) shown.pop_back();
    while (!shown.empty() && shown.back() == L' ') shown.pop_back();
    return shown + ellipsis;
}

}  // namespace winui
