/*
 * Tests QvString's handling of null text, its owned copies, appends and concatenation, and what it
 * does when an allocation fails. Before each test the fixture routes every QvString resize through
 * countingRealloc by calling QvString::setReallocator, and it clears the hook again in the
 * destructor. Setting failNext makes the next resize return null. expectOutOfMemory then checks
 * that QvString throws its const char* out-of-memory text.
 */
#include "manager/qv_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using manager::QvString;

namespace {

// Counts the resizes routed through countingRealloc since the fixture was built, so a test can
// compare it before and after an operation.
int resizes = 0;
// One-shot switch: the next countingRealloc call consumes it and returns null instead of resizing.
bool failNext = false;

void* countingRealloc(void* block, std::size_t size) {
    ++resizes;
    // The flag is cleared before returning null, so exactly one allocation fails and later calls
    // reach std::realloc again.
    if (failNext) {
        failNext = false;
        return nullptr;
    }
    return std::realloc(block, size);
}

class QvStringTest : public ::testing::Test {
protected:
    QvStringTest() {
        resizes = 0;
        failNext = false;
        // Installed in the constructor, before the test body runs, so the strings a test builds
        // are counted and can be made to fail too.
        QvString::setReallocator(&countingRealloc);
    }
    ~QvStringTest() override { QvString::setReallocator(nullptr); }

    // Runs `f`, which must fail with the out-of-memory text.
    template <typename F> static void expectOutOfMemory(F f) {
        failNext = true;
        try {
            f();
            // Reached only when f returned without throwing.
            FAIL() << "no exception";
        } catch (const char* text) {
            EXPECT_STREQ(text, "QvString failed, out of memory!");
        }
    }
};

TEST_F(QvStringTest, NullAndEmptyTextsGiveTheEmptyString) {
    QvString fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.c_str(), "");
    EXPECT_EQ(fromNull.length(), 0);

    QvString s("abc");
    s = static_cast<const char*>(nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.length(), 0);
}

TEST_F(QvStringTest, CopiesAndAssignmentsOwnTheirText) {
    QvString a("clip");
    QvString b(a);
    QvString c;
    c = a;
    a = "other";
    EXPECT_STREQ(b.c_str(), "clip");
    EXPECT_STREQ(c.c_str(), "clip");
    EXPECT_EQ(c.length(), 4);
    EXPECT_NE(b.c_str(), a.c_str());
    EXPECT_EQ(static_cast<std::string>(a), "other");
}

TEST_F(QvStringTest, AppendJoinsAndAnEmptyAppendTouchesNothing) {
    QvString s("PID641");
    const char* before = s.c_str();
    const int resizesBefore = resizes;
    // An empty append must not move or reallocate this string's buffer, so the count rises only by
    // the temporary's own allocation.
    s.Append(QvString(""));
    EXPECT_EQ(s.c_str(), before);
    EXPECT_EQ(resizes, resizesBefore + 1); // only the temporary's own block

    s.Append(QvString("ID0"));
    EXPECT_STREQ(s.c_str(), "PID641ID0");
    EXPECT_EQ(s.length(), 9);

    // A self-append reads from the very object it grows: 9 characters become 18.
    s.Append(s);
    EXPECT_STREQ(s.c_str(), "PID641ID0PID641ID0");
}

TEST_F(QvStringTest, ConcatenationGivesANewStringWithNoSeparatorAdded) {
    QvString folder("/opt/tavlo/Clipboard/");
    std::unique_ptr<QvString> path = folder + "buffer.bin";
    EXPECT_STREQ(path->c_str(), "/opt/tavlo/Clipboard/buffer.bin");
    EXPECT_STREQ(folder.c_str(), "/opt/tavlo/Clipboard/");
    EXPECT_STREQ((*(folder + nullptr)).c_str(), "/opt/tavlo/Clipboard/");
}

TEST_F(QvStringTest, AFailedResizeLeavesAnEmptyObjectThatStillWorks) {
    QvString s("abc");
    const QvString tail("def");
    expectOutOfMemory([&] { s.Append(tail); });
    // After a failed resize c_str gives null rather than "", while length is 0 and the std::string
    // conversion is empty.
    EXPECT_EQ(s.c_str(), nullptr);
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(static_cast<std::string>(s), "");

    // Copying and assigning from the failed object give the empty string.
    QvString copy(s);
    EXPECT_STREQ(copy.c_str(), "");
    QvString target("x");
    target = s;
    EXPECT_STREQ(target.c_str(), "");

    // A string left empty by a failure takes a later append as if newly made.
    s.Append(QvString("again"));
    EXPECT_STREQ(s.c_str(), "again");

    // A failed assignment, then a successful one on the same object.
    expectOutOfMemory([&] { s = "longer text"; });
    s = "assigned";
    EXPECT_STREQ(s.c_str(), "assigned");
}

TEST_F(QvStringTest, EveryConstructorReportsAFailedAllocation) {
    // Even the default constructor allocates, so a failing reallocator makes it throw.
    expectOutOfMemory([] { QvString s; });
    expectOutOfMemory([] { QvString s("abc"); });
    QvString source("abc");
    expectOutOfMemory([&] { QvString s(source); });
}

} // namespace
