// Import in the legend program's record form, and the export Tagsmith is started with.

#include "designer/catalogue.h"
#include "designer/layout_file.h"
#include "designer/legend.h"
#include "tavlo/testing/temp_dir.h"
#include "tavlo/text_reader.h"
#include "win/shell.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace designer;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

namespace {

// Shorthand for the array slot of a key on a layer.
std::size_t at(int key, int layer) {
    return static_cast<std::size_t>(elementIndex(key, layer));
}

TEST(LegendTest, ImportReadsRecordsOverTheDocument) {
    struct Case {
        const char* name;
        std::string bytes;
        ImportStatus status;
        bool stoppedEarly;
        int key, layer; // the entry looked at
        int functionType;
        std::string caption;
        double param;
        bool timeDelays;
    };
    // Param in this form is in hundredths: 150 imports as 1.5, 250 as 2.5 and -12 as -0.12. A
    // fraction is first rounded to whole hundredths, so 1.234 gives 0.01 and -250.6 gives -2.51. A
    // time-delay field of 7 reads as true. Captions keep the escape as written. A file's header
    // type does not select the page, so a type 2 record lands in the shown page.
    const std::vector<Case> cases = {
        {"hundredths", "1\r\n3,0,1,\"a\",1,150,1,\"0004,\"\r\n", ImportStatus::Imported, false, 3,
         0, 1, "a", 1.5, true},
        {"a record of the other layer", "1\n3,1,2,\"b\",0,250,7,\"3200\"\n", ImportStatus::Imported,
         false, 3, 1, 2, "b", 2.5, true},
        {"captions as written", "1\r\n3,0,1,\"say ^Qvqhi^Qvq\",0,-12,0,\"\"\r\n",
         ImportStatus::Imported, false, 3, 0, 1, "say ^Qvqhi^Qvq", -0.12, false},
        {"another type's file goes into the page shown", "2\r\n40,0,6,\"g\",0,0,0,\"6001\"\r\n",
         ImportStatus::Imported, false, 40, 0, 6, "g", 0, false},
        {"a header that is no number is read as the first record: a beep",
         "x\r\n3,0,1,\"a\",0,100,0,\"\"\r\n", ImportStatus::Imported, true, 3, 0, 9, "kept", 4,
         true},
        {"a fraction in the file: hundredths rounded to the nearest hundredth",
         "1\r\n3,0,1,\"a\",0,1.234,0,\"\"\r\n", ImportStatus::Imported, false, 3, 0, 1, "a", 0.01,
         false},
        {"a fraction that rounds up, and a negative one", "1\r\n3,0,1,\"a\",0,-250.6,0,\"\"\r\n",
         ImportStatus::Imported, false, 3, 0, 1, "a", -2.51, false},
        {"a bad record stops the reading, what came before stays",
         "1\r\n3,0,1,\"a\",0,5,0,\"\"\r\nbad\r\n4,0,1,\"b\",0,0,0,\"\"\r\n", ImportStatus::Imported,
         true, 3, 0, 1, "a", 0.05, false},
        {"header above 12", "13\r\n3,0,1,\"a\",0,0,0,\"\"\r\n", ImportStatus::InvalidDeviceType,
         false, 3, 0, 9, "kept", 4, true},
        {"header below 0", "-1\r\n", ImportStatus::InvalidDeviceType, false, 3, 0, 9, "kept", 4,
         true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyAssignments keys;
        // What the document held: kept unless a record names it.
        keys.FunctionType[at(3, 0)] = 9;
        keys.Caption[at(3, 0)] = "kept";
        keys.Param[at(3, 0)] = 4;
        keys.TimeDelays[at(3, 0)] = true;
        keys.Caption[at(0, 0)] = "untouched";
        writeFile(dir / "in.qz1", c.bytes);
        // importRecords writes into keys in place and returns the status with an optional stop
        // place.
        const ImportResult result = importRecords(dir / "in.qz1", keys);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.stoppedAt.has_value(), c.stoppedEarly);
        const auto e = at(c.key, c.layer);
        EXPECT_EQ(keys.FunctionType[e], c.functionType);
        EXPECT_EQ(keys.Caption[e], c.caption);
        EXPECT_DOUBLE_EQ(keys.Param[e], c.param);
        EXPECT_EQ(keys.TimeDelays[e], c.timeDelays);
        EXPECT_EQ(keys.Caption[at(0, 0)], "untouched");
        // Key 4 is named only after a bad record, so it stays empty in every case.
        EXPECT_EQ(keys.Caption[at(4, 0)], "");
    }
    KeyAssignments keys;
    // A path with no file reports NotFound and reads nothing.
    EXPECT_EQ(importRecords(dir / "missing.qz1", keys).status, ImportStatus::NotFound);
}

TEST(LegendTest, ExportHoldsParamTimesAHundredAndReadsBack) {
    KeyAssignments keys;
    const double params[] = {1.5, 0, 0.29, -2.5, 600};
    for (int k = 0; k < 5; ++k)
        keys.Param[at(k, 0)] = params[k];
    keys.Caption[at(1, 1)] = "say \"hi\"";
    keys.Codes[at(1, 1)] = "0004,";
    keys.FunctionType[at(1, 1)] = 1;
    // The legend form writes Param times 100 as a whole number: 1.5 as 150, -2.5 as -250, 600 as
    // 60000.
    const std::string bytes = layoutFileBytes(keys, 1, presentKeys(1), RecordForm::Legend);
    EXPECT_EQ(bytes.substr(0, 3), "1\r\n");
    // Each record is searched with the CR LF on both sides so that only a whole record can match.
    EXPECT_NE(bytes.find("\r\n0,0,0,\"\",0,150,0,\"\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n1,0,0,\"\",0,0,0,\"\"\r\n"), std::string::npos);
    // 0.29 x 100 is just short of 29 in binary; the file says 29.
    EXPECT_NE(bytes.find("\r\n2,0,0,\"\",0,29,0,\"\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n3,0,0,\"\",0,-250,0,\"\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n4,0,0,\"\",0,60000,0,\"\"\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n1,1,1,\"say ^Qvqhi^Qvq\",0,0,0,\"0004,\"\r\n"), std::string::npos);
    // Everything else is the layout file's own form.
    KeyAssignments plain = keys;
    for (double& p : plain.Param)
        p = 0;
    // With every Param zero, both forms must give the same bytes, so Param is the only field the
    // legend form changes.
    EXPECT_EQ(layoutFileBytes(plain, 1, presentKeys(1), RecordForm::Legend),
              layoutFileBytes(plain, 1, presentKeys(1)));

    // Imported again, the same values come back, and export as the same bytes.
    TempDir dir;
    writeFile(dir / "export.qz1", bytes);
    KeyAssignments back;
    ASSERT_EQ(importRecords(dir / "export.qz1", back).status, ImportStatus::Imported);
    // Import divides by 100, so each value returns as exported, and exporting again reproduces the
    // bytes.
    for (int k : {0, 1, 2, 3, 4})
        EXPECT_DOUBLE_EQ(back.Param[at(k, 0)], params[k]) << k;
    EXPECT_EQ(layoutFileBytes(back, 1, presentKeys(1), RecordForm::Legend), bytes);
}

TEST(LegendTest, ExportFileAndTagsmithParameters) {
    // The path joins the folder with a fixed temporary name and keeps the document name's
    // extension. A dot in a folder, as in keys.v2, is no extension, and a name without one gets
    // none.
    EXPECT_EQ(legendExportPath("/opt/tavlo/Plotwell Files", "Untitled.qz1"),
              "/opt/tavlo/Plotwell Files/temp_ce73c742-8032-4d1d-94ae-bfc716f643a6.qz1");
    EXPECT_EQ(legendExportPath("/opt/tavlo/Plotwell Files", "/home/u/keys.v2/lcd.q11"),
              "/opt/tavlo/Plotwell Files/temp_ce73c742-8032-4d1d-94ae-bfc716f643a6.q11");
    EXPECT_EQ(legendExportPath("/opt/tavlo/Plotwell Files", "/home/u/keys.v2/noext"),
              "/opt/tavlo/Plotwell Files/temp_ce73c742-8032-4d1d-94ae-bfc716f643a6");

    // The path is wrapped in double quotes and followed by a space and the number.
    EXPECT_EQ(tagsmithParameters("/opt/tavlo/Plotwell Files/x.qz1", 0),
              "\"/opt/tavlo/Plotwell Files/x.qz1\" 0");
    EXPECT_EQ(tagsmithParameters("/a/b.qz1", 1), "\"/a/b.qz1\" 1");
    // A folder name with a double quote in it stays one argument.
    const auto args = win::splitCommandLine(tagsmithParameters("/we\"ird\\\"/x.qz1", 1));
    // Split back with the shell's rules, the path must come out whole, quote and backslashes
    // included, with the number as a second argument.
    EXPECT_EQ(args, (std::vector<std::string>{"/we\"ird\\\"/x.qz1", "1"}));
}

} // namespace
