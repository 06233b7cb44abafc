/*
 * Converts between a layout's code string and the step lists the macro editor shows. A code string
 * is a run of comma-ended tokens, with "/," between the press steps and the release steps.
 * SplitCodeString cuts it into tokens that keep their commas, and JoinCodeString concatenates them
 * back. ClassifyToken reads a token by its first digit as key down, key up, pause or LCD step, and
 * StepLineText turns that reading into a list line. KeyToken and PauseToken build new tokens in
 * the same form.
 */
#include "designer/code_string.h"

#include "designer/scan_tables.h"
#include "win/keyboard_layout.h"

#include <cstdio>

namespace designer {
namespace {

// Blanks and control characters, as the list items are trimmed of them.
bool isBlank(char c) {
    // Every byte up to the space counts as blank, so bytes from 0x80 up never do.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Each token keeps its trailing comma: "0004, 1004," gives "0004," and "1004,"; a last token with
// no comma is kept as it is.
void cutTokens(std::string_view part, std::vector<std::string>& steps) {
    while (!part.empty()) {
        const std::size_t comma = part.find(',');
        const std::size_t end = comma == std::string_view::npos ? part.size() : comma + 1;
        // Blanks alone carry no step and join to nothing: no list item.
        if (const std::string_view token = trim(part.substr(0, end)); !token.empty())
            steps.emplace_back(token);
        part.remove_prefix(end);
    }
}

std::string_view withoutComma(std::string_view token) {
    if (!token.empty() && token.back() == ',')
        token.remove_suffix(1);
    return token;
}

// Up to `width` characters after the first, as a decimal number; false when they are missing
// or not all digits.
bool readDigits(std::string_view body, std::size_t width, unsigned& value) {
    // substr takes fewer than `width` characters when the body is short, so "01" reads as 1.
    const std::string_view digits = body.substr(1, width);
    if (digits.empty())
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// By LCD step, from step::LcdHold.
const char* const LcdStepNames[] = {"Hold",    "Send",          "Beep",
                                    "Display", "Clear Display", "Display Once"};

} // namespace

std::string SingleFunctionCodes(int code, Release release) {
    const std::string bare = std::to_string(code);
    // With Same, the code is repeated after "/,", so 5 gives "5,/,5"; otherwise the code stands
    // alone.
    return release == Release::Same ? bare + ",/," + bare : bare;
}

StepLists SplitCodeString(std::string_view codes) {
    StepLists lists;
    const std::size_t slash = codes.find('/');
    if (slash == std::string_view::npos) {
        cutTokens(codes, lists.pressSteps);
        return lists;
    }
    // The string is split at its first "/", and the release part starts two characters later, so a
    // string ending in "/" or "/," has no release steps.
    cutTokens(codes.substr(0, slash), lists.pressSteps);
    // The character after "/" is the separator, always ",".
    if (slash + 2 <= codes.size())
        cutTokens(codes.substr(slash + 2), lists.releaseSteps);
    return lists;
}

std::string JoinCodeString(const std::vector<std::string>& pressSteps,
                           const std::vector<std::string>& releaseSteps) {
    // Tokens carry their own commas and are concatenated unchanged. "/," is written only when
    // release steps exist, so splitting "5,/,5" and joining it gives the same text back.
    std::string codes;
    for (const auto& token : pressSteps)
        codes += token;
    if (!releaseSteps.empty()) {
        codes += "/,";
        for (const auto& token : releaseSteps)
            codes += token;
    }
    return codes;
}

std::optional<long long> TokenNumber(std::string_view token) {
    std::string_view t = trim(withoutComma(trim(token)));
    const bool negative = !t.empty() && t.front() == '-';
    if (!t.empty() && (t.front() == '-' || t.front() == '+'))
        t.remove_prefix(1);
    if (t.empty())
        return std::nullopt;
    long long n = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The value stops growing once it passes step::LastStepCode, so long runs of digits cannot
        // overflow; every character is still checked to be a digit.
        if (n <= step::LastStepCode)
            n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

bool FirstStepPlaysAsNothing(std::string_view codes) {
    // Only the first token, up to the first "," or "/", is read; a first token that is not a
    // number gives false.
    const std::optional<long long> first = TokenNumber(codes.substr(0, codes.find_first_of(",/")));
    return first && !step::isStepCode(*first);
}

StepToken ClassifyToken(std::string_view text) {
    const std::string_view body = withoutComma(text);
    StepToken token;
    if (body.empty())
        return token;
    // A plain number outside the step codes classifies as no step at all.
    const std::optional<long long> number = TokenNumber(body);
    if (number && !step::isStepCode(*number))
        return token;
    switch (body.front()) {
    case '0':
    case '1':
        // The three digits after the first give the usage: "0004" is usage 4 going down, and
        // "1004" is the same key going up.
        if (!readDigits(body, 3, token.usage)) {
            token.kind = StepKind::NotANumber;
            break;
        }
        token.kind = body.front() == '0' ? StepKind::KeyDown : StepKind::KeyUp;
        token.scan = ScanOfUsage(token.usage);
        break;
    case '2':
        if (!readDigits(body, 4, token.hundredths)) {
            token.kind = StepKind::NotANumber;
        } else if (number && !step::isPause(*number)) {
            // Fewer than four digits after the "2" ("2050"): a step that plays as nothing.
            token.hundredths = 0;
        } else {
            token.kind = StepKind::Pause;
        }
        break;
    case '8':
        // Read by its fourth character: the last digit of Hold ('2') to Display Once ('7').
        if (body.size() >= 4 && body[3] >= '2' && body[3] <= '7') {
            token.kind = StepKind::LcdStep;
            token.lcdCode = static_cast<unsigned>(step::LcdHold + (body[3] - '2'));
        }
        break;
    default:
        break;
    }
    return token;
}

std::string KeyDisplayName(unsigned scan, const KeyNameSource& keyName) {
    // A scan beyond ScanToHid has no key and no name.
    if (scan >= ScanToHid.size())
        return {};
    if (IsPrintableScan(scan)) {
        const unsigned char c = win::scanCodeToChar(scan);
        return c ? std::string(1, static_cast<char>(c)) : std::string();
    }
    // Other keys are named by the caller's callback, and get no name when it is empty.
    return keyName ? keyName(static_cast<std::uint8_t>(scan)) : std::string();
}

std::string StepLineText(std::string_view token, bool codesOn, const KeyNameSource& keyName) {
    const std::string_view body = withoutComma(token);
    const StepToken classified = ClassifyToken(body);
    char buf[32];
    switch (classified.kind) {
    case StepKind::KeyDown:
    case StepKind::KeyUp: {
        std::string line;
        if (codesOn) {
            // The usage shown is the one the scan converts back to, not the digits written in the
            // token.
            std::snprintf(buf, sizeof buf, "%03u, ", unsigned{UsageOfScan(classified.scan)});
            line = buf;
        }
        line += KeyDisplayName(classified.scan, keyName);
        line += classified.kind == StepKind::KeyDown ? " [Down]" : " [Up]";
        return line;
    }
    case StepKind::Pause:
        // Hundredths are shown as seconds: 125 gives "1.25 [sec]".
        std::snprintf(buf, sizeof buf, "%u.%02u [sec]", classified.hundredths / 100,
                      classified.hundredths % 100);
        return buf;
    case StepKind::LcdStep:
        return LcdStepNames[classified.lcdCode - step::LcdHold];
    case StepKind::NotANumber:
        return std::string(body) + " [not a number]";
    case StepKind::Other:
        break;
    }
    return std::string(body);
}

std::vector<std::string> StepListLines(const std::vector<std::string>& steps, bool codesOn,
                                       const KeyNameSource& keyName) {
    std::vector<std::string> lines;
    lines.reserve(steps.size() + 1);
    for (const auto& token : steps)
        lines.push_back(StepLineText(token, codesOn, keyName));
    lines.emplace_back();
    return lines;
}

std::string KeyToken(unsigned scan, bool down) {
    char buf[8];
    // The scan goes through UsageOfScan first; a pressed key with usage 4 gives "0004,", and its
    // release gives "1004,".
    std::snprintf(buf, sizeof buf, "%c%03u,", down ? '0' : '1', unsigned{UsageOfScan(scan)});
    return buf;
}

std::string PauseToken(unsigned hundredths) {
    char buf[16];
    // The hundredths follow the "2" as four digits: 50 gives "20050,".
    std::snprintf(buf, sizeof buf, "2%04u,", hundredths);
    return buf;
}

} // namespace designer
