#include "tavlo/text_reader.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>

namespace tavlo {

std::optional<TextReader> TextReader::open(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return TextReader(std::move(bytes));
}

int TextReader::peek() {
    if (pos_ >= data_.size())
        return Eof;
    if (data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n')
        return '\n';
    return static_cast<unsigned char>(data_[pos_]);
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
int scanInt(TextReader& in, int& value) {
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
    long long v = negative ? -magnitude : magnitude;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    value = static_cast<int>(v);
    return 1;
}

} // namespace

bool readInt(TextReader& in, int& value) {
    return scanInt(in, value) == 1;
}

int readInts(TextReader& in, int* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (in.peek() != ',')
                return i;
            in.get();
        }
        const int r = scanInt(in, values[i]);
        if (r < 0)
            return i == 0 ? -1 : i;
        if (r == 0)
            return i;
    }
    return count;
}

std::string ReadQuotedField(TextReader& in) {
    std::string field;
    for (;;) {
        const int c = in.get();
        if (c == TextReader::Eof)
            return field;
        if (c == '"')
            break;
    }
    for (;;) {
        if (field.size() >= MaxQuotedField)
            break;
        const int c = in.get();
        if (c == TextReader::Eof)
            return field;
        if (c == '"')
            break;
        field.push_back(static_cast<char>(c));
    }
    in.get();
    return field;
}

} // namespace tavlo
