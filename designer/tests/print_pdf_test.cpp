// The key list printed into a PDF file through the Qt printer, read back with pdftotext: every
// text of every sheet where the printer object was told to put it.

#include "designer/catalogue.h"
#include "designer/document.h"
#include "designer/key_list.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/qt_services.h"
#include "vcl/scripted_services.h"

#include <QPageLayout>
#include <QPrinter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace designer;

namespace {

struct Word {
    double x, y; // top left, in points
    std::string text;
};

// The pages of a PDF file as pdftotext's bounding-box output gives them, word by word.
std::vector<std::vector<Word>> pdfWords(const std::filesystem::path& pdf,
                                        const std::filesystem::path& out) {
    const std::string command =
        "pdftotext -bbox '" + pdf.string() + "' '" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<std::vector<Word>> pages;
    // The value of `name="..."` in a line of pdftotext's box listing.
    auto attribute = [](const std::string& line, const std::string& name) {
        const std::size_t at = line.find(name + "=\"");
        if (at == std::string::npos)
            return std::string();
        const std::size_t from = at + name.size() + 2;
        return line.substr(from, line.find('"', from) - from);
    };
    std::istringstream in(tavlo::testing::readFile(out));
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("<page ") != std::string::npos) {
            pages.emplace_back();
            continue;
        }
        const std::size_t open = line.find("<word ");
        const std::size_t textAt = line.find('>', open);
        const std::size_t close = line.find("</word>");
        if (open == std::string::npos || close == std::string::npos || pages.empty())
            continue;
        pages.back().push_back({std::stod(attribute(line, "xMin")),
                                std::stod(attribute(line, "yMin")),
                                line.substr(textAt + 1, close - textAt - 1)});
    }
    return pages;
}

// A sheet as lines "line n: x text | x text", texts at the same column start joined by blanks.
using Lines = std::vector<std::string>;

Lines expectedLines(const std::vector<vcl::PrintedText>& sheet, int h) {
    std::map<int, std::map<int, std::string>> rows;
    for (const auto& t : sheet)
        if (!t.text.empty())
            rows[t.y / h][t.x] = t.text;
    Lines out;
    for (const auto& [n, columns] : rows) {
        std::string line = "line " + std::to_string(n) + ":";
        for (const auto& [x, text] : columns)
            line += " " + std::to_string(x) + " " + text + " |";
        out.push_back(line);
    }
    return out;
}

