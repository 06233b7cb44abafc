#pragma once

// Layout files whose key 3 holds a caption or a code string around the longest a reader keeps
// (3071 characters), between records of their own: whatever is cut of the long field, every
// other record must read as written, in every reader of both programs.

#include <cstddef>
#include <string>
#include <vector>

namespace tavlo::testing {

// One key record as a layout file holds it.
struct RecordFields {
    int key = 0, layer = 0, functionType = 0;
    std::string caption;
    int autoRepeat = 0, param = 0, timeDelays = 0;
    std::string codes;
};

inline std::string recordLine(const RecordFields& r) {
    return std::to_string(r.key) + "," + std::to_string(r.layer) + "," +
           std::to_string(r.functionType) + ",\"" + r.caption + "\"," +
           std::to_string(r.autoRepeat) + "," + std::to_string(r.param) + "," +
           std::to_string(r.timeDelays) + ",\"" + r.codes + "\"\r\n";
}

struct LongFieldCase {
    const char* name;
    std::size_t captionLength; // 0: a short caption of its own
    std::size_t codesLength;   // 0: a short macro of its own
};

// Each length on either side of the reader's 3071, as a caption and as a code string.
inline const std::vector<LongFieldCase>& longFieldCases() {
    static const std::vector<LongFieldCase> cases = {
        {"a caption of 3070", 3070, 0},      {"a caption of 3071", 3071, 0},
        {"a caption of 3072", 3072, 0},      {"a caption of 5000", 5000, 0},
        {"a code string of 3070", 0, 3070},  {"a code string of 3071", 0, 3071},
        {"a code string of 3072", 0, 3072},  {"a code string of 5000", 0, 5000},
        {"both fields of 5000", 5000, 5000},
    };
    return cases;
}

// A Pad20 layout: key 2, then key 3 (a macro with the numbers 1, 25, 1) with the long field(s),
// then keys 4, 5 and 19 and two records of layer 1, each with numbers and a macro of its own.
struct LongFieldLayout {
    std::vector<RecordFields> records; // in file order
    std::string bytes;
};

inline LongFieldLayout longFieldLayout(const LongFieldCase& c) {
    // Texts whose every stretch differs, with digits and commas, so that reading on from the
    // wrong place shows.
    auto text = [](std::size_t length, const std::string& unit) {
        std::string s;
        while (s.size() < length)
            s += unit + std::to_string(s.size()) + ",";
        return s.substr(0, length);
    };
    LongFieldLayout layout;
    layout.records = {
        {2, 0, 10, "Protected", 0, 0, 0, "4700"},
        {3, 0, 1, c.captionLength ? text(c.captionLength, "cap ") : "Three", 1, 25, 1,
         c.codesLength ? text(c.codesLength, "0004,1004,") : "0004,1004,"},
        {4, 0, 1, "Four", 0, 7, 0, "0005,1005,"},
        {5, 0, 1, "Five, 100%", 1, 600, 1, "0006,20050,1006,"},
        {19, 0, 2, "Left Mouse Click", 0, 0, 0, "3200,/,3201,"},
        {3, 1, 1, "Three red", 0, 0, 0, "0007,1007,"},
        {4, 1, 5, "Layer", 0, 0, 0, "7100,"},
    };
    layout.bytes = "1\r\n";
    for (const RecordFields& r : layout.records)
        layout.bytes += recordLine(r);
    return layout;
}

} // namespace tavlo::testing
