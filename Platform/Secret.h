#pragma once
// Overwriting a password before its memory goes back, and a text that does it by itself.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Zeros over `size` bytes at `data`, written so that the compiler keeps them even right before
// the memory is freed (a plain fill or memset there is a dead store it may drop).
void wipeBytes(void* data, std::size_t size);

// Zeros over all of `text`'s buffer, also what lies beyond its end from earlier content; then empty.
template <typename Char>
void wipe(std::basic_string<Char>& text)
{
    text.resize(text.capacity());
    wipeBytes(text.data(), text.size() * sizeof(Char));
    text.clear();
}

inline void wipe(std::vector<unsigned char>& bytes)
{
    wipeBytes(bytes.data(), bytes.size());
    bytes.clear();
}

// A text that is wiped when it goes, is replaced or moves on; never copied. A password travels
// in it from the settings to the attach, so that no copy is left behind in freed memory.
template <typename Char>
class Secret {
public:
    Secret() = default;
    // Takes `text` over and wipes what a move leaves in it (a short text stays in the object).
    explicit Secret(std::basic_string<Char>&& text) : text_(std::move(text)) { wipe(text); }
    ~Secret() { wipe(text_); }
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
    Secret& operator=(Secret&& other) noexcept
    {
        if (this != &other) {
            wipe(text_);
            text_ = std::move(other.text_);
            wipe(other.text_);
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const std::basic_string<Char>& text() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    std::basic_string<Char> text_;
};

}  // namespace platform
