#include "Protocol.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "../DataModule/Cp1252.h"
#include "../Platform/Files.h"
#include "../Platform/Utf.h"
#include "Strings.h"
#include "Texts.h"
#include "bg_version.h"

namespace {

std::atomic<Protocol*> gCurrent{nullptr};

double seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The local time as `format` has it; std::localtime's buffer is shared, so under a lock of its own.
std::string localTime(const char* format, bool milliseconds = false)
{
    static std::mutex mutex;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    char out[64] = {};
    {
        std::lock_guard lock(mutex);
        std::strftime(out, sizeof out, format, std::localtime(&t));
    }
    std::string text = out;
    if (milliseconds) {
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        char part[8];
        std::snprintf(part, sizeof part, ".%03lld", ms);
        text += part;
    }
    return text;
}

// "1,234 s": a German decimal comma.
std::string duration(double s)
{
    char out[32];
    std::snprintf(out, sizeof out, "%.3f s", s < 0 ? 0.0 : s);
    std::string text = out;
    if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
    return text;
}

// A file of this name made anew, never one that is there: the name is ours alone, even where
// another run takes the same second. Readable by the user alone; it names the login's user.
std::FILE* openNew(const std::string& utf8Path)
{
#ifdef _WIN32
    const std::u16string wide = platform::fromUtf8(utf8Path);
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(wide.c_str()), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd < 0 ? nullptr : fdopen(fd, "wb");
#endif
}

bool exists(const std::string& utf8Path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(utf8Path), ec);
}

