// Writes the sample layout of every device type into the given folder, with the designer's own
// writer: each key of the page types one letter or digit on the green layer. On the LCD pad the
// key also shows its letter on the display, and its last two keys are LCD Backspace and LCD
// Clear All.

#include "designer/catalogue.h"
#include "designer/key_assignments.h"
#include "designer/layout_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace {

// The characters the keys type, with their keyboard usages.
std::pair<char, int> character(int n) {
    if (n < 26)
        return {static_cast<char>('a' + n), 4 + n};
    n -= 26;
    return {static_cast<char>(n == 9 ? '0' : '1' + n), 30 + n};
}

// The LCD pad's keys 14 and 15.
constexpr int LcdBackspaceKey = 14;

std::string code(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d,", value);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-sample-layouts FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    const std::pair<int, const char*> samples[] = {
        {1, "Pad20Sample.qz1"},   {2, "Bank58Sample.qz2"},  {3, "JoyPadSample.qz3"},
        {4, "JogPadSample.qz4"},  {5, "TreadleSample.qz5"}, {6, "ContactBoxSample.qz6"},
        {7, "Grid128Sample.qz7"}, {8, "Row16Sample.qz8"},   {11, "LCDSample.q11"},
    };
    for (const auto& [type, name] : samples) {
        const auto present = designer::presentKeys(type);
        auto keys = std::make_unique<designer::KeyAssignments>();
        int n = 0;
        for (int key = 0; key < designer::KeyNumbers && n < 36; ++key) {
            if (!present[static_cast<std::size_t>(key)])
                continue;
            const auto i = static_cast<std::size_t>(designer::elementIndex(key, 0));
            const bool lcd = type == 11;
            if (lcd && key >= LcdBackspaceKey) {
                keys->FunctionType[i] = 13; // an LCD function
                keys->Caption[i] = key == LcdBackspaceKey ? "LCD Backspace" : "LCD Clear All";
                keys->Codes[i] = key == LcdBackspaceKey ? "8000" : "8001";
                continue;
            }
            const auto [ch, usage] = character(n++);
            keys->FunctionType[i] = 1; // a macro
            keys->Caption[i] = std::string(1, ch);
            keys->Codes[i] = (lcd ? "8005," : "") + code(usage) + "/," + code(1000 + usage);
        }
        const std::string bytes = designer::layoutFileBytes(*keys, type, present);
        if (auto failure = designer::replaceFile(folder / name, bytes)) {
            std::fprintf(stderr, "make-sample-layouts: %s: %s\n", name, failure->c_str());
            return 1;
        }
    }
    return 0;
}
