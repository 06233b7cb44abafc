#include "tavlo/text_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

std::optional<TextReader> TextReader::open(const std::filesystem::path& path) {
    // Opening a FIFO for reading waits for a writer, and opening some devices has effects of
    // its own: only a regular file is opened at all, without blocking, and checked again on
    // the open descriptor in case the path changed in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uintmax_t>(st.st_size) <= MaxFileSize;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same bound.
        ok = bytes.size() <= MaxFileSize;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return TextReader(std::move(bytes));
}

int TextReader::peek() {
    if (pos_ >= data_.size())
        return Eof;
    if (data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n')
        return '\n';
    return static_cast<unsigned char>(data_[pos_]);
}

int TextReader::line() const {
    const auto read = data_.begin() + static_cast<std::ptrdiff_t>(std::min(pos_, data_.size()));
    return 1 + static_cast<int>(std::count(data_.begin(), read, '\n'));
}

int TextReader::get() {
    const int c = peek();
    if (c == Eof)
        return Eof;
    pos_ += (data_[pos_] == '\r' && c == '\n') ? 2 : 1;
    return c;
}

namespace {

int digitValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// Reads one number; -1 at the end of input before any character of it, 0 when none, 1 read.
// With `exact`, a decimal number's fractional part is read too.
int scanInt(TextReader& in, int& value, double* exact = nullptr) {
    while (in.peek() != TextReader::Eof && std::isspace(in.peek()))
        in.get();
    if (in.peek() == TextReader::Eof)
        return -1;
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.get() == '-';
    }
    int base = 10;
    bool anyDigit = false;
    if (in.peek() == '0') {
        in.get();
        anyDigit = true; // "0" alone is a number
        if (in.peek() == 'x' || in.peek() == 'X') {
            in.get();
            base = 16;
            anyDigit = false;
        } else {
            base = 8;
        }
    }
    long long magnitude = 0;
    while (digitValue(in.peek()) < base) {
        anyDigit = true;
        if (magnitude <= static_cast<long long>(INT_MAX) + 1)
            magnitude = magnitude * base + digitValue(in.get());
        else
            in.get();
    }
    if (!anyDigit)
        return 0;
    if (exact) {
        double number = static_cast<double>(magnitude);
        if (base != 16 && in.peek() == '.') {
            in.get();
            // The whole part and the fraction's digits as one decimal text, converted once and
            // correctly rounded: added up digit by digit, 0.3 would read as 0.30000000000000004
            // and drift further on every save.
            std::string text = std::to_string(magnitude) + '.';
            while (in.peek() >= '0' && in.peek() <= '9')
                text.push_back(static_cast<char>(in.get()));
            std::from_chars(text.data(), text.data() + text.size(), number);
        }
        // Held to the int range as the integer is, so that every reader gets the same number.
        // (Past the range the magnitude stops growing, which the bound makes harmless.)
        *exact = std::clamp(negative ? -number : number, static_cast<double>(INT_MIN),
                            static_cast<double>(INT_MAX));
    }
    const long long v = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return 1;
}

} // namespace

bool readInt(TextReader& in, int& value) {
    return scanInt(in, value) == 1;
}

int readInts(TextReader& in, int* values, int count, double* exact) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (in.peek() != ',')
                return i;
            in.get();
        }
        const int r = scanInt(in, values[i], exact ? exact + i : nullptr);
        if (r < 0)
            return i == 0 ? -1 : i;
        if (r == 0)
            return i;
    }
    return count;
}

std::string ReadQuotedField(TextReader& in, bool* cut) {
    std::string field;
    if (cut)
        *cut = false;
    for (int c = in.get(); c != '"'; c = in.get())
        if (c == TextReader::Eof)
            return field;
    // The field runs to its closing quote: what lies beyond the kept length is read past, so
    // that the numbers and the next field start where the file has them.
    for (int c = in.get(); c != '"'; c = in.get()) {
        if (c == TextReader::Eof)
            return field;
        if (field.size() < MaxQuotedField)
            field.push_back(static_cast<char>(c));
        else if (cut)
            *cut = true;
    }
    in.get(); // the separator after the closing quote
    return field;
}

} // namespace tavlo
