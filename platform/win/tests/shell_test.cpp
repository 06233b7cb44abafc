/*
 * Tests the Windows-style shell layer. splitCommandLine must follow the Windows quoting rules, and
 * quoteArgument must produce text that splits back unchanged. shellExecute must start programs
 * directly with each parameter kept literally, pass documents and addresses to xdg-open, and
 * return Windows-style error numbers. The library functions must load libraries and look up their
 * entries, and the system functions must give the program path, the tick count and the message
 * beep. Started programs run on their own, so the tests write shell scripts that record their
 * arguments to a file and then poll for that file.
 */
#include "win/library.h"
#include "win/shell.h"
#include "win/system.h"

#include "tavlo/clock.h"
#include "tavlo/testing/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace win;
using tavlo::testing::readFile;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

namespace {

TEST(SplitCommandLineTest, FollowsTheWindowsRules) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V args;
    } cases[] = {
        {"", V{}},
        {"  a\tb  c ", V{"a", "b", "c"}},
        {"\"C:\\Lay outs\\a.lay\"", V{"C:\\Lay outs\\a.lay"}},
        {"\" \" 5", V{" ", "5"}},
        {"\"\"", V{""}},
        {"a\"b c\"d e", V{"ab cd", "e"}},
        {"\\\\server\\share", V{"\\\\server\\share"}},
        {"a\\\\\"b c\"", V{"a\\b c"}},    // 2n backslashes + quote: n backslashes, quote groups
        {"a\\\"b c", V{"a\"b", "c"}},     // 2n+1 backslashes + quote: a literal quote
        {"\"a\"\"b\" c", V{"a\"b", "c"}}, // two quotes inside quotes
        {"\"open end", V{"open end"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

TEST(SplitCommandLineTest, AQuotedArgumentSplitsBackUnchanged) {
    // Each text is quoted and followed by " 1", and must split into exactly two arguments. The
    // texts include trailing backslashes, embedded quotes and shell metacharacters.
    for (const std::string text : {"", "plain", "with blank", "\\server\\share\\", "say \"hi\"",
                                   "a\\\"b c", "trailing\\", "$(id) `x` | &"}) {
        const auto args = splitCommandLine(quoteArgument(text) + " 1");
        ASSERT_EQ(args.size(), 2u) << text;
        EXPECT_EQ(args[0], text);
        EXPECT_EQ(args[1], "1");
    }
}

// Waits for a started program to leave its record (it runs on its own, so there is no seam).
std::string waitForFile(const std::filesystem::path& p) {
    // Polls up to 1000 times at 10 ms, about 10 s, then reads the file even if it never appeared.
    for (int i = 0; i < 1000 && !std::filesystem::exists(p); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return readFile(p);
}

class ShellTest : public ::testing::Test {
protected:
    TempDir dir;

    // A program that writes its arguments, one per line, to `out` and renames it into place.
    void makeRecorder(const std::filesystem::path& program, const std::filesystem::path& out) {
        // The script writes to a .tmp file and renames it, so waitForFile never reads a
        // half-written record; its last line is the working folder reported by pwd.
        writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                               out.string() + ".tmp'\npwd >> '" + out.string() + ".tmp'\nmv '" +
                               out.string() + ".tmp' '" + out.string() + "'\n");
        ::chmod(program.c_str(), 0755);
    }
};

TEST_F(ShellTest, ProgramGetsEachParameterUnchangedAndNoShell) {
    makeRecorder(dir / "Plotwell", dir / "out");
    const std::string params = R"("a b" c;d $(touch hacked) `id` 'q' \"lit\" |&><*  " " "")";
    // Only "Plotwell" exists, so this call succeeds only if the program is found under its name
    // without .exe; a result above 32 means success, as with Windows ShellExecute.
    EXPECT_GT(shellExecute("open", (dir / "Plotwell.exe").string(), params, dir.str()), 32);
    // "$(touch hacked)" arrives as two arguments split at its blank, because only double quotes
    // group; the final line shows the program ran in `dir`.
    EXPECT_EQ(waitForFile(dir / "out"),
              "[a b]\n[c;d]\n[$(touch]\n[hacked)]\n[`id`]\n['q']\n[\"lit\"]\n[|&><*]\n[ ]\n[]\n" +
                  dir.str() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "hacked"));
}

TEST_F(ShellTest, FailuresAreNumberedAsCallersExpect) {
    writeFile(dir / "doc.hlp", "help");
    struct Case {
        std::string verb, file;
        std::intptr_t result;
    } cases[] = {
        {"open", (dir / "Missing.exe").string(), kShellFileNotFound},
        {"open", (dir / "Plotwell.hlp").string(), kShellFileNotFound},
        {"open", (dir / "nofolder" / "Runwright.exe").string(), kShellPathNotFound},
        {"print", (dir / "doc.hlp").string(), kShellNoAssociation},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellExecute(c.verb, c.file), c.result) << c.file;
}

TEST_F(ShellTest, DocumentsAndAddressesGoToXdgOpenAsOneArgument) {
    const auto tools = dir / "tools";
    std::filesystem::create_directories(tools);
    makeRecorder(tools / "xdg-open", dir / "out");
    // The recorder comes first on PATH, so it is the xdg-open that shellExecute finds.
    ScopedEnv path("PATH", tools.string() + ":/usr/bin:/bin");
    const auto doc = dir / "My Help; $(id).hlp";
    writeFile(doc, "help");

    EXPECT_GT(shellExecute("open", doc.string(), "ignored params"), 32);
    // Only the first line is compared, because the recorder also appends pwd; the +3 counts '[',
    // ']' and the newline.
    EXPECT_EQ(waitForFile(dir / "out").substr(0, doc.string().size() + 3),
              "[" + doc.string() + "]\n");
    std::filesystem::remove(dir / "out");

    // The address arrives as one argument, blank and '&' included; 36 is its 33 characters plus
    // "[", "]" and the newline.
    EXPECT_GT(shellExecute("open", "https://example.invalid/a b?c=d&e"), 32);
    EXPECT_EQ(waitForFile(dir / "out").substr(0, 36), "[https://example.invalid/a b?c=d&e]\n");
    std::filesystem::remove(dir / "out");

    // A help file stands for the HTML page of its name.
    writeFile(dir / "Plotwell.html", "<html></html>");
    // Plotwell.hlp does not exist, but Plotwell.html does, and xdg-open receives the .html path.
    EXPECT_GT(shellExecute("open", (dir / "Plotwell.hlp").string()), 32);
    EXPECT_EQ(waitForFile(dir / "out").substr(0, (dir / "Plotwell.html").string().size() + 3),
              "[" + (dir / "Plotwell.html").string() + "]\n");

    // With PATH naming a folder that is not there, no xdg-open can be found and the document has
    // no association.
    ScopedEnv nothing("PATH", (dir / "empty").string());
    EXPECT_EQ(shellExecute("open", doc.string()), kShellNoAssociation);
}

TEST(LibraryTest, FindsOwnFolderThenSystemPath) {
    void* own = loadLibrary("TavloProbe.dll");
    ASSERT_NE(own, nullptr);
    auto answer = reinterpret_cast<int (*)()>(getProcAddress(own, "probeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(getProcAddress(own, "noSuchEntry"), nullptr);
    EXPECT_TRUE(freeLibrary(own));

    // The upper-case ".DLL" must still resolve to the system's SQLite library, which exports
    // sqlite3_libversion.
    void* system = loadLibrary("sqlite3.DLL");
    ASSERT_NE(system, nullptr);
    EXPECT_NE(getProcAddress(system, "sqlite3_libversion"), nullptr);
    EXPECT_TRUE(freeLibrary(system));

    EXPECT_EQ(loadLibrary("NoSuchLibrary.dll"), nullptr);
}

TEST(SystemTest, ProgramPathTickCountAndBeep) {
    EXPECT_EQ(programPath().filename(), "win_tests");
    EXPECT_EQ(programFolder(), programPath().parent_path());

    // The clock starts at 2^32 + 10 ms, so a 32-bit tick count reads 10, and 15 after advancing by
    // 5.
    tavlo::VirtualClock clock(0xFFFFFFFFll + 11);
    tavlo::ScopedClock scoped(clock);
    EXPECT_EQ(tickCount(), 10u); // wraps at 32 bits like the system's tick count
    clock.advance(5);
    EXPECT_EQ(tickCount(), 15u);

    // The beep sounds through what the user interface installed, and not before.
    static int beeps = 0;
    messageBeep();
    setMessageBeep([] { ++beeps; });
    messageBeep();
    setMessageBeep(nullptr);
    EXPECT_EQ(beeps, 1);
}

} // namespace
