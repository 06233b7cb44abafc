#include "manager/step_parsing.h"

#include <cstring>

namespace manager {

namespace {

bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// One token of a code string, from `p` up to the "," after it or the part's end (a "/" ends
// the press part). Its value is a decimal number with an optional sign, blanks and control
// characters around it trimmed: the step code it is, NoStep for any other number, -1 when the
// token is no number. Every held key's codes are read on every tick, so this is one tight pass.
struct Token {
    int value;
    bool blank; // had blanks around it, which a bare single number may not have
};

// Taken as its low 16 bits, a number beyond the step codes would be some other step: 65535 a
// pause of 455 s, 65545 the key 9.
inline int stepCodeOf(long long number) {
    return step::isStepCode(number) ? static_cast<int>(number) : NoStep;
}

inline bool endsPart(const char* p, const char* end, bool press) {
    return p == end || (press && *p == '/');
}

inline Token readToken(const char*& p, const char* end, bool press) {
    bool blank = false;
    while (p < end && isBlankOrControl(*p)) {
        ++p;
        blank = true;
    }
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    long long n = 0;
    for (; p < end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (d > 9)
            break;
        // Past the step codes every number is the same no step; its digits need not count.
        if (n <= step::LastStepCode)
            n = n * 10 + d;
    }
    bool ok = p > digits;
    while (p < end && isBlankOrControl(*p)) {
        ++p;
        blank = true;
    }
    if (!endsPart(p, end, press) && *p != ',') {
        ok = false;
        while (!endsPart(p, end, press) && *p != ',')
            ++p;
    }
    return {ok ? stepCodeOf(negative ? -n : n) : -1, blank};
}

// The usual token is nothing but a few digits: read it straight; anything else, or a number
// that could be too long, goes through readToken. `p` is left at the token's end either way.
inline Token quickToken(const char*& p, const char* end, bool press) {
    unsigned n = 0;
    const char* q = p;
    while (q < end && q - p < 9) {
        const unsigned d = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
        if (d > 9)
            break;
        n = n * 10 + d;
        ++q;
    }
    if (q > p && (endsPart(q, end, press) || *q == ',')) {
        p = q;
        return {stepCodeOf(n), false};
    }
    return readToken(p, end, press);
}

// Calls `take` with each step of the part that starts at `p`.
template <typename Take> void readPart(const char* p, const char* end, bool press, Take&& take) {
    for (bool firstToken = true;; firstToken = false) {
        const Token t = quickToken(p, end, press);
        if (endsPart(p, end, press)) {
            // A part without any "," is a bare number, taken as it stands.
            if (t.value >= 0 && !(firstToken && t.blank))
                take(t.value);
            return;
        }
        if (t.value >= 0 && !take(t.value))
            return;
        ++p; // the ","
        if (p == end)
            return;
    }
}

// Where the part begins: the text's start for the press part, after the first "/" and the
// separator that follows it for the release part; `end` when there is no such part.
const char* partBegin(std::string_view codes, MacroPart part) {
    const char* const end = codes.data() + codes.size();
    if (codes == "0")
        return end;
    if (part == MacroPart::Press)
        return codes.data();
    const void* slash = std::memchr(codes.data(), '/', codes.size());
    if (!slash)
        return end;
    const char* p = static_cast<const char*>(slash);
    return end - p > 2 ? p + 2 : end;
}

} // namespace

void ParseCodes(std::string_view codes, MacroPart part, ParsedSteps& out) {
    out.clear();
    // A key without an assignment has no text at all, not even a buffer to search.
    if (codes.empty() || codes == "0")
        return;
    const char* const end = codes.data() + codes.size();
    const char* p = partBegin(codes, part);
    if (p == end)
        return;
    const bool press = part == MacroPart::Press;
    readPart(p, end, press, [&](int value) {
        out.codes[++out.count] = static_cast<StepCode>(value);
        return out.count < ParsedSteps::Capacity;
    });
}

std::string_view TextAfterStep(std::string_view codes, MacroPart part, StepCode code) {
    const char* const end = codes.data() + codes.size();
    const char* p = partBegin(codes, part);
    const bool press = part == MacroPart::Press;
    while (p != end) {
        const Token t = quickToken(p, end, press);
        // The part's last token has nothing of the part after it.
        if (endsPart(p, end, press))
            return {};
        ++p; // the ","
        if (t.value == code)
            return {p, static_cast<std::size_t>(end - p)};
    }
    return {};
}

SequenceEnds PressEnds(std::string_view codes) {
    if (codes == "0" || codes.empty())
        return {};
    // Held keys come here on every tick: only the first and the last number of the press part
    // are read, forwards and backwards; the tokens between are never looked at.
    const char* const begin = codes.data();
    const void* slash = std::memchr(begin, '/', codes.size());
    const char* const end = slash ? static_cast<const char*>(slash) : begin + codes.size();
    if (begin == end)
        return {};
    const char* p = begin;
    int first = -1;
    for (bool firstToken = true;; firstToken = false) {
        const Token t = quickToken(p, end, false);
        if (p == end) {
            // A part without any "," is a bare number, taken as it stands.
            if (t.value >= 0 && !(firstToken && t.blank))
                return {false, static_cast<StepCode>(t.value), static_cast<StepCode>(t.value)};
            if (firstToken || first < 0)
                return {};
            break;
        }
        if (first < 0)
            first = t.value;
        ++p; // the ","
        if (first >= 0 || p == end)
            break;
    }
    if (first < 0)
        return {};
    int last = -1;
    for (const char* tokenEnd = end; last < 0;) {
        const char* tokenBegin = tokenEnd;
        while (tokenBegin > begin && tokenBegin[-1] != ',')
            --tokenBegin;
        const char* q = tokenBegin;
        last = quickToken(q, tokenEnd, false).value;
        tokenEnd = tokenBegin - 1; // the first number ends this walk at the latest
    }
    return {false, static_cast<StepCode>(first), static_cast<StepCode>(last)};
}

} // namespace manager
