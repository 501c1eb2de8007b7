#include "Attachments.h"

#include <algorithm>
#include <optional>

#include "../Platform/Utf.h"
#include "Statements.h"

namespace {

constexpr std::size_t kNameLength = 60;

// The names this tool's programs run under, on Linux and as both Windows widths.
constexpr const char* kToolPrograms[] = {"zeichensatz-reparatur", "zeichensatz-reparatur.exe",
                                         "zeichensatz-reparatur-32bit.exe"};

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The file name of a program's path, Windows' or Linux'.
std::string_view fileName(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An address without a port the server may add ("127.0.0.1/50412").
std::string withoutPort(std::string address)
{
    if (const auto slash = address.find('/'); slash != std::string::npos) address.resize(slash);
    return address;
}

// "2027-01-02 10:04:06.1230" as "02.01.2027, 10:04 Uhr"; empty where it is not of that form.
std::string germanTime(const std::optional<std::string>& timestamp)
{
    if (!timestamp || timestamp->size() < 16) return {};
    const std::string& t = *timestamp;
    const auto digits = [&t](std::size_t at, std::size_t n) {
        return std::all_of(t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(at + n),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(0, 4) || t[4] != '-' || !digits(5, 2) || t[7] != '-' || !digits(8, 2) || t[10] != ' ' ||
        !digits(11, 2) || t[13] != ':' || !digits(14, 2))
        return {};
    return t.substr(8, 2) + "." + t.substr(5, 2) + "." + t.substr(0, 4) + ", " + t.substr(11, 5) + " Uhr";
}

}  // namespace

std::string shownName(std::string_view utf8, std::size_t maxChars)
{
    std::u16string text = platform::fromUtf8(std::string(utf8));
    for (char16_t& c : text) {
        // C0 and C1 controls, and the marks that turn the direction of what follows.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200E && c <= 0x200F) ||
                             (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFFFD;
        if (control) c = u'?';
    }
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) return {};
    text = text.substr(first, text.find_last_not_of(u' ') - first + 1);
    // Counted in characters: a surrogate pair is one.
    std::size_t chars = 0, cut = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) continue;
        if (++chars == maxChars) cut = i;
    }
    if (chars > maxChars && maxChars > 0) text = text.substr(0, cut) + u"\u2026";
    return platform::toUtf8(text);
}

std::vector<OtherAttachment> otherAttachments(fbdata::FbSnapshot& db)
{
    std::vector<OtherAttachment> others;
    for (const fbdata::Row& row : db.rows(sql::otherAttachments())) {
        OtherAttachment a;
        const auto raw = [&row](std::size_t i) { return row.at(i) ? *row.at(i) : std::string(); };
        a.program = shownName(fileName(raw(0)), kNameLength);
        a.host = shownName(raw(1), kNameLength);
        const std::string address = withoutPort(raw(2));
        a.address = shownName(address, kNameLength);
        a.user = shownName(raw(3), kNameLength);
        a.since = germanTime(row.at(4));
        const std::string own = withoutPort(raw(5));
        // This run comes through localhost, as every window of this tool does; one without a network
        // is on the server's machine, where this run is too.
        a.thisMachine = address.empty() || address == own;
        const std::string program = lower(std::string(fileName(raw(0))));
        a.thisTool = a.thisMachine && std::any_of(std::begin(kToolPrograms), std::end(kToolPrograms),
                                                  [&program](const char* p) { return program == p; });
        others.push_back(std::move(a));
    }
    return others;
}
