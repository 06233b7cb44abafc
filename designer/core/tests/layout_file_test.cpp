/*
 * Exercises the layout file format from both ends. layoutFileBytes turns a KeyAssignments table
 * into CR LF lines: a device-type header, then one record per key of the page on each layer.
 * readLayout parses such bytes back into a LoadedLayout that holds a status, an optional stop
 * place and the list of cut fields. Document wraps both with file access, message boxes and beeps.
 * The free tests drive the writer and reader directly through small helpers, while DocumentTest
 * runs Document against scripted UI services in a temporary folder so that every box, beep and
 * file left behind can be checked.
 */
#include "designer/catalogue.h"
#include "designer/document.h"
#include "designer/layout_file.h"
#include "tavlo/layout_writer.h"
#include "tavlo/testing/long_fields.h"
#include "tavlo/testing/temp_dir.h"
#include "tavlo/text_reader.h"
#include "vcl/scripted_services.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using namespace designer;
using tavlo::testing::readFile;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

namespace {

// Inclusive at both ends: range(0, 19) yields the 20 keys 0..19, and a from above to yields an
// empty vector.
std::vector<int> range(int from, int to) {
    std::vector<int> keys;
    for (int k = from; k <= to; ++k)
        keys.push_back(k);
    return keys;
}

// Appends b after a and keeps the order, so join(range(0, 7), range(20, 89)) gives 8 + 70 = 78
// keys with 8..19 missing.
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Splits on CR LF only, so a bare CR or LF stays inside a line. A trailing CR LF ends the loop
// without an empty last element: "5\r\n16\r\n" gives {"5", "16"}. This is why a header and six
// records count as seven lines.
std::vector<std::string> lines(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(bytes.substr(start));
            break;
        }
        out.push_back(bytes.substr(start, end - start));
        // Step past both bytes of the separator.
        start = end + 2;
    }
    return out;
}

// Runs the reader over an in-memory buffer. currentType is the type shown, which ReadingFiles
// expects back when the header cannot be read or is absent.
LoadedLayout read(const std::string& bytes, int currentType = 1) {
    tavlo::TextReader in(bytes);
    LoadedLayout out;
    readLayout(in, currentType, out);
    return out;
}

} // namespace