// The words of a page in printer pixels from the page's first word, which the listing puts at
// (100, 0), each on its nearest line. A word that starts at a column begins that column's text,
// any other word continues the text before it. A word off its line, or a line's first word off
// every column, shows its position.
Lines pageLines(const std::vector<Word>& words, const Word& origin, int h, double dotsPerPoint) {
    struct Placed {
        double x;
        std::string text;
    };
    std::map<int, std::vector<Placed>> rows;
    for (const Word& w : words) {
        const double x = 100 + (w.x - origin.x) * dotsPerPoint;
        const double y = (w.y - origin.y) * dotsPerPoint;
        const int n = static_cast<int>(std::lround(y / h));
        std::string text = w.text;
        // The PDF's font sets "ff", "fi" and "fl" as one glyph.
        for (const auto& [ligature, letters] :
             {std::pair{"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}})
            for (std::size_t at; (at = text.find(ligature)) != std::string::npos;)
                text.replace(at, 3, letters);
        if (std::abs(y - n * h) > h / 4.0)
            text = "@y" + std::to_string(std::lround(y)) + " " + text;
        rows[n].push_back({x, text});
    }
    Lines out;
    for (auto& [n, placed] : rows) {
        std::sort(placed.begin(), placed.end(),
                  [](const Placed& a, const Placed& b) { return a.x < b.x; });
        std::map<int, std::string> columns;
        int column = -1;
        for (const Placed& p : placed) {
            for (int c : {100, 400, 1400})
                if (std::abs(p.x - c) <= 8)
                    column = c;
            if (column < 0)
                column = static_cast<int>(std::lround(p.x));
            std::string& text = columns[column];
            text += (text.empty() ? "" : " ") + p.text;
        }
        std::string line = "line " + std::to_string(n) + ":";
        for (const auto& [x, text] : columns)
            line += " " + std::to_string(x) + " " + text + " |";
        out.push_back(line);
    }
    return out;
}

TEST(PrintToPdfTest, EveryTextOfEverySheetStandsWhereItWasPrinted) {
    tavlo::testing::TempDir dir;
    Document doc;
    doc.FileName = "/home/u/layouts/my keys.qz7";
    for (int k = 0; k < KeyNumbers; ++k) {
        const auto e = static_cast<std::size_t>(elementIndex(k, k % 2));
        doc.keys().FunctionType[e] = k % 14;
        doc.keys().Caption[e] = k % 3 ? "Key " + std::to_string(k) + " caption" : "";
    }
    const vcl::FontChoice font{"Arial", 12};

    struct Case {
        const char* name;
        int type; // 7: 128 keys, more than a sheet holds
        bool keys;
        int copies;
        bool collate;
    };
    const Case cases[] = {
        {"a Treadle", 5, true, 1, false},          {"longer than a sheet", 7, true, 1, false},
        {"two copies collated", 7, true, 2, true}, {"two copies sheet by sheet", 7, true, 2, false},
        {"an empty listing", 7, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.DeviceType = c.type;
        const auto present = c.keys ? presentKeys(c.type) : std::array<bool, KeyNumbers>{};
        const auto pdf = dir / "keys.pdf";
        vcl::QtServices qt;
        vcl::PrintChoice choice;
        choice.outputFile = pdf.string();
        auto printer = qt.printer(choice);
        printer->setFont(font);
        const int h = printer->textHeight("W");
        const int pageHeight = printer->pageHeight();
        ASSERT_GT(h, 0);
        PrintKeyList(doc, present, font, c.copies, c.collate, *printer);
        printer.reset(); // the file is finished

        // What the listing told the printer object, on a recorder of the same measures.
        vcl::ScriptedServices recorder;
        recorder.printerTextHeight = h;
        recorder.printerPageHeight = pageHeight;
        PrintKeyList(doc, present, font, c.copies, c.collate,
                     *recorder.printer(vcl::PrintChoice{}));
        std::vector<std::vector<vcl::PrintedText>> sheets;
        for (const auto& job : recorder.printJobs)
            sheets.insert(sheets.end(), job.sheets.begin(), job.sheets.end());
        if (c.type == 7 && c.keys) {
            ASSERT_GT(recorder.printJobs[0].sheets.size(), static_cast<std::size_t>(c.copies));
        }

        // The sheet's origin is the top left corner of the printable area.
        QPrinter sample(QPrinter::HighResolution);
        sample.setOutputFormat(QPrinter::PdfFormat);
        const QRectF area = sample.pageLayout().paintRect(QPageLayout::Point);

        const auto pages = pdfWords(pdf, dir / "words.html");
        ASSERT_FALSE(pages.empty()) << "pdftotext (poppler-utils) is missing or failed";
        // Both jobs went into the one file, the green sheets first.
        ASSERT_EQ(pages.size(), sheets.size());
        for (std::size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE("sheet " + std::to_string(p + 1));
            ASSERT_FALSE(pages[p].empty());
            EXPECT_EQ(pages[p][0].text, "Tavlo");
            EXPECT_NEAR(pages[p][0].x, area.left() + 100 * 72.0 / 300, 2);
            EXPECT_NEAR(pages[p][0].y, area.top(), 2);
            EXPECT_EQ(pageLines(pages[p], pages[p][0], h, 300.0 / 72), expectedLines(sheets[p], h));
        }
    }
}

} // namespace