// One field of the list as a spreadsheet reads it: quoted where it holds the separator, a quote or a
// line break. A text that a spreadsheet would take for a formula gets an apostrophe before it.
std::string field(std::string text)
{
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) text = "'" + text;
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The length of the well-formed UTF-8 sequence at `i`, 0 where none begins there.
std::size_t sequenceAt(std::string_view b, std::size_t i)
{
    const auto at = [&](std::size_t j) { return static_cast<unsigned char>(b[j]); };
    const unsigned char lead = at(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (i + n > b.size() || at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t j = i + 2; j < i + n; ++j)
        if (at(j) < 0x80 || at(j) > 0xBF) return 0;
    return n;
}

// `bytes` decoded as UTF-8 and written again as Latin-1 where every character fits: the bytes of a
// text encoded once, where `bytes` holds it twice.
std::optional<std::string> onceDecoded(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequenceAt(bytes, i);
        if (n == 0) {
            out += bytes[i++];
            continue;
        }
        if (n != 2) return std::nullopt;
        const unsigned cp = ((static_cast<unsigned char>(bytes[i]) & 0x1Fu) << 6) |
                            (static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu);
        if (cp > 0xFF) return std::nullopt;
        out += static_cast<char>(cp);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<Finding> utf8Look(std::string_view bytes)
{
    bool sequence = false, other = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = sequenceAt(bytes, i);
        if (n == 0) {
            other = true;
            ++i;
            continue;
        }
        sequence = true;
        i += n;
    }
    if (!sequence) return std::nullopt;
    if (other) return Finding::DoubleEncoded;
    // UTF-8 of UTF-8: decoded once, the text is UTF-8 again.
    if (const auto once = onceDecoded(bytes); once && utf8Look(*once) == Finding::LooksLikeUtf8)
        return Finding::DoubleEncoded;
    return Finding::LooksLikeUtf8;
}

std::string programLine()
{
    return std::string("Programm: Zeichensatz-Reparatur Belegando ") + BG_VERSION_TEXT + ", " +
           std::to_string(sizeof(void*) * 8) + " Bit";
}

std::unique_ptr<Protocol> Protocol::open(const std::string& kind)
{
    std::unique_ptr<Protocol> p(new Protocol);
    const std::string folder = platform::protocolFolder();
    if (folder.empty()) {
        p->failure_ = text::protocol::kNoFolder;
        return p;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(folder), ec);
#ifdef _WIN32
    std::string base = folder + "\\" + localTime("%Y-%m-%d_%H-%M-%S");
#else
    std::string base = folder + "/" + localTime("%Y-%m-%d_%H-%M-%S");
#endif
    if (!kind.empty()) base.append("-").append(kind);
    for (int n = 1; n < 100 && !p->file_; ++n) {
        std::string name = base;
        if (n > 1) name.append("-").append(std::to_string(n));
        name += ".txt";
        if (exists(name)) continue;
        p->file_ = openNew(name);
        if (p->file_)
            p->path_ = name;
        else if (!exists(name))
            break;  // not taken: the folder refuses it
    }
    if (!p->file_) {
        p->failure_ = text::protocol::cannotWrite(folder);
        return p;
    }
    std::lock_guard lock(p->mutex_);
    p->write(text::protocol::kTitle);
    p->write(programLine());
    p->write("Begonnen: " + localTime("%Y-%m-%d %H:%M:%S"));
    p->write("");
    return p;
}

Protocol::~Protocol()
{
    if (file_) std::fclose(file_);
    if (values_) std::fclose(values_);
}

std::string Protocol::valuesPath() const
{
    std::lock_guard lock(mutex_);
    return valuesPath_;
}

std::string Protocol::boxLine() const
{
    std::lock_guard lock(mutex_);
    if (path_.empty()) return text::protocol::noFile(failure_);
    return text::protocol::fileLine(path_, valuesPath_);
}

void Protocol::write(const std::string& text)
{
    if (!file_) return;
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    // Line by line: a program that stops leaves what happened up to there.
    std::fflush(file_);
}

void Protocol::line(const std::string& text)
{
    std::lock_guard lock(mutex_);
    write(localTime("%H:%M:%S", true) + "  " + text);
}

void Protocol::section(const std::string& title, const std::vector<std::string>& lines)
{
    std::lock_guard lock(mutex_);
    write(localTime("%H:%M:%S", true) + "  " + title);
    for (const std::string& l : lines) {
        std::size_t from = 0;
        for (std::size_t at; (at = l.find('\n', from)) != std::string::npos; from = at + 1)
            write("    " + l.substr(from, at - from));
        write("    " + l.substr(from));
    }
}

void Protocol::endStep()
{
    if (stepNumber_ == 0) return;
    write(localTime("%H:%M:%S", true) + "  Schritt " + std::to_string(stepNumber_) + " endet nach " +
          duration(seconds() - stepStarted_));
    stepNumber_ = 0;
}

void Protocol::step(const StepProgress& progress)
{
    std::lock_guard lock(mutex_);
    const std::string what = describe(progress);
    if (progress.number == stepNumber_) {
        write(localTime("%H:%M:%S", true) + "  Schritt " + std::to_string(progress.number) + ": " + what);
        return;
    }
    endStep();
    stepNumber_ = progress.number;
    stepStarted_ = seconds();
    write(localTime("%H:%M:%S", true) + "  Schritt " + std::to_string(progress.number) + " von " +
          std::to_string(progress.total) + " beginnt: " + what + (progress.planned ? "" : " (nicht geplant)"));
    if (progress.step == Step::Backup) write(localTime("%H:%M:%S", true) + "  Sicherung: " + progress.subject);
}

void Protocol::box(const std::string& text)
{
    std::lock_guard lock(mutex_);
    // A box ends the step it follows: a failure's, or the outcome's after the last.
    endStep();
    write(localTime("%H:%M:%S", true) + "  Meldung im Fenster:");
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        write("    | " + text.substr(from, at - from));
    write("    | " + text.substr(from));
}

void Protocol::end(const std::vector<std::string>& lines)
{
    std::lock_guard lock(mutex_);
    endStep();
    for (const std::string& l : lines) write(localTime("%H:%M:%S", true) + "  " + l);
    if (!valuesPath_.empty()) write(localTime("%H:%M:%S", true) + "  Werte zum Ansehen: " + valuesPath_);
    for (const auto& [why, count] : counts_)
        write("    " + text::protocol::reason(static_cast<int>(why)) + ": " + std::to_string(count));
    write(std::string("Regel: ") + text::protocol::kUtf8Rule);
}

void Protocol::finding(Finding why, const std::string& table, const std::string& column, const std::string& key,
                       std::string_view bytes)
{
    std::lock_guard lock(mutex_);
    ++counts_[why];
    if (!file_ || valuesFailed_) return;
    if (!values_) {
        // Beside the protocol, by the same name: made with the first value, so that a run without
        // one leaves none.
        std::string name = path_.substr(0, path_.size() - 4) + "-werte.csv";
        values_ = openNew(name);
        if (!values_) {
            valuesFailed_ = true;
            write(localTime("%H:%M:%S", true) + "  " + text::protocol::cannotWrite(name));
            return;
        }
        valuesPath_ = name;
        std::fputs("\xEF\xBB\xBF", values_);
        std::fputs(text::protocol::kValuesHeader, values_);
        std::fputs("\r\n", values_);
    }
    // The text as Windows-1252 shows it; a NUL, which would end the text for many readers, as its symbol.
    std::string shown;
    for (const char c : fbdata::fromCp1252(bytes)) shown += c == '\0' ? std::string("\xE2\x90\x80") : std::string(1, c);
    const std::string row = field(table) + ";" + field(column) + ";" + field(key) + ";" +
                            field(text::protocol::reason(static_cast<int>(why))) + ";" + field(spacedHex(bytes)) +
                            ";" + field(shown) + "\r\n";
    std::fputs(row.c_str(), values_);
    std::fflush(values_);
}

long long Protocol::findings(Finding why) const
{
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(why);
    return it == counts_.end() ? 0 : it->second;
}

Protocol* currentProtocol() { return gCurrent.load(); }

ProtocolScope::ProtocolScope(Protocol* protocol) : previous_(gCurrent.exchange(protocol)) {}

ProtocolScope::~ProtocolScope() { gCurrent.store(previous_); }