// Every device type writes one record per key of its page on each layer, layer 0 first.
TEST(LayoutFileTest, EveryDeviceTypeWritesTheKeysOfItsPage) {
    // keyCount is not always the number of written keys. Type 3 writes the 52 keys 12..63 yet
    // reports 64, and type 4 writes 78 yet reports 90. firstKey also need not be the first key
    // written: type 2 starts at 0 but reports 20.
    struct Case {
        int type;
        std::vector<int> keys;
        int keyCount;
        int firstKey;
    };
    const std::vector<Case> cases = {
        {1, range(0, 19), 20, 0},   {2, range(0, 57), 58, 20},
        {3, range(12, 63), 64, 20}, {4, join(range(0, 7), range(20, 89)), 90, 20},
        {5, {16, 32, 48}, 3, 16},   {6, range(0, 11), 12, 11},
        {7, range(0, 127), 128, 0}, {8, range(0, 15), 16, 0},
        {11, range(0, 15), 16, 0},  {0, range(0, 19), 20, 0},
        {9, range(0, 19), 20, 0},   {10, range(0, 19), 20, 0},
        {12, range(0, 19), 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("device type " + std::to_string(c.type));
        KeyAssignments keys;
        const auto present = presentKeys(c.type);
        const auto got = lines(layoutFileBytes(keys, c.type, present));
        // One header line, plus each key once per layer: type 5 has 3 keys, so 1 + 2 * 3 = 7
        // lines.
        ASSERT_EQ(got.size(), 1 + 2 * c.keys.size());
        EXPECT_EQ(got[0], std::to_string(c.type));
        std::size_t line = 1;
        // An empty KeyAssignments writes every field at its zero or empty value, so records differ
        // only in key and layer. Every key of layer 0 comes before any key of layer 1.
        for (int layer = 0; layer < 2; ++layer)
            for (int k : c.keys)
                EXPECT_EQ(got[line++],
                          std::to_string(k) + "," + std::to_string(layer) + ",0,\"\",0,0,0,\"\"");
        EXPECT_EQ(KeyCount(c.type), c.keyCount);
        EXPECT_EQ(firstKey(c.type), c.firstKey);
        // present is indexed by key number, so the key firstKey reports must be one the page has.
        EXPECT_TRUE(present[static_cast<std::size_t>(c.firstKey)]);
    }
}

TEST(LayoutFileTest, NewTreadleLayoutIsSixRecordsWithCrLf) {
    KeyAssignments keys;
    // Compared as raw bytes, so the CR LF after the last record, which lines() would hide, is
    // checked too.
    EXPECT_EQ(layoutFileBytes(keys, 5, presentKeys(5)),
              "5\r\n16,0,0,\"\",0,0,0,\"\"\r\n32,0,0,\"\",0,0,0,\"\"\r\n48,0,0,\"\",0,0,0,\"\"\r\n"
              "16,1,0,\"\",0,0,0,\"\"\r\n32,1,0,\"\",0,0,0,\"\"\r\n48,1,0,\"\",0,0,0,\"\"\r\n");
}

TEST(LayoutFileTest, RecordFieldsAreWrittenInFileOrder) {
    KeyAssignments keys;
    // elementIndex gives the slot of a key on a layer in every KeyAssignments array: here key 5 on
    // layer 1.
    const auto i = static_cast<std::size_t>(elementIndex(5, 1));
    keys.FunctionType[i] = 2;
    keys.Caption[i] = "Say \"hi\", 100%";
    keys.AutoRepeat[i] = -3;
    keys.Param[i] = 600;
    keys.TimeDelays[i] = true;
    keys.Codes[i] = "3200,/,3200";
    const auto got = lines(layoutFileBytes(keys, 1, presentKeys(1)));
    // The index 1 + 20 + 5 skips the header and the 20 layer-0 records of type 1 to reach key 5 on
    // layer 1. Each double quote of the caption is written as the escape shown, while commas and
    // percent signs pass as they are. TimeDelays true is written as 1.
    EXPECT_EQ(got[1 + 20 + 5], "5,1,2,\"Say ^Qvqhi^Qvq, 100%\",-3,600,1,\"3200,/,3200\"");
}

// What the designer writes it reads back, for the texts that could trip the format.
TEST(LayoutFileTest, TextsRoundTrip) {
    // caption and codes are written; readBack is what the caption must read as. The codes must
    // always come back unchanged.
    struct Case {
        std::string caption;
        std::string codes;
        std::string readBack; // the caption as read
    };
    // The last case uses 3070 and 3071 characters, the longest caption and codes the writer
    // accepts.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"Left \"Mouse\" Click", "3200,/,3200", "Left \"Mouse\" Click"},
        {"a,b,,c", "1,2", "a,b,,c"},
        {"100% %s %i %n", "%d", "100% %s %i %n"},
        {"\"", "", "\""},
        {"caret ^ and ^Q", "^", "caret ^ and ^Q"},
        // The escape itself in a caption is not reversible: it comes back as a quote.
        {"odd ^Qvq here", "", "odd \" here"},
        {"Latin-1 \xe9\xfc\xff", "", "Latin-1 \xe9\xfc\xff"},
        {std::string(3070, 'x'), std::string(3071, '1'), std::string(3070, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.substr(0, 40));
        KeyAssignments keys;
        // Key 7 on layer 0 of a type 1 page. The slots after it are checked so that a long or odd
        // field is shown not to spill into the next record.
        const auto i = static_cast<std::size_t>(elementIndex(7, 0));
        keys.FunctionType[i] = 1;
        keys.Caption[i] = c.caption;
        keys.Codes[i] = c.codes;
        keys.AutoRepeat[i] = 1;
        keys.Param[i] = -12;
        keys.TimeDelays[i] = true;
        const auto loaded = read(layoutFileBytes(keys, 1, presentKeys(1)));
        ASSERT_EQ(loaded.status, LoadStatus::Loaded);
        EXPECT_FALSE(loaded.stoppedAt);
        EXPECT_EQ(loaded.keys.Caption[i], c.readBack);
        EXPECT_EQ(loaded.keys.Codes[i], c.codes);
        EXPECT_EQ(loaded.keys.FunctionType[i], 1);
        EXPECT_EQ(loaded.keys.AutoRepeat[i], 1);
        EXPECT_EQ(loaded.keys.Param[i], -12);
        EXPECT_TRUE(loaded.keys.TimeDelays[i]);
        // The neighbours are untouched by the long or odd fields.
        EXPECT_EQ(loaded.keys.FunctionType[i + 2], 0);
        EXPECT_EQ(loaded.keys.Caption[i + 1], "");
    }
}

// A field's bytes come back as they were read: the reader turns CR LF into a line feed and
// the writer turns it back, inside a field as at the end of a line.
TEST(LayoutFileTest, LineBreaksInsideFieldsSurviveReadingAndWriting) {
    // Each record is key 0 on layer 0, the first record type 1 writes, so the written bytes must
    // begin with exactly the header and record that were read. The cases cover CR LF inside a
    // caption, a lone CR before CR LF, a CR alone, and CR LF inside the codes.
    for (const std::string& record : {
             std::string("0,0,1,\"line1\r\nline2\",0,0,0,\"\"\r\n"),
             std::string("0,0,1,\"lone\r\r\nbefore\",0,0,0,\"\"\r\n"),
             std::string("0,0,1,\"cr\ronly\",0,0,0,\"0004,\r\n1004,\"\r\n"),
             std::string("0,0,1,\"\r\n\r\n\",0,0,0,\"\r\r\n\"\r\n"),
         }) {
        SCOPED_TRACE(::testing::PrintToString(record));
        const auto loaded = read("1\r\n" + record);
        ASSERT_FALSE(loaded.stoppedAt);
        const std::string written = layoutFileBytes(loaded.keys, 1, presentKeys(1));
        // Only the header and this one record are compared; the rest of the output is the
        // untouched keys of the page.
        EXPECT_EQ(written.substr(0, 3 + record.size()), "1\r\n" + record);
    }
}

TEST(LayoutFileTest, ReadingFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        LoadStatus status;
        int type;
        int stopLine; // the line the records stopped at, 0 when they did not
        // key, layer, FunctionType, Caption of one element to check
        int key, layer, functionType;
        std::string caption;
    };
    const std::vector<Case> cases = {
        {"header only", "7\r\n", LoadStatus::Loaded, 7, 0, 0, 0, 0, ""},
        {"header of 10", "10\r\n3,1,2,\"x\",1,0,0,\"3200\"\r\n", LoadStatus::Loaded, 10, 0, 3, 1, 2,
         "x"},
        {"header of 0", "0\r\n", LoadStatus::Loaded, 0, 0, 0, 0, 0, ""},
        {"header of 12", "12\r\n", LoadStatus::Loaded, 12, 0, 0, 0, 0, ""},
        {"header of 13", "13\r\n", LoadStatus::InvalidDeviceType, 0, 0, 0, 0, 0, ""},
        {"header of -1", "-1\r\n", LoadStatus::InvalidDeviceType, 0, 0, 0, 0, 0, ""},
        {"non-numeric header keeps the type shown", "Pad\r\n0,0,1,\"a\",0,0,0,\"\"\r\n",
         LoadStatus::Loaded, 4, 1, 0, 0, 0, ""},
        {"empty file", "", LoadStatus::Loaded, 4, 0, 0, 0, 0, ""},
        {"record read twice, the later wins",
         "1\r\n3,0,1,\"first\",0,0,0,\"\"\r\n4,0,1,\"\",0,0,0,\"\"\r\n3,0,2,\"second\",0,0,0,"
         "\"\"\r\n",
         LoadStatus::Loaded, 1, 0, 3, 0, 2, "second"},
        {"bare line feeds", "2\n3,1,2,\"x\",1,0,0,\"3200\"\n", LoadStatus::Loaded, 2, 0, 3, 1, 2,
         "x"},
        {"no line end at the end", "2\r\n3,1,2,\"x\",1,0,0,\"3200\"", LoadStatus::Loaded, 2, 0, 3,
         1, 2, "x"},
        {"truncated last record keeps what came before",
         "1\r\n3,0,1,\"whole\",0,0,0,\"\"\r\n5,0,2,\"cut", LoadStatus::Loaded, 1, 0, 3, 0, 1,
         "whole"},
        {"truncated last record keeps its start", "1\r\n3,0,1,\"whole\",0,0,0,\"\"\r\n5,0,2,\"cut",
         LoadStatus::Loaded, 1, 0, 5, 0, 2, "cut"},
        {"a record cut inside its numbers beeps", "1\r\n3,0,1,\"whole\",0,0,0,\"\"\r\n5,0",
         LoadStatus::Loaded, 1, 3, 3, 0, 1, "whole"},
        {"a garbled record stops the reading", "1\r\nx,0,1,\"a\",0,0,0,\"\"\r\n",
         LoadStatus::Loaded, 1, 2, 0, 0, 0, ""},
        {"numbers in hex and octal as %i reads them", "0x7\r\n0x10,01,010,\"h\",0,0,0,\"\"\r\n",
         LoadStatus::Loaded, 7, 0, 16, 1, 8, "h"},
        {"key outside 0..127 is skipped, the next record read",
         "1\r\n128,0,1,\"out\",0,0,0,\"\"\r\n-1,0,1,\"neg\",0,0,0,\"\"\r\n2,0,5,\"in\",0,0,0,"
         "\"\"\r\n",
         LoadStatus::Loaded, 1, 0, 2, 0, 5, "in"},
        {"layer other than 0 or 1 is skipped",
         "1\r\n2,2,1,\"bad\",0,0,0,\"\"\r\n2,0,5,\"in\",0,0,0,\"\"\r\n", LoadStatus::Loaded, 1, 0,
         2, 1, 0, ""},
        {"a key that the page lacks stays in the document", "5\r\n3,0,1,\"kept\",0,0,0,\"\"\r\n",
         LoadStatus::Loaded, 5, 0, 3, 0, 1, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is read with 4 as the type shown. A header that is no number, or no header at
        // all, leaves 4; headers 0..12 are taken, and 13 or -1 give InvalidDeviceType.
        const auto loaded = read(c.bytes, 4);
        EXPECT_EQ(loaded.status, c.status);
        if (c.status != LoadStatus::Loaded)
            continue;
        EXPECT_EQ(loaded.deviceType, c.type);
        // No stop place compares as 0, matching the Case convention.
        EXPECT_EQ(loaded.stoppedAt ? loaded.stoppedAt->line : 0, c.stopLine);
        // Cases that name no record look at key 0 on layer 0, which must stay zero and empty.
        const auto i = static_cast<std::size_t>(elementIndex(c.key, c.layer));
        EXPECT_EQ(loaded.keys.FunctionType[i], c.functionType);
        EXPECT_EQ(loaded.keys.Caption[i], c.caption);
    }
}

// An imported layout holds hundredths as fractions ("1.5"): read back, the fraction is kept and
// the flag after it is not lost (a protected clip key's recording mark lives there).
TEST(LayoutFileTest, AFractionalParamReadsBackWithTheNumbersAfterIt) {
    // Param sits between the auto repeat and the time-delay flag. A misread fraction would shift
    // the fields after it, so the flag 1 and the codes are checked too.
    const struct {
        const char* param;
        double value;
    } cases[] = {{"1.5", 1.5}, {"-0.25", -0.25}, {"0.5", 0.5}, {"29", 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        const std::string record =
            std::string("3,0,10,\"Protected\",0,") + c.param + ",1,\"4700\"\r\n";
        const auto loaded = read("1\r\n" + record);
        const auto i = static_cast<std::size_t>(elementIndex(3, 0));
        EXPECT_FALSE(loaded.stoppedAt);
        EXPECT_DOUBLE_EQ(loaded.keys.Param[i], c.value);
        EXPECT_TRUE(loaded.keys.TimeDelays[i]);
        EXPECT_EQ(loaded.keys.Codes[i], "4700");
        // Writing again must reproduce the record for key 3 on layer 0 byte for byte, fraction
        // included.
        EXPECT_NE(layoutFileBytes(loaded.keys, 1, presentKeys(1)).find(record), std::string::npos);
    }
}

// A Param reads as the number its text says, so saving it again writes the same text; one
// beyond the int range reads as the int the manager plays, with no digit dropped on the way.
TEST(LayoutFileTest, ParamReadsBackAsWrittenAndHeldToTheIntRange) {
    // Text beyond the int range reads as 2147483647 above or -2147483648 below, and saves as that
    // limit: 4294967296 writes 2147483647.
    const struct {
        const char* param;
        double value;
        const char* written;
    } cases[] = {
        {"0.3", 0.3, "0.3"},
        {"0.7", 0.7, "0.7"},
        {"-1.1", -1.1, "-1.1"},
        {"12.34", 12.34, "12.34"},
        {"2147483647", 2147483647, "2147483647"},
        {"4294967296", 2147483647, "2147483647"},
        {"30000000000", 2147483647, "2147483647"},
        {"-30000000000", -2147483648.0, "-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        const auto loaded = read("1\r\n3,0,1,\"m\",1," + std::string(c.param) + ",1,\"4,\"\r\n");
        const auto i = static_cast<std::size_t>(elementIndex(3, 0));
        // Exact comparison: the text 0.3 must read as the same double the literal 0.3 gives, or
        // the written text would change.
        EXPECT_EQ(loaded.keys.Param[i], c.value);
        EXPECT_TRUE(loaded.keys.TimeDelays[i]);
        const std::string record = "3,0,1,\"m\",1," + std::string(c.written) + ",1,\"4,\"\r\n";
        const std::string saved = layoutFileBytes(loaded.keys, 1, presentKeys(1));
        EXPECT_NE(saved.find(record), std::string::npos) << saved.substr(0, 200);
        // Saved and loaded again, nothing drifts.
        EXPECT_EQ(layoutFileBytes(read(saved).keys, 1, presentKeys(1)), saved);
    }
}

TEST(LayoutFileTest, ParamIsWrittenAsAPlainNumber) {
    // Whole values print without a decimal point, and fractions with only the digits they need.
    EXPECT_EQ(formatParam(600), "600");
    EXPECT_EQ(formatParam(-12), "-12");
    EXPECT_EQ(formatParam(0), "0");
    EXPECT_EQ(formatParam(1.5), "1.5");
}

// A field the reader would cut is refused, naming the key and layer, and so is a caption of the
// reader's full 3071 characters: captions stop at 3070, as earlier readers lost the numbers
// behind a longer one. Captions count as written, each quote four characters long.
TEST(LayoutFileTest, OverlongFieldsAreRefusedBeforeWriting) {
    // At four characters per quote, 767 quotes count 3068, so two more letters make 3070 and are
    // accepted, while three make 3071 and are refused. Codes may reach 3071 but not 3072.
    struct Case {
        const char* name;
        std::string caption;
        std::string codes;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"longest caption", std::string(3070, 'a'), "", false},
        {"caption one over", std::string(3071, 'a'), "", true},
        {"quotes grow past the limit", std::string(767, '"') + "abc", "", true},
        {"quotes just within", std::string(767, '"') + "ab", "", false},
        {"longest codes", "", std::string(3071, '1'), false},
        {"codes one over", "", std::string(3072, '1'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyAssignments keys;
        // Key 9 on layer 1 is on the type 1 page, so the refusal text must name both.
        const auto i = static_cast<std::size_t>(elementIndex(9, 1));
        keys.Caption[i] = c.caption;
        keys.Codes[i] = c.codes;
        const auto refusal = overlongField(keys, presentKeys(1));
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_NE(refusal->find("key 9"), std::string::npos) << *refusal;
            EXPECT_NE(refusal->find("layer 1"), std::string::npos) << *refusal;
        }
    }
    // A long field of a key the page does not have is never written, so it does not count.
    KeyAssignments keys;
    // Key 100 lies outside the 0..19 page of type 1.
    keys.Caption[static_cast<std::size_t>(elementIndex(100, 0))] = std::string(5000, 'a');
    EXPECT_FALSE(overlongField(keys, presentKeys(1)));
}

// An over-long field keeps 3071 characters (a caption 3070, what can be written again) and the
// rest of it is skipped: the cut is recorded with its key and layer, and every other field and
// record reads as written. A field of exactly 3071 characters reads whole.
TEST(LayoutFileTest, AnOverlongFieldLosesOnlyItsTail) {
    // The expected cut list names only key 3 on layer 0, whose caption and codes take the case's
    // lengths. Every other record of the layout must read exactly as built.
    for (const auto& c : tavlo::testing::longFieldCases()) {
        SCOPED_TRACE(c.name);
        const auto layout = tavlo::testing::longFieldLayout(c);
        const auto loaded = read(layout.bytes);
        ASSERT_EQ(loaded.status, LoadStatus::Loaded);
        EXPECT_FALSE(loaded.stoppedAt);
        std::vector<CutField> cut;
        // Over MaxQuotedField counts as cut. The caption entry (true) is listed before the codes
        // entry (false), and that order is part of the expectation.
        if (c.captionLength > tavlo::MaxQuotedField)
            cut.push_back({3, 0, true});
        if (c.codesLength > tavlo::MaxQuotedField)
            cut.push_back({3, 0, false});
        EXPECT_EQ(loaded.cutFields, cut);
        for (const tavlo::testing::RecordFields& r : layout.records) {
            SCOPED_TRACE("key " + std::to_string(r.key) + " layer " + std::to_string(r.layer));
            const auto i = static_cast<std::size_t>(elementIndex(r.key, r.layer));
            const bool captionCut = r.caption.size() > tavlo::MaxQuotedField;
            EXPECT_EQ(loaded.keys.FunctionType[i], r.functionType);
            // A cut caption keeps MaxCaptionField characters, fewer than a cut code string keeps;
            // a caption at or under the quoted limit comes back whole.
            EXPECT_EQ(loaded.keys.Caption[i],
                      r.caption.substr(0, captionCut ? tavlo::MaxCaptionField : r.caption.size()));
            EXPECT_EQ(loaded.keys.AutoRepeat[i], r.autoRepeat);
            EXPECT_EQ(loaded.keys.Param[i], r.param);
            EXPECT_EQ(loaded.keys.TimeDelays[i], r.timeDelays != 0);
            // substr stops at the string's length, so codes at or under the limit compare whole.
            EXPECT_EQ(loaded.keys.Codes[i], r.codes.substr(0, tavlo::MaxQuotedField));
        }
    }
}

// One notice after a load names every cut field and where the records stopped.
TEST(LayoutFileTest, ReadingNotice) {
    // The notice is a cut sentence listing each CutField as caption or code string with its key
    // and layer, then a stop sentence, then this closing sentence. With nothing to report it is
    // empty. Layer 0 is named Green and layer 1 Red.
    const std::string closing = "The file stays as it is unless the layout is saved over it.";
    const std::string cutText =
        "Text longer than a layout file holds was cut when the file was read: the caption of key "
        "0 on layer 0 (Green), the code string of key 2 on layer 1 (Red). ";
    const std::vector<CutField> cut = {{0, 0, true}, {2, 1, false}};
    EXPECT_EQ(readingNotice({}), "");
    EXPECT_EQ(readingNotice(cut), cutText + closing);
    EXPECT_EQ(readingNotice({}, StopPlace{7, true, 4, 1}),
              "Nothing was read from line 7 of the file on, after key 4 on layer 1 (Red): the "
              "numbers that begin the record there cannot be read. " +
                  closing);
    EXPECT_EQ(readingNotice(cut, StopPlace{2, false, 0, 0}),
              cutText +
                  "Nothing was read from line 2 of the file on: the numbers that begin the "
                  "record there cannot be read. " +
                  closing);
}

// ui is built before scope, which takes it, so the boxes and beeps Document raises land in ui. dir
// gives each test a fresh folder.
class DocumentTest : public ::testing::Test {
protected:
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope{ui};
    TempDir dir;
    Document doc;
};

// write clears Modified and remembers the file under DeviceFileNames for its type. The file holds
// a header plus 3 keys on 2 layers, which is 7 lines, and nothing else is left beside it.
TEST_F(DocumentTest, SaveAndLoadBack) {
    doc.DeviceType = 5;
    doc.FileName = (dir / "pedals.qz5").string();
    doc.keys().Caption[static_cast<std::size_t>(elementIndex(32, 1))] = "Centre \"Red\"";
    doc.Modified = true;
    ASSERT_TRUE(doc.write(presentKeys(5)));
    EXPECT_FALSE(doc.Modified);
    EXPECT_EQ(doc.DeviceFileNames[5], doc.FileName);
    EXPECT_EQ(lines(readFile(doc.FileName)).size(), 7u);
    // Nothing but the layout is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);

    // A fresh Document takes the type, name and contents from the file, and a clean load shows no
    // box.
    Document other;
    ASSERT_TRUE(other.load(doc.FileName));
    EXPECT_EQ(other.DeviceType, 5);
    EXPECT_EQ(other.FileName, doc.FileName);
    EXPECT_EQ(other.DeviceFileNames[5], doc.FileName);
    EXPECT_EQ(other.keys().Caption[static_cast<std::size_t>(elementIndex(32, 1))],
              "Centre \"Red\"");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DocumentTest, FailedLoadsChangeNothing) {
    struct Case {
        const char* name;
        const char* bytes; // nullptr: no file
        const char* message;
        const char* at = nullptr; // another path than the test's file
    };
    // Each failure must show exactly one box with its message. It must leave the type, name,
    // Modified flag, contents and remembered type 1 file as they were.
    const Case cases[] = {
        {"missing", nullptr, "Error:  file not found"},
        {"header 13", "13\r\n0,0,1,\"x\",0,0,0,\"\"\r\n", "Invalid device type, corrupt file"},
        {"header -1", "-1\r\n", "Invalid device type, corrupt file"},
        // A device never ends: it is refused like a file that does not open.
        {"a device", nullptr, "Error:  file not found", "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        doc.DeviceType = 2;
        doc.FileName = "kept.qz2";
        doc.Modified = true;
        doc.keys().Caption[0] = "mine";
        // The test's own path is removed first so that the missing case finds no file left by an
        // earlier case.
        const auto path = c.at ? std::filesystem::path(c.at) : dir / "bad.qz1";
        if (!c.at)
            std::filesystem::remove(path);
        if (c.bytes)
            writeFile(path, c.bytes);
        EXPECT_FALSE(doc.load(path.string()));
        ASSERT_EQ(ui.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Plotwell"});
        EXPECT_EQ(doc.DeviceType, 2);
        EXPECT_EQ(doc.FileName, "kept.qz2");
        EXPECT_TRUE(doc.Modified);
        EXPECT_EQ(doc.keys().Caption[0], "mine");
        EXPECT_EQ(doc.DeviceFileNames[1], "");
    }
}

// A record whose numbers cannot be read ends the reading: a beep, and a warning that says from
// where on nothing was read; what came before stays and the load counts.
TEST_F(DocumentTest, GarbledRecordIsReportedAndKeepsWhatWasRead) {
    const auto path = dir / "half.qz1";
    writeFile(path, "1\r\n3,0,1,\"ok\",0,0,0,\"\"\r\nnonsense\r\n4,0,1,\"lost\",0,0,0,\"\"\r\n");
    // Slot 40 is filled before loading to show that a load resets the document before reading.
    doc.keys().Caption[40] = "old";
    // A partial read still counts as a load and takes the file name; it is reported with one beep
    // and one warning box.
    ASSERT_TRUE(doc.load(path.string()));
    EXPECT_EQ(ui.beeps, 1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Plotwell");
    EXPECT_EQ(ui.boxes[0].icon, vcl::Icon::Warning);
    EXPECT_EQ(ui.boxes[0].text,
              "Nothing was read from line 3 of the file on, after key 3 on layer 0 (Green): the "
              "numbers that begin the record there cannot be read. The file stays as it is "
              "unless the layout is saved over it.");
    EXPECT_EQ(doc.FileName, path.string());
    EXPECT_EQ(doc.keys().Caption[static_cast<std::size_t>(elementIndex(3, 0))], "ok");
    EXPECT_EQ(doc.keys().Caption[static_cast<std::size_t>(elementIndex(4, 0))], "");
    EXPECT_EQ(doc.keys().Caption[40], ""); // the document was cleared first
}

TEST_F(DocumentTest, SaveThatCannotWriteReportsAndKeepsState) {
    // The folder does not exist, so opening for writing fails. The box carries the system's error
    // text, and Modified and DeviceFileNames are left as they were.
    doc.FileName = (dir / "no such folder" / "x.qz1").string();
    doc.Modified = true;
    EXPECT_FALSE(doc.write(presentKeys(1)));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Plotwell");
    EXPECT_NE(ui.boxes[0].text.find("No such file or directory"), std::string::npos)
        << ui.boxes[0].text;
    EXPECT_TRUE(doc.Modified);
    EXPECT_EQ(doc.DeviceFileNames[1], "");
}

TEST_F(DocumentTest, RefusedSaveLeavesTheOldFile) {
    const auto path = dir / "old.qz1";
    writeFile(path, "1\r\n");
    doc.FileName = path.string();
    doc.Modified = true;
    // 4000 characters of codes is over the limit, so write refuses before the file is touched and
    // the old one-line content remains.
    doc.keys().Codes[static_cast<std::size_t>(elementIndex(2, 0))] = std::string(4000, '1');
    EXPECT_FALSE(doc.write(presentKeys(1)));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("key 2 on layer 0"), std::string::npos) << ui.boxes[0].text;
    EXPECT_EQ(readFile(path), "1\r\n");
    EXPECT_TRUE(doc.Modified);
    EXPECT_EQ(doc.DeviceFileNames[1], "");
}

TEST_F(DocumentTest, SaveReplacesAFileAndKeepsItsPermissions) {
    const auto path = dir / "shared.qz1";
    // The old content is longer than the new, so the comparison shows nothing of it survives past
    // the new end. Mode 0640 must outlast the replacement.
    writeFile(path, "old contents that are longer than the new ones will be, by far and away\r\n");
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    doc.FileName = path.string();
    ASSERT_TRUE(doc.write(presentKeys(1)));
    EXPECT_EQ(readFile(path), layoutFileBytes(doc.keys(), 1, presentKeys(1)));
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
}
