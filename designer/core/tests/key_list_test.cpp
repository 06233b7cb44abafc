// The printed key list, on a recording printer: every text of every sheet with its place.

#include "designer/catalogue.h"
#include "designer/key_list.h"
#include "vcl/scripted_services.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace designer;
using Sheet = std::vector<std::string>;

namespace {

class KeyListTest : public ::testing::Test {
protected:
    vcl::ScriptedServices ui;
    Document doc;
    const vcl::FontChoice font{"Arial", 12};

    KeyListTest() {
        ui.printerTextHeight = 50;
        ui.printerPageHeight = 3000; // 60 lines: 56 keys a sheet
    }

    // Sets DeviceType so the heads name the device, then prints the keys presentKeys gives for
    // that type through a recording printer made with the same copies and collate choice.
    void print(int type, int copies = 1, bool collate = false) {
        doc.DeviceType = type;
        vcl::PrintChoice choice;
        choice.copies = copies;
        choice.collate = collate;
        auto printer = ui.printer(choice);
        PrintKeyList(doc, presentKeys(type), font, copies, collate, *printer);
    }
    void set(int key, int layer, int type, const std::string& caption) {
        // Writes straight into the layer's slot at elementIndex; captions show in the Comment
        // column at x 1400.
        const auto e = static_cast<std::size_t>(elementIndex(key, layer));
        doc.keys().FunctionType[e] = type;
        doc.keys().Caption[e] = caption;
    }
    // A sheet as "x,y text" lines, "_" marking underlined text.
    Sheet sheet(int job, int n) const {
        Sheet out;
        for (const auto& t :
             ui.printJobs.at(static_cast<std::size_t>(job)).sheets.at(static_cast<std::size_t>(n)))
            out.push_back(std::to_string(t.x) + "," + std::to_string(t.y) +
                          (t.underline ? " _" : " ") + t.text);
        return out;
    }
    // The key numbers a job's sheets list, sheet by sheet.
    std::vector<std::vector<std::string>> keysBySheet(int job) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& s : ui.printJobs.at(static_cast<std::size_t>(job)).sheets) {
            out.emplace_back();
            for (const auto& t : s)
                if (t.x == 100 && t.y >= 200)
                    out.back().push_back(t.text);
        }
        return out;
    }
    // The five texts every sheet starts with. The title carries the file name without its
    // directories, as the treadle test's full path shows.
    static Sheet heads(const std::string& name, const std::string& device,
                       const std::string& layer) {
        return {"100,0 Tavlo Plotwell - " + name, "100,50 " + device + ", " + layer + " layer",
                "100,150 _Key", "400,150 _Key Type", "1400,150 _Comment"};
    }
};

// One print job per layer, Green (layer 0) first and then Red (layer 1). Each of the keys 16, 32
// and 48 gets a line even when empty. Type 1 prints Macro, 8 prints Off, 0 prints Empty and 17
// prints its number.
TEST_F(KeyListTest, ATreadleListsItsThreePedalsOnEachLayer) {
    doc.FileName = "/home/u/layouts/feet.qz5";
    set(16, 0, 1, "Copy");
    set(32, 0, 8, "");
    set(48, 1, 17, "from elsewhere"); // a type beyond the table prints its number
    set(32, 1, 9, "wheel");
    print(5);
    ASSERT_EQ(ui.printJobs.size(), 2u);
    Sheet green = heads("feet.qz5", "Treadle", "Green");
    for (const char* line :
         {"100,200 16", "400,200 Macro", "1400,200 Copy", "100,250 32", "400,250 Off", "1400,250 ",
          "100,300 48", "400,300 Empty", "1400,300 "})
        green.push_back(line);
    Sheet red = heads("feet.qz5", "Treadle", "Red");
    for (const char* line :
         {"100,200 16", "400,200 Empty", "1400,200 ", "100,250 32", "400,250 ", "1400,250 wheel",
          "100,300 48", "400,300 17", "1400,300 from elsewhere"})
        red.push_back(line);
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        EXPECT_EQ(ui.printJobs[static_cast<std::size_t>(job)].title, "feet.qz5");
        EXPECT_TRUE(ui.printJobs[static_cast<std::size_t>(job)].ended);
        ASSERT_EQ(ui.printJobs[static_cast<std::size_t>(job)].sheets.size(), 1u);
    }
    EXPECT_EQ(sheet(0, 0), green);
    EXPECT_EQ(sheet(1, 0), red);
    // The print font, underlined only for the column heads.
    ASSERT_GE(ui.printerFonts.size(), 3u);
    EXPECT_EQ(ui.printerFonts[0].family, "Arial");
    EXPECT_EQ(ui.printerFonts[0].pointSize, 12);
    EXPECT_FALSE(ui.printerFonts[0].underline);
    EXPECT_TRUE(ui.printerFonts[1].underline);
    EXPECT_FALSE(ui.printerFonts[2].underline);
}

