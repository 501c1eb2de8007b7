// Starts the program, takes its window from the screen and writes it as a PNG: bgwin-screenshot OUT.png
// With --tall-box: the whole screen while the program shows a warning taller than the screen would
// hold (the stand-in client's "tall" failure), to look at how it fits.
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "Driver.h"
#include "Platform/win/Registry.h"

namespace {

// Bitwise CRC-32 with the reflected polynomial. The inversions on entry and return cancel between
// calls, so passing an earlier result as crc continues it over more data; empty data gives crc
// back unchanged.
std::uint32_t crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0)
{
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only when a one is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Big-endian, as PNG numbers and the zlib checksum need: 0x01020304 goes out as 01 02 03 04.
void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// The length counts the data alone, but the CRC covers type and data, hence the joined body. The
// type must have four characters.
void chunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data)
{
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, crc32(body.data(), body.size()));
}

// RGB rows as a PNG with stored (uncompressed) deflate blocks: small code, a picture of a few KB.
std::vector<unsigned char> png(int w, int h, const std::vector<unsigned char>& rgb)
{
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y) {
        // Each row starts with its filter byte, 0 for unfiltered, so a 2 by 2 picture gives 2 * (1
        // + 6) = 14 raw bytes.
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + y * w * 3, rgb.begin() + (y + 1) * w * 3);
    }
    std::vector<unsigned char> z{0x78, 0x01};
    for (std::size_t at = 0; at < raw.size();) {
        // A stored block has a 16-bit length: 100000 raw bytes become blocks of 65535 and 34465,
        // and only the second carries the final flag.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        // The length is followed by its complement, low byte first, which decoders check: 34465 is
        // A1 86, then 5E 79.
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    }
    // Adler-32 runs over the uncompressed bytes, filter bytes included, not over z. The modulo
    // keeps both sums within 16 bits, so they pack into one word.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<unsigned char> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(w));
    put32(ihdr, static_cast<std::uint32_t>(h));
    // Eight bits per channel and colour type 2 (RGB) must match the three bytes per pixel in rgb.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// The rectangle `r` of the screen as a PNG file.
bool shoot(const RECT& r, const wchar_t* path)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, the row order PNG uses.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so the pixels can be read below with one running index.
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GDI may batch drawing; the copy must be finished before the bits are read directly.
    GdiFlush();
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    const auto* px = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < w * h; ++i) {
        // The bitmap stores blue, green, red and an unused byte; PNG wants red first.
        rgb[i * 3] = px[i * 4 + 2];
        rgb[i * 3 + 1] = px[i * 4 + 1];
        rgb[i * 3 + 2] = px[i * 4];
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    const std::vector<unsigned char> file = png(w, h, rgb);
    FILE* f = _wfopen(path, L"wb");
    if (!f) return false;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return true;
}

// The box of a failed run, on the whole screen; the database folder is set in this prefix's registry.
int tallBox(const bgdrive::Folder& folder, const wchar_t* path)
{
    platform::win::RegKey key;
    const std::wstring db = L"C:\\Belegando\\Daten";
    // The value's size is in bytes and includes the terminator: 18 characters give 38.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, platform::win::kApplicationKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.receive(), nullptr) != ERROR_SUCCESS ||
        RegSetValueExW(key.get(), platform::win::kFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(db.c_str()),
                       static_cast<DWORD>((db.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        return 1;
    CopyFileW(bgdrive::standInClient().c_str(), (folder.path() + L"fbclient.dll").c_str(), FALSE);
    // The client library reads this inside the program's process, so it is set before the program
    // is created.
    bgdrive::ScopedEnv mode(L"BG_STANDIN_MODE", L"tall");
    bgdrive::Program program(folder);
    if (!program.window()) return 1;
    // Posted, not sent: a sent click would return only after its handler had.
    PostMessageW(program.button(), BM_CLICK, 0, 0);
    const HWND box = bgdrive::findBox(program.pid(), L"Warnung");
    if (!box) {
        std::fprintf(stderr, "Das Hinweisfenster erschien nicht.\n");
        return 1;
    }
    bgdrive::waitUntil([&] { return !GetUpdateRect(box, nullptr, FALSE); });
    Sleep(500);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const bool shot = shoot(screen, path);
    bgdrive::dismiss(bgdrive::readBox(box), bgdrive::Dismiss::Ok);
    bgdrive::waitUntil([&] { return !IsWindow(box); });
    return shot && program.close() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool tall = argc == 3 && std::wstring(argv[1]) == L"--tall-box";
    if (argc != 2 && !tall) {
        std::fprintf(stderr, "Aufruf: bgwin-screenshot [--tall-box] AUSGABE.png\n");
        return 2;
    }
    bgdrive::Folder folder(L"screenshot");
    if (tall) return tallBox(folder, argv[2]);
    bgdrive::Program program(folder);
    if (!program.window()) {
        std::fprintf(stderr, "Das Fenster des Programms erschien nicht.\n");
        return 1;
    }
    // Once it has painted: the panel answers, and nothing waits to be drawn any more.
    bgdrive::waitUntil(
        [&] { return !GetUpdateRect(program.window(), nullptr, FALSE) && program.panelText() == L"bereit."; });
    RECT r{};
    // Screen coordinates, frame included, as shoot copies from the screen itself; a window lying
    // on top would be in the picture.
    GetWindowRect(program.window(), &r);
    if (!shoot(r, argv[1])) return 1;
    return program.close() ? 0 : 1;
}
