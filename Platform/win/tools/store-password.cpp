// Stores the database password for the correction tool, encrypted for the current Windows user.
// Run it under the account that starts the correction: only that account can decrypt the value.
// The password is read from standard input, never from the command line, where other users'
// process lists would show it: typed at the console without echo, twice; or the first line of a
// pipe or file, without the blanks at its end that cmd's `echo geheim | store-password.exe` adds,
// decoded in the code page it was written in, and refused where that is not known.
#include <cstdio>
#include <cstring>
#include <vector>

#include "../../Settings.h"
#include "../../Texts.h"
#include "../PasswordStore.h"
#include "../Registry.h"

namespace {

// The piped line without the blanks at its end; `dropped` tells whether there were any.
platform::Secret<char16_t> withoutTrailingBlanks(platform::Secret<char16_t> password, bool& dropped)
{
    const auto last = password.text().find_last_not_of(u" \t");
    const std::size_t keep = last == std::u16string::npos ? 0 : last + 1;
    dropped = keep != password.text().size();
    if (!dropped) return password;
    return platform::Secret<char16_t>(password.text().substr(0, keep));
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace platform::win;
    namespace text = platform::text;
    // The texts are UTF-8; without this the console would show them in its OEM code page.
    // The console keeps its code page after we end, so the old one is put back.
    struct Utf8Console {
        UINT previous = GetConsoleOutputCP();
        bool changed = false;
        void use()
        {
            if (!changed && previous) changed = SetConsoleOutputCP(CP_UTF8);
        }
        ~Utf8Console() { if (changed) SetConsoleOutputCP(previous); }
    } utf8Console;
    if (argc > 1) {
        utf8Console.use();
        const bool help = std::strcmp(argv[1], "/?") == 0 || std::strcmp(argv[1], "--help") == 0;
        std::fprintf(help ? stdout : stderr, text::kToolUsage, text::kPasswordToolName, text::toolKeyText().c_str());
        return help ? 0 : 2;
    }
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetFileType(in) == FILE_TYPE_CHAR && GetConsoleMode(in, &mode);
    try {
        // Wiped on every way out, a refusal of the system included.
        platform::Secret<char16_t> password;
        if (console) {
            utf8Console.use();
            // Typed blind, so typed twice: a typing error would lock the correction out.
            std::fputs(text::kToolAsk, stderr);
            password = readPasswordLine(in);
            std::fputs(text::kToolAskAgain, stderr);
            const platform::Secret<char16_t> again = readPasswordLine(in);
            std::fputs("\n", stderr);
            if (password.text() != again.text()) {
                std::fputs(text::kToolMismatch, stderr);
                return 1;
            }
        } else {
            // Read before the code page changes: cmd may still be writing the line in the console's.
            bool dropped = false;
            const std::vector<unsigned> codePages = inputCodePages(in, utf8Console.previous);
            password = withoutTrailingBlanks(readPasswordLine(in, codePages), dropped);
            utf8Console.use();
            if (dropped) std::fputs(text::kToolBlanksDropped, stderr);
        }
        if (password.empty()) {
            std::fputs(text::kToolNothingEntered, stderr);
            return 1;
        }
        storePassword(password.text());
    } catch (const platform::SettingsError& e) {
        utf8Console.use();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf(text::kToolStored, text::toolKeyText().c_str());
    return 0;
}
