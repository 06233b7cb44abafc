// The installed system: the build installed into a staging folder (DESTDIR) with the prefix the
// package uses, then run from there along the main road.

#include "designer/catalogue.h"
#include "qvbusdll/bus_protocol.h"
#include "tavlo/testing/locations.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tavlo::testing::readFile;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;

class Installed : public testing::Test {
protected:
    static void SetUpTestSuite() {
        stage_ = std::make_unique<TempDir>();
        const std::string command = "DESTDIR='" + stage_->str() +
                                    "' '" TAVLO_TEST_CMAKE "' --install '" +
                                    tavlo::testing::buildDir().string() + "' --prefix /usr >'" +
                                    (stage_->path() / "install.log").string() + "' 2>&1";
        installed_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { stage_.reset(); }
    void SetUp() override { ASSERT_TRUE(installed_) << readFile(stage_->path() / "install.log"); }
    static fs::path root() { return stage_->path(); }
    static fs::path programs() { return root() / "usr/lib/tavlo"; }

    // The value of `key` in a desktop entry or unit file, or "".
    static std::string value(const fs::path& file, const std::string& key) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with(key + "="))
                return line.substr(key.size() + 1);
        return {};
    }

    static std::unique_ptr<TempDir> stage_;
    static bool installed_;
};
std::unique_ptr<TempDir> Installed::stage_;
bool Installed::installed_ = false;

TEST_F(Installed, TheProgramFolderHoldsWhatTheProgramsFindBesideThem) {
    for (const char* program : {"Plotwell", "Runwright", "tavlo-kernel", "tavlo-keypad-sim",
                                "tavlo-reg", "tavlo-autostart"})
        EXPECT_EQ(access((programs() / program).c_str(), X_OK), 0) << program;
    for (const char* file : {"libQvBusDLL.so", "tavlo-drivers.conf", "tavlo-installed",
                             "Plotwell Files/Pad20Sample.qz1", "Plotwell Files/LCDSample.q11"})
        EXPECT_TRUE(fs::is_regular_file(programs() / file)) << file;
    // Only what a user runs: no benchmark, test or build tool.
    for (const auto& entry : fs::directory_iterator(programs()))
        EXPECT_NE(entry.path().filename(), "tick_bench");
}

TEST_F(Installed, TheCommandsLeadIntoTheProgramFolder) {
    for (const char* command :
         {"Plotwell", "Runwright", "tavlo-kernel", "tavlo-keypad-sim", "tavlo-reg"}) {
        SCOPED_TRACE(command);
        const fs::path link = root() / "usr/bin" / command;
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::canonical(link), fs::canonical(programs() / command));
    }
}

