#pragma once

// Readers of layout files, shared by the designer and the manager: a text stream over the
// file's bytes (a carriage return before a line feed reads as nothing, so CR LF and bare LF
// files read the same), the "%i" number conversion and the quoted-field reader.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlo {

class TextReader {
public:
    static constexpr int Eof = -1;

    explicit TextReader(std::string bytes) : data_(std::move(bytes)) {}
    // The whole file, or nothing when it cannot be opened for reading. Only a regular file of
    // at most MaxFileSize bytes is read: a device, a FIFO or a folder would never end or never
    // open, and no layout comes near that size.
    static std::optional<TextReader> open(const std::filesystem::path& path);
    static constexpr std::size_t MaxFileSize = 4 * 1024 * 1024;

    int get();
    int peek();
    bool atEnd() { return peek() == Eof; }
    // The line the next character stands on, counted from 1 (a lone carriage return ends none).
    int line() const;

private:
    std::string data_;
    std::size_t pos_ = 0;
};

// "%i": skips white space, then an optional sign and digits, where "0x" makes the number
// hexadecimal and a leading "0" octal. Stops at the first character that does not fit and
// leaves it unread. Values beyond the int range are clamped.
// Returns true when a number was read.
bool readInt(TextReader& in, int& value);

// "%i,%i,..." for `count` numbers: each comma must follow its number directly. Returns how
// many numbers were read, or -1 when the input ended before the first one (as scanf does).
// With `exact`, a decimal number may have a fractional part ("2.5"), which is read past so that
// the numbers after it are not lost; `exact` gets each number with its fraction, correctly
// rounded, and clamped to the int range as the integers are.
int readInts(TextReader& in, int* values, int count, double* exact = nullptr);

// The longest field text a reader keeps; the buffer is one byte longer.
constexpr std::size_t MaxQuotedField = 3071;

// Reads one double-quoted field: skips to the opening quote, keeps up to 3071 characters of the
// field, reads past the rest of it up to its closing quote (the first double quote after the
// opening one), then reads and drops one more character (the separator after the field). At
// the end of the input the field is what was kept so far. `cut`, when given, tells whether the
// field was longer than that and lost its tail; a field of exactly 3071 characters is whole.
std::string ReadQuotedField(TextReader& in, bool* cut = nullptr);

} // namespace tavlo
