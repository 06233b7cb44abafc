#include "tavlo/replace_file.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// A case's folder: the file "real/shared.qz1" (mode 0640, "old") and the links the case makes.
// A link's text that starts with "/" names a file of the folder by its absolute path.
struct Folder {
    fs::path root;
    std::vector<std::pair<fs::path, fs::path>> links; // link, what it names

    explicit Folder(fs::path at) : root(std::move(at)) {
        fs::create_directories(root / "real");
        writeFile(root / "real/shared.qz1", "old");
        fs::permissions(root / "real/shared.qz1", fs::perms(0640));
    }
    void link(const std::string& name, const std::string& to) {
        const fs::path text = to.front() == '/' ? root / to.substr(1) : fs::path(to);
        fs::create_directories((root / name).parent_path());
        fs::create_symlink(text, root / name);
        links.emplace_back(root / name, text);
    }
    // Every link still a link naming what it named.
    void expectLinksKept() const {
        for (const auto& [at, text] : links) {
            SCOPED_TRACE(at.string());
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(at, ec), text) << ec.message();
        }
    }
    // Every name but the folders: a temporary left behind shows here.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.symlink_status().type() != fs::file_type::directory)
                found.insert(e.path().lexically_relative(root).string());
        return found;
    }
};

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

TEST(ReplaceFileTest, WritesTheFileALinkNamesAndKeepsTheLinks) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;
        const char* path;   // what the writer is given
        const char* target; // the file that gets the bytes
    };
    // The longest name a folder entry holds: its temporary must be named shorter.
    const std::string longest = "real/" + std::string(255 - 4, 'x') + ".qz1";
    const Case cases[] = {
        {"plain file", {}, "real/shared.qz1", "real/shared.qz1"},
        {"a name of 255 bytes", {}, longest.c_str(), longest.c_str()},
        {"one link", {{"link.qz1", "/real/shared.qz1"}}, "link.qz1", "real/shared.qz1"},
        {"chain of two",
         {{"link.qz1", "/mid.qz1"}, {"mid.qz1", "real/shared.qz1"}},
         "link.qz1",
         "real/shared.qz1"},
        {"relative to the link's own folder",
         {{"links/link.qz1", "../real/shared.qz1"}},
         "links/link.qz1",
         "real/shared.qz1"},
        {"dangling link", {{"link.qz1", "real/new.qz1"}}, "link.qz1", "real/new.qz1"},
    };
    testing::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f(dir / std::to_string(n++));
        for (const auto& [at, to] : c.links)
            f.link(at, to);
        const bool existed = fs::exists(f.root / c.target);
        std::set<std::string> expected = f.names();
        expected.insert(c.target);

        EXPECT_EQ(replaceFile(f.root / c.path, "new layout"), std::nullopt);
        EXPECT_EQ(readFile(f.root / c.target), "new layout");
        f.expectLinksKept();
        // The target keeps its permissions; a new one gets what creating it would give.
        EXPECT_EQ(modeOf(f.root / c.target), existed ? 0640u : newFileMode());
        EXPECT_EQ(f.names(), expected);
    }
}

TEST(ReplaceFileTest, AFailureLeavesLinksAndFilesAsTheyWere) {
    struct Case {
        const char* name;
        std::string linkTo;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to itself", "/link.qz1", "Too many levels of symbolic links"},
        {"a dangling link into a missing folder", "gone/new.qz1", "No such file or directory"},
        {"a link to a folder", "real", "Is a directory"},
    };
    testing::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f(dir / std::to_string(n++));
        f.link("link.qz1", c.linkTo);
        const std::set<std::string> before = f.names();

        EXPECT_EQ(replaceFile(f.root / "link.qz1", "new layout"), c.reason);
        f.expectLinksKept();
        EXPECT_EQ(readFile(f.root / "real/shared.qz1"), "old");
        EXPECT_EQ(f.names(), before);
    }
}

} // namespace
} // namespace tavlo