// Menu entries, the manager's start entry and the kernel's service: each starts a command that
// is installed, with an icon that is.
TEST_F(Installed, TheDesktopsEntriesStartInstalledCommands) {
    const struct {
        const char* file;
        const char* key;
        const char* command;
        const char* icon;
    } cases[] = {
        {"usr/share/applications/tavlo-plotwell.desktop", "Exec", "Plotwell %f", "tavlo-plotwell"},
        {"usr/share/applications/tavlo-runwright.desktop", "Exec", "Runwright", "tavlo-runwright"},
        {"etc/xdg/autostart/tavlo-start-tavlo_20runwright.desktop", "Exec", "Runwright",
         "tavlo-runwright"},
        {"usr/lib/systemd/user/tavlo-kernel.service", "ExecStart", "tavlo-kernel", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(fs::exists(root() / c.file));
        const std::string command = value(root() / c.file, c.key);
        EXPECT_EQ(command, c.command);
        EXPECT_TRUE(fs::exists(root() / "usr/bin" / command.substr(0, command.find(' '))));
        if (c.icon) {
            EXPECT_EQ(value(root() / c.file, "Icon"), c.icon);
            EXPECT_TRUE(fs::exists(root() / "usr/share/icons/hicolor/scalable/apps" /
                                   (std::string(c.icon) + ".svg")));
        }
    }
    // The kernel's socket is enabled by the package's postinst, in /etc where the administrator
    // may change it: the package ships no link that would enable it for good.
    EXPECT_EQ(value(root() / "usr/lib/systemd/user/tavlo-kernel.socket", "WantedBy"),
              "sockets.target");
    EXPECT_FALSE(fs::exists(root() / "usr/lib/systemd/user/sockets.target.wants"));
    for (const char* rules : {"70-tavlo-keypads.rules", "70-tavlo-uhid.rules"}) {
        SCOPED_TRACE(rules);
        const std::string text = readFile(root() / "usr/lib/udev/rules.d" / rules);
        EXPECT_NE(text.find("TAG+=\"uaccess\""), std::string::npos);
        // Installed, a rule tells no one to install it by hand.
        EXPECT_EQ(text.find("sudo"), std::string::npos);
    }
}

// The window of each program is tied to its menu entry: Qt names the window class after the
// program's file name, which the entry's command is.
TEST_F(Installed, EachMenuEntryKnowsItsProgramsWindowsAndHasItsIconAtEverySize) {
    for (const char* program : {"plotwell", "runwright"}) {
        SCOPED_TRACE(program);
        const fs::path entry =
            root() / "usr/share/applications" / ("tavlo-" + std::string(program) + ".desktop");
        const std::string exec = value(entry, "Exec");
        EXPECT_EQ(value(entry, "StartupWMClass"), exec.substr(0, exec.find(' ')));
        for (const char* size :
             {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
            const fs::path png = root() / "usr/share/icons/hicolor" / size / "apps" /
                                 ("tavlo-" + std::string(program) + ".png");
            EXPECT_TRUE(fs::is_regular_file(png) && readFile(png).starts_with("\x89PNG")) << png;
        }
        const fs::path metainfo = root() / "usr/share/metainfo" /
                                  ("example.tavlo." + std::string(program) + ".metainfo.xml");
        EXPECT_NE(
            readFile(metainfo).find("<launchable type=\"desktop-id\">" + entry.filename().string()),
            std::string::npos);
    }
}

// A layout file of every keypad type is of the package's MIME type, which the designer's menu
// entry opens.
TEST_F(Installed, EveryLayoutFileOpensInTheDesigner) {
    const std::string mime = readFile(root() / "usr/share/mime/packages/tavlo.xml");
    const std::string type = "application/x-tavlo-layout";
    EXPECT_NE(mime.find("<mime-type type=\"" + type + "\">"), std::string::npos);
    for (int device = 0; device < designer::DeviceTypeCount; ++device) {
        if (designer::hasOwnPage(device)) {
            const std::string glob = "*" + designer::layoutExtension(device);
            EXPECT_NE(mime.find("<glob pattern=\"" + glob + "\"/>"), std::string::npos) << glob;
        }
    }
    const fs::path entry = root() / "usr/share/applications/tavlo-plotwell.desktop";
    EXPECT_EQ(value(entry, "MimeType"), type + ";");
    EXPECT_TRUE(value(entry, "Exec").ends_with(" %f"));
}

// Each command has its manual page; the package's copyright and changelog are where Debian's
// tools look for them.
TEST_F(Installed, EachCommandHasItsManualPageAndThePackageItsCopyrightAndChangelog) {
    for (const char* command :
         {"Plotwell", "Runwright", "tavlo-kernel", "tavlo-keypad-sim", "tavlo-reg"}) {
        const fs::path page = root() / "usr/share/man/man1" / (std::string(command) + ".1.gz");
        // gzip's magic number.
        EXPECT_TRUE(fs::is_regular_file(page) && readFile(page).starts_with("\x1f\x8b")) << page;
    }
    EXPECT_TRUE(readFile(root() / "usr/share/doc/tavlo/copyright")
                    .starts_with("Format: https://www.debian.org/doc/packaging-manuals/"
                                 "copyright-format/1.0/\n"));
    EXPECT_TRUE(readFile(root() / "usr/share/doc/tavlo/changelog.gz").starts_with("\x1f\x8b"));
}

// The package's version comes from the history: every commit makes a newer one, which apt
// takes as an upgrade, and a shallow clone's sorts below every full one.
TEST(PackageVersion, GrowsWithEveryCommitAndAShallowClonesSortsBelowTheFullHistorys) {
    const std::string source = tavlo::testing::sourceDir().string();
    TempDir dir;
    const std::string repo = (dir / "repo").string();
    auto run = [&](const std::string& command) {
        const std::string line = "cd '" + dir.str() + "' && (" + command + ") >>run.log 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0) << command << "\n" << readFile(dir / "run.log");
    };
    // A commit with a subject long enough to be wrapped in the changelog.
    auto commit = [&](const std::string& subject, const std::string& date) {
        run("cd repo && GIT_AUTHOR_DATE='" + date + "' GIT_COMMITTER_DATE='" + date +
            "' git -c user.name=T -c user.email=t@example.invalid commit -q --allow-empty -m '" +
            subject + "'");
    };
    auto info = [&](const std::string& from, const std::string& out) {
        run("'" + source + "/packaging/build-info' " + from + " " + out +
            " 1.0 'T <t@example.invalid>'");
        std::string version = readFile(dir / out / "version");
        return version.substr(0, version.find('\n'));
    };
    auto older = [&](const std::string& a, const std::string& b) {
        return std::system(("dpkg --compare-versions '" + a + "' lt '" + b + "'").c_str()) == 0;
    };
    run("git init -q repo");
    commit("First", "2026-01-02T03:04:05Z");
    commit("Second", "2026-01-03T03:04:05Z");
    const std::string second = info("repo", "second");
    EXPECT_EQ(second, "1.0.2");
    commit(std::string(120, 'x').replace(60, 1, " "), "2026-01-04T03:04:05Z");
    const std::string third = info("repo", "third");
    EXPECT_EQ(third, "1.0.3");
    EXPECT_TRUE(older(second, third));

    run("git clone -q --depth 1 file://" + repo + " shallow");
    const std::string shallow = info("shallow", "shallow-info");
    EXPECT_EQ(shallow, "1.0.0+20260104.030405");
    EXPECT_TRUE(older(shallow, second));

    // The changelog names the version, and Debian's tools take no line of 80 columns or more.
    run("zcat third/changelog.gz >changelog");
    const std::string changelog = readFile(dir / "changelog");
    EXPECT_TRUE(changelog.starts_with("tavlo (1.0.3) unstable; urgency=medium\n")) << changelog;
    std::istringstream lines(changelog);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LT(line.size(), 80u) << line;
}

// The service manager listens where the bus library connects, so the manager's first report
// starts tavlo-kernel.
TEST_F(Installed, TheKernelsSocketIsWhereTheBusLibraryConnects) {
    TempDir runtime;
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.str());
    ScopedEnv unset("TAVLO_BUS_SOCKET", "");
    std::string listen = value(root() / "usr/lib/systemd/user/tavlo-kernel.socket", "ListenStream");
    ASSERT_TRUE(listen.starts_with("%t/"));
    listen.replace(0, 2, runtime.str());
    EXPECT_EQ(fs::path(listen), qvbus::busSocketPath());
}

TEST_F(Installed, AKeyPressReachesTheKernelStartedByItsSocket) {
    const std::string command = "bash '" + tavlo::testing::sourceDir().string() +
                                "/drivers/hidmini/tests/key_press_end_to_end.sh' '" +
                                (root() / "usr/bin").string() + "' socket";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The staged program folder is ours to write, but installed: the manager's clip files went
    // to the user's data folder.
    EXPECT_FALSE(fs::exists(programs() / "Clipboard"));
}

} // namespace
