#pragma once
// The protocol of a run, for the office and the vendor's support: one German text file (UTF-8) per
// run, written line by line as the run goes, so that a program that stops leaves what happened up
// to there; and beside it, where the run found values worth a look, one list of them that a
// spreadsheet opens (values.csv: semicolons, UTF-8 with BOM, CR LF). Never the password, nor
// anything that gives it away. Writing costs the run nothing: a file that cannot be made or
// written is named in the boxes instead.
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StepRunner.h"

// Why a value stands in the list of values to look at.
enum class Finding {
    ByteWithoutMeaning,  // 0x81, 0x8D, 0x8F, 0x90 or 0x9D
    UnknownAge,          // 0x88 in a row whose age cannot be told: kept as it reads
    LooksLikeUtf8,       // an old value whose bytes are UTF-8 throughout
    DoubleEncoded,       // an old value with UTF-8 sequences among other Windows-1252 bytes, or UTF-8 twice
};

// What an old value's bytes suggest: nothing, UTF-8, or text encoded twice. A sequence counts only
// where it is well formed: a lead byte C2–F4 and its continuation bytes 80–BF, no overlong form.
std::optional<Finding> utf8Look(std::string_view bytes);

class Protocol {
public:
    // A new protocol in platform::protocolFolder(), named by the local date and time
    // ("2027-01-02_13-05-12.txt", "-2" and so on where that name is taken), `kind` after the time
    // where given ("pruefung"). Never throws.
    static std::unique_ptr<Protocol> open(const std::string& kind = {});
    ~Protocol();
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    // The protocol's file, empty where none could be made.
    const std::string& path() const { return path_; }
    // The list of values to look at, empty until the first value.
    std::string valuesPath() const;
    // The line that ends every box of the run: where the protocol (and the list) is, or why there
    // is none.
    std::string boxLine() const;

    // A line with the time of day.
    void line(const std::string& text);
    // A heading and its lines, indented.
    void section(const std::string& title, const std::vector<std::string>& lines);
    // A step begins; the one before it ends, with its duration.
    void step(const StepProgress& progress);
    // A box as it was shown, whole.
    void box(const std::string& text);
    // The end of the run: the step going ends, then `lines`.
    void end(const std::vector<std::string>& lines);

    // One value for the list: its table, column, key (as the boxes name it) and bytes.
    void finding(Finding why, const std::string& table, const std::string& column, const std::string& key,
                 std::string_view bytes);
    long long findings(Finding why) const;

private:
    Protocol() = default;
    void write(const std::string& text);  // under the lock
    void endStep();                       // under the lock

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string path_, failure_;  // failure_: why there is no protocol
    std::FILE* values_ = nullptr;
    std::string valuesPath_;
    bool valuesFailed_ = false;
    std::map<Finding, long long> counts_;
    int stepNumber_ = 0;
    double stepStarted_ = 0;  // seconds of the steady clock
};

// The protocol of the run going in this process, nullptr outside a run: the boxes, the steps and
// the byte check write to it.
Protocol* currentProtocol();

// Makes `protocol` the current one for its lifetime.
class ProtocolScope {
public:
    explicit ProtocolScope(Protocol* protocol);
    ~ProtocolScope();
    ProtocolScope(const ProtocolScope&) = delete;
    ProtocolScope& operator=(const ProtocolScope&) = delete;

private:
    Protocol* previous_;
};

// The protocol's text about the program itself: name, version and width.
std::string programLine();
