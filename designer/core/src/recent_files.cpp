/*
 * Keeps a most-recent-first list of file names in a fixed array with a count, and loads it from a
 * store that can be swapped for an in-memory one. Helpers split paths at '/', trim blanks, compare
 * text without case and shorten a path to a pixel width. Together they build the numbered captions
 * of the recent files menu.
 */
#include "designer/recent_files.h"

#include <cctype>
#include <vector>

namespace designer {

// A test store: failWrites makes every write fail. Only the first `count` names are kept, and the
// rest are stored empty.
bool MemoryRecentFilesStore::write(const std::array<std::string, MaxRecentFiles>& names,
                                   int count) {
    if (failWrites)
        return false;
    std::array<std::string, MaxRecentFiles> kept;
    for (int i = 0; i < count; ++i)
        kept[static_cast<std::size_t>(i)] = names[static_cast<std::size_t>(i)];
    stored = kept;
    return true;
}

// The match is exact and case-sensitive. An existing name moves to the front; a new one pushes the
// others down, and the oldest drops off when the list is full. With room for 3, [a,b,c] plus b
// gives [b,a,c], and plus d gives [d,a,b].
void RecentFiles::add(const std::string& name) {
    int from = count_;
    for (int i = 0; i < count_; ++i) {
        if (names_[static_cast<std::size_t>(i)] == name) {
            from = i;
            break;
        }
    }
    if (from == count_) {
        if (count_ < MaxRecentFiles)
            ++count_;
        else
            from = MaxRecentFiles - 1;
    }
    for (int i = from; i > 0; --i)
        names_[static_cast<std::size_t>(i)] = names_[static_cast<std::size_t>(i - 1)];
    names_[0] = name;
}

// count_ ends one past the last non-empty entry, so gaps inside are still counted. ["a","","c",
// then empty] gives 3.
void RecentFiles::load(RecentFilesStore& store) {
    names_ = {};
    count_ = 0;
    const auto stored = store.read();
    if (!stored)
        return;
    names_ = *stored;
    for (int n = 1; n <= MaxRecentFiles; ++n)
        if (!names_[static_cast<std::size_t>(n - 1)].empty())
            count_ = n;
}

std::string fileNamePart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string trimmed(const std::string& text) {
    // Every byte up to the space, control characters included, counts as blank.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Texts of different lengths are never equal. Bytes are otherwise compared after tolower.
bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Folders after the root are dropped one at a time until the result fits. "/a/b/c/f.txt" tries
// "/.../b/c/f.txt", then "/.../c/f.txt", then "/.../f.txt". The last try is returned even if it is
// still too wide, and a path with fewer than three parts comes back unchanged.
std::string minimizeName(const std::string& path, int maxWidth,
                         const std::function<int(const std::string&)>& width) {
    if (width(path) <= maxWidth)
        return path;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // parts[0] is the root ("" for an absolute path); drop folders after it one by one.
    std::string candidate = path;
    for (std::size_t first = 2; first < parts.size(); ++first) {
        candidate = parts[0] + "/...";
        for (std::size_t i = first; i < parts.size(); ++i)
            candidate += "/" + parts[i];
        if (width(candidate) <= maxWidth)
            return candidate;
    }
    return candidate;
}

// A file in the program's folder shows only its name; any other file shows a path shortened to 130
// wide. The "&" before the number marks it as the menu shortcut.
std::string recentItemCaption(int n, const std::string& entry, const std::string& exeDir,
                              const std::function<int(const std::string&)>& width) {
    const std::string shown = sameTextIgnoringCase(folderPart(entry), exeDir)
                                  ? fileNamePart(entry)
                                  : minimizeName(entry, 130, width);
    return "&" + std::to_string(n) + " " + shown;
}

} // namespace designer
