/*
 * Prints a list of the keys marked present, with one print job for each layer. The key numbers are
 * gathered first and cut into pages that fit below a four-line head. Each job repeats those pages
 * for the requested copies, either collated or uncollated. Every sheet draws the title, a device
 * and layer line and underlined column heads, then one row per key with its number, type name and
 * caption.
 */
#include "designer/key_list.h"

#include "designer/catalogue.h"
#include "designer/recent_files.h"

#include <algorithm>
#include <vector>

namespace designer {

namespace {

constexpr int KeyColumn = 100;
constexpr int TypeColumn = 400;
constexpr int CommentColumn = 1400;
constexpr int FirstKeyLine = 4;

} // namespace

// A type with no entry in the name table, including any negative one, prints as its number.
std::string KeyTypeName(int functionType) {
    if (functionType >= 0 && functionType < static_cast<int>(KeyTypeNames.size()))
        return KeyTypeNames[static_cast<std::size_t>(functionType)];
    return std::to_string(functionType);
}

void PrintKeyList(const Document& doc, const std::array<bool, KeyNumbers>& present,
                  const vcl::FontChoice& font, int copies, bool collate, vcl::Printer& printer) {
    printer.setFont(font);
    // The height of "W" is the line step for every row. It is at least 1, so the division below
    // never divides by zero.
    const int h = std::max(1, printer.textHeight("W"));
    // A sheet too small for the heads still takes one key, so that every key is printed.
    const int perPage = std::max(1, printer.pageHeight() / h - FirstKeyLine);
    // Collation only decides which loop repeats. With 2 copies and 3 pages, collated prints pages
    // 1,2,3,1,2,3 and uncollated prints 1,1,2,2,3,3.
    copies = std::max(1, copies);
    const int outerCopies = collate ? copies : 1;
    const int sheetCopies = collate ? 1 : copies;

    // The page count rounds up. For example, 25 keys at 10 per page make 3 pages.
    std::vector<int> keys;
    for (int k = 0; k < KeyNumbers; ++k)
        if (present[static_cast<std::size_t>(k)])
            keys.push_back(k);
    // A listing without keys still prints its heads once per copy.
    const int pages =
        std::max(1, static_cast<int>((keys.size() + static_cast<std::size_t>(perPage) - 1) /
                                     static_cast<std::size_t>(perPage)));

    // A device type that fails the check falls back to entry 0 of the device names.
    const std::string name = fileNamePart(doc.FileName);
    const std::string device =
        DeviceNames[static_cast<std::size_t>(isDeviceType(doc.DeviceType) ? doc.DeviceType : 0)];
    const KeyAssignments& assignments = doc.keys();
    vcl::FontChoice heads = font;
    heads.underline = true;

    printer.setTitle(name);
    // Each layer begins and ends its own document, so the layers come out as separate jobs.
    for (int layer = 0; layer < Layers; ++layer) {
        printer.beginDoc();
        bool firstSheet = true;
        for (int copy = 0; copy < outerCopies; ++copy) {
            for (int page = 0; page < pages; ++page) {
                for (int sheet = 0; sheet < sheetCopies; ++sheet) {
                    // A new page is started only between sheets, so a job never opens with a blank
                    // page.
                    if (!firstSheet)
                        printer.newPage();
                    firstSheet = false;
                    printer.textOut(KeyColumn, 0, "Tavlo Plotwell - " + name);
                    printer.textOut(KeyColumn, h,
                                    device + ", " + LayerNames[static_cast<std::size_t>(layer)] +
                                        " layer");
                    // The heads use an underlined copy of the font, and the plain font is set
                    // again before the rows.
                    printer.setFont(heads);
                    printer.textOut(KeyColumn, 3 * h, "Key");
                    printer.textOut(TypeColumn, 3 * h, "Key Type");
                    printer.textOut(CommentColumn, 3 * h, "Comment");
                    printer.setFont(font);
                    const std::size_t first = static_cast<std::size_t>(page * perPage);
                    const std::size_t last =
                        std::min(keys.size(), first + static_cast<std::size_t>(perPage));
                    for (std::size_t i = first; i < last; ++i) {
                        const int y = (FirstKeyLine + static_cast<int>(i - first)) * h;
                        // The key and layer are mapped to one index into the parallel assignment
                        // arrays.
                        const auto e = static_cast<std::size_t>(elementIndex(keys[i], layer));
                        printer.textOut(KeyColumn, y, std::to_string(keys[i]));
                        printer.textOut(TypeColumn, y, KeyTypeName(assignments.FunctionType[e]));
                        printer.textOut(CommentColumn, y, assignments.Caption[e]);
                    }
                }
            }
        }
        printer.endDoc();
    }
}

} // namespace designer
