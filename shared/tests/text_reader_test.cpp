#include "tavlo/testing/long_fields.h"
#include "tavlo/testing/temp_dir.h"
#include "tavlo/text_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tavlo {
namespace {

struct IntCase {
    const char* input;
    int expectedCount; // readInts(3)
    int a, b, c;
    int next; // first character left unread
};

TEST(ReadIntsTest, ScanfIntegerRules) {
    const IntCase cases[] = {
        {"5,0,2,\"x\"", 3, 5, 0, 2, ','},
        {"  \r\n 12,1,-3\n", 3, 12, 1, -3, '\n'},
        {"010,0x1F,+7", 3, 8, 31, 7, TextReader::Eof},
        {"5 ,0,2", 1, 5, 0, 0, ' '},             // the comma must follow its number
        {"5, 0,2", 3, 5, 0, 2, TextReader::Eof}, // blanks before a number are skipped
        {"abc", 0, 0, 0, 0, 'a'},
        {"", -1, 0, 0, 0, TextReader::Eof},
        {"  \n", -1, 0, 0, 0, TextReader::Eof},
        {"7,", 1, 7, 0, 0, TextReader::Eof},
        {"99999999999,1,1", 3, 2147483647, 1, 1, TextReader::Eof},
        {"600.5,1,0", 1, 600, 0, 0, '.'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TextReader in(c.input);
        int v[3] = {0, 0, 0};
        EXPECT_EQ(readInts(in, v, 3), c.expectedCount);
        if (c.expectedCount >= 1) {
            EXPECT_EQ(v[0], c.a);
        }
        if (c.expectedCount >= 2) {
            EXPECT_EQ(v[1], c.b);
        }
        if (c.expectedCount >= 3) {
            EXPECT_EQ(v[2], c.c);
        }
        EXPECT_EQ(in.peek(), c.next);
    }
}

// With `exact`, a number keeps its fraction, converted correctly rounded (so that what the
// designer writes reads back equal), and is held to the int range like the integer beside it:
// both programs read the same number, whatever digits follow.
TEST(ReadIntsTest, ExactNumbersAreRoundedOnceAndHeldToTheIntRange) {
    const struct {
        const char* input;
        int value;
        double exact;
        int next;
    } cases[] = {
        {"0.3,", 0, 0.3, ','},
        {"0.1,", 0, 0.1, ','},
        {"-2.675,", -2, -2.675, ','},
        {"1234.5678,", 1234, 1234.5678, ','},
        {"0.30000000000000004,", 0, 0.30000000000000004, ','},
        {"5.,", 5, 5.0, ','},
        {"600,", 600, 600.0, ','},
        {"010.5,", 8, 8.5, ','}, // an octal whole part keeps its decimal fraction
        {"0x10.5,", 16, 16.0, '.'},
        {"2147483647,", 2147483647, 2147483647.0, ','},
        {"2147483647.5,", 2147483647, 2147483647.0, ','},
        {"2147483648,", 2147483647, 2147483647.0, ','},
        {"4294967296,", 2147483647, 2147483647.0, ','},
        {"30000000000,", 2147483647, 2147483647.0, ','},
        {"-2147483648,", -2147483647 - 1, -2147483648.0, ','},
        {"-2147483648.5,", -2147483647 - 1, -2147483648.0, ','},
        {"-30000000000.25,", -2147483647 - 1, -2147483648.0, ','},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TextReader in(c.input);
        int value = 0;
        double exact = 0;
        EXPECT_EQ(readInts(in, &value, 1, &exact), 1);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(in.peek(), c.next);
    }
}

TEST(TextReaderTest, CarriageReturnBeforeLineFeedReadsAsOne) {
    TextReader in("a\r\nb\rc\n");
    std::string got;
    for (int ch; (ch = in.get()) != TextReader::Eof;)
        got.push_back(static_cast<char>(ch));
    EXPECT_EQ(got, "a\nb\rc\n");
}

TEST(ReadQuotedFieldTest, FieldsAndSeparators) {
    TextReader in("5,0,2,\"Left, 100%\",1,0,0,\"3200,/,3201,\"\r\n7,1,0,\"\",0,0,0,\"\"\n");
    int v[3];
    ASSERT_EQ(readInts(in, v, 3), 3);
    EXPECT_EQ(ReadQuotedField(in), "Left, 100%");
    ASSERT_EQ(readInts(in, v, 3), 3);
    EXPECT_EQ(ReadQuotedField(in), "3200,/,3201,");
    ASSERT_EQ(readInts(in, v, 3), 3);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(ReadQuotedField(in), "");
    ASSERT_EQ(readInts(in, v, 3), 3);
    EXPECT_EQ(ReadQuotedField(in), "");
    EXPECT_TRUE(in.atEnd());
}

TEST(ReadQuotedFieldTest, EndOfInputGivesWhatWasRead) {
    TextReader none("no quote here");
    EXPECT_EQ(ReadQuotedField(none), "");
    TextReader open("\"half a fie");
    EXPECT_EQ(ReadQuotedField(open), "half a fie");
}

// A field longer than the reader keeps loses only its own tail: the numbers and fields after it
// read as written. One of exactly the kept length is whole.
TEST(ReadQuotedFieldTest, OverlongFieldsLoseOnlyTheirTail) {
    for (const auto& c : testing::longFieldCases()) {
        SCOPED_TRACE(c.name);
        const auto layout = testing::longFieldLayout(c);
        TextReader in(layout.bytes);
        int header = 0;
        ASSERT_TRUE(readInt(in, header));
        for (const testing::RecordFields& want : layout.records) {
            SCOPED_TRACE("key " + std::to_string(want.key) + " layer " +
                         std::to_string(want.layer));
            int lead[3] = {};
            ASSERT_EQ(readInts(in, lead, 3), 3);
            EXPECT_EQ(lead[0], want.key);
            EXPECT_EQ(lead[1], want.layer);
            EXPECT_EQ(lead[2], want.functionType);
            bool captionCut = true, codesCut = true;
            EXPECT_EQ(ReadQuotedField(in, &captionCut), want.caption.substr(0, MaxQuotedField));
            EXPECT_EQ(captionCut, want.caption.size() > MaxQuotedField);
            int rest[3] = {};
            ASSERT_EQ(readInts(in, rest, 3), 3);
            EXPECT_EQ(rest[0], want.autoRepeat);
            EXPECT_EQ(rest[1], want.param);
            EXPECT_EQ(rest[2], want.timeDelays);
            EXPECT_EQ(ReadQuotedField(in, &codesCut), want.codes.substr(0, MaxQuotedField));
            EXPECT_EQ(codesCut, want.codes.size() > MaxQuotedField);
        }
        EXPECT_TRUE(in.atEnd());
    }

    // A field the file ends in is what was kept; it was cut when it had more.
    for (const std::size_t length : {MaxQuotedField, MaxQuotedField + 1}) {
        TextReader open("\"" + std::string(length, 'a'));
        bool cut = false;
        EXPECT_EQ(ReadQuotedField(open, &cut), std::string(MaxQuotedField, 'a'));
        EXPECT_EQ(cut, length > MaxQuotedField);
    }
}

TEST(TextReaderTest, OnlyRegularFilesOfALayoutsSizeAreRead) {
    testing::TempDir dir;
    const auto fifo = dir / "fifo.qz1";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string largest(TextReader::MaxFileSize, 'x');
    testing::writeFile(dir / "largest.qz1", largest);
    testing::writeFile(dir / "larger.qz1", largest + "x");
    std::filesystem::create_symlink(dir / "largest.qz1", dir / "link.qz1");

    // A device or a FIFO would never finish (or never start) reading.
    for (const std::string& refused :
         {std::string("/nonexistent/file.qz1"), dir.str(), std::string("/dev/zero"),
          std::string("/dev/null"), fifo.string(), (dir / "larger.qz1").string()}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(TextReader::open(refused));
    }
    for (const char* name : {"largest.qz1", "link.qz1"}) {
        auto in = TextReader::open(dir / name);
        ASSERT_TRUE(in) << name;
        std::size_t n = 0;
        while (in->get() != TextReader::Eof)
            ++n;
        EXPECT_EQ(n, largest.size());
    }
}

} // namespace
} // namespace tavlo
