#pragma once
// Sizes are laid out in pixels at 96 dpi and scaled to the DPI of the monitor the window is on.
// The per-monitor functions arrived with Windows 10 1607; they are looked up at run time so that
// the program still starts where they are missing, and then falls back to the system DPI.
#include <string>

#include "Handles.h"

namespace winui {

inline constexpr UINT kBaseDpi = 96;

inline int scaled(int px, UINT dpi) { return MulDiv(px, static_cast<int>(dpi), static_cast<int>(kBaseDpi)); }
inline RECT scaled(const RECT& r, UINT dpi)
{
    // Position and size are scaled each on their own, so a control keeps its size wherever it sits.
    const int left = scaled(r.left, dpi), top = scaled(r.top, dpi);
    return {left, top, left + scaled(r.right - r.left, dpi), top + scaled(r.bottom - r.top, dpi)};
}

// The DPI `window` is shown at.
UINT dpiOfWindow(HWND window);

// The outer rectangle (at 0,0) of a window of `style` whose client area is `width` x `height`.
RECT frameForClient(int width, int height, DWORD style, DWORD exStyle, UINT dpi);

// `text` as it fits in `width` pixels with the font selected into `dc`: unchanged when it fits,
// else cut at the end with an ellipsis, so that its beginning stays readable.
std::wstring fitted(HDC dc, const std::wstring& text, int width);

}  // namespace winui
