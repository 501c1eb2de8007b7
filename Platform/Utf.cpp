/*
 * Converts text between UTF-16 and UTF-8 by hand, and from UTF-8 into the system's 8-bit encoding.
 * The first two functions stand alone and keep no state. The last exists in two forms chosen at
 * compile time: the Windows one goes through fromUtf8 and the system call, the other hands the
 * bytes to iconv. Both return their input unchanged when the conversion reports failure.
 */
#include "Utf.h"

namespace platform {

std::string toUtf8(const std::u16string& text)
{
    // Reserved whole (three bytes a unit at most): no growing leaves a copy of a password behind.
    std::string out;
    out.reserve(3 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form; only this one unit is
            // replaced, and the next is read afresh.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string fromUtf8(const std::string& text)
{
    // Never more units than bytes; reserved whole, so that no growing leaves a copy of a password behind.
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char b = s[i];
        char32_t c = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else {
            std::size_t need = (b >= 0xF0 && b <= 0xF4) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC2 && b < 0xE0) ? 2 : 0;
            // The length check comes before any continuation byte is read, so a sequence cut off
            // at the end stays at U+FFFD with len 1.
            if (need && i + need <= n) {
                // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for a
                // need of 2, 3 or 4.
                char32_t v = b & (0xFF >> (need + 1));
                bool ok = true;
                for (std::size_t k = 1; k < need; ++k) {
                    if ((s[i + k] & 0xC0) != 0x80) { ok = false; break; }
                    v = (v << 6) | (s[i + k] & 0x3F);
                }
                // Smallest value that needs this length; E0 80 80 decodes to 0, below 0x800, and
                // so yields three U+FFFD, one per byte.
                const char32_t min = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
                if (ok && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    c = v;
                    len = need;
                }
            }
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

}  // namespace platform

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

std::string toLocal8Bit(const std::string& utf8)
{
    const std::u16string wide = fromUtf8(utf8);
    if (wide.empty()) return {};
    const auto* w = reinterpret_cast<const wchar_t*>(wide.data());
    // The first call only measures. With an explicit length no terminator is counted, so n is
    // exactly the size of the result.
    const int n = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return utf8;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace platform
#else
#include <iconv.h>
#include <langinfo.h>

#include <cstring>

namespace platform {

std::string toLocal8Bit(const std::string& utf8)
{
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || !*codeset || std::strcmp(codeset, "UTF-8") == 0) return utf8;
    iconv_t cd = iconv_open(codeset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out(utf8.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    // An unconvertible character or a full buffer ends here too; partial output is discarded.
    if (rc == static_cast<std::size_t>(-1)) return utf8;
    // iconv lowered outLeft by the bytes it wrote: two input bytes give a buffer of 12, and one
    // byte written leaves 11, so the size becomes 1.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace platform
#endif