TEST_F(KeyListTest, ALongListingIsCutIntoSheetsOfLKeys) {
    // 1049 / 50 leaves 20 whole lines; the part-line left over is not used.
    ui.printerPageHeight = 1049; // 20 lines: 16 keys a sheet
    doc.FileName = "grid.qz7";
    // Type 7 lists 128 keys, so the Red job (job 1) needs 128 / 16 = 8 sheets.
    print(7);
    const auto sheets = keysBySheet(1);
    ASSERT_EQ(sheets.size(), 8u);
    int next = 0;
    for (const auto& s : sheets) {
        ASSERT_EQ(s.size(), 16u);
        for (const auto& key : s)
            EXPECT_EQ(key, std::to_string(next++));
    }
    // Each sheet starts at line 4 again and keeps its heads.
    EXPECT_EQ(sheet(1, 7)[5], "100,200 112");
    EXPECT_EQ(sheet(1, 7)[1], "100,50 Grid128, Red layer");
    EXPECT_EQ(sheet(1, 7).back(), "1400,950 ");
}

TEST_F(KeyListTest, CopiesComeCollatedOrSheetBySheet) {
    // 2000 / 50 = 40 lines, less 4 for the heads, so keys 0..35 fill the first sheet and 36..57
    // the second.
    ui.printerPageHeight = 2000; // 36 keys a sheet: the Bank58's 58 keys take two
    doc.FileName = "bank.qz2";
    const std::vector<std::string> first = {"0", "35"};
    const std::vector<std::string> second = {"36", "57"};
    struct Case {
        bool collate;
        std::vector<std::vector<std::string>> order; // first and last key of each sheet
    };
    const Case cases[] = {
        {true, {first, second, first, second}},
        {false, {first, first, second, second}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collate);
        // Jobs from the previous case are cleared so that each case counts only its own two.
        ui.printJobs.clear();
        print(2, 2, c.collate);
        ASSERT_EQ(ui.printJobs.size(), 2u);
        for (int job = 0; job < 2; ++job) {
            std::vector<std::vector<std::string>> order;
            for (const auto& s : keysBySheet(job))
                order.push_back({s.front(), s.back()});
            EXPECT_EQ(order, c.order);
        }
    }
}

// With no keys, each layer's job still has one sheet of heads for each of the 3 copies. DeviceType
// is set here because print() is not used.
TEST_F(KeyListTest, AListingWithoutKeysPrintsItsHeadsOncePerCopy) {
    doc.FileName = "Untitled.q11";
    doc.DeviceType = 11;
    auto printer = ui.printer(vcl::PrintChoice{});
    PrintKeyList(doc, {}, font, 3, true, *printer);
    ASSERT_EQ(ui.printJobs.size(), 2u);
    ASSERT_EQ(ui.printJobs[0].sheets.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(sheet(0, n), heads("Untitled.q11", "LCD", "Green"));
        EXPECT_EQ(sheet(1, n), heads("Untitled.q11", "LCD", "Red"));
    }
}

} // namespace
