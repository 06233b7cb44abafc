#pragma once

// The recent-files list of the File menu: at most four names, most recent first, kept between
// runs in a store (the registry in the program, memory in tests).

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace designer {

constexpr int MaxRecentFiles = 4;

class RecentFilesStore {
public:
    virtual ~RecentFilesStore() = default;
    // The four stored names ("file1".."file4"); a missing or unreadable value is empty.
    // Nothing when the list was never stored.
    virtual std::optional<std::array<std::string, MaxRecentFiles>> read() = 0;
    // Writes the first `count` names; false when they could not be stored.
    virtual bool write(const std::array<std::string, MaxRecentFiles>& names, int count) = 0;
};

class MemoryRecentFilesStore final : public RecentFilesStore {
public:
    std::optional<std::array<std::string, MaxRecentFiles>> read() override { return stored; }
    bool write(const std::array<std::string, MaxRecentFiles>& names, int count) override;

    std::optional<std::array<std::string, MaxRecentFiles>> stored;
    bool failWrites = false;
};

// The list as the string values "file1".."file4" under HKEY_LOCAL_MACHINE
// "Software\Corvany\Plotwell".
class RegistryRecentFilesStore final : public RecentFilesStore {
public:
    std::optional<std::array<std::string, MaxRecentFiles>> read() override;
    bool write(const std::array<std::string, MaxRecentFiles>& names, int count) override;
};

class RecentFiles {
public:
    int count() const { return count_; }
    const std::string& entry(int i) const { return names_.at(static_cast<std::size_t>(i)); }
    const std::array<std::string, MaxRecentFiles>& names() const { return names_; }

    // `name` becomes the first entry; an equal entry (case included) moves up instead of being
    // added twice, and the oldest drops out of a full list.
    void add(const std::string& name);

    // The count is the number of the last non-empty stored name.
    void load(RecentFilesStore& store);
    bool save(RecentFilesStore& store) const { return store.write(names_, count_); }

private:
    std::array<std::string, MaxRecentFiles> names_;
    int count_ = 0;
};

// The file name part of a path (its folder removed) and the folder part (no trailing "/").
std::string fileNamePart(const std::string& path);
std::string folderPart(const std::string& path);
// Leading and trailing blanks and control characters removed.
std::string trimmed(const std::string& text);
bool sameTextIgnoringCase(const std::string& a, const std::string& b);

// The path shortened for display to `maxWidth` as `width` measures it: leading folders give
// way to an ellipsis ("/.../folder/file.qz1") until it fits, the file name always kept.
std::string minimizeName(const std::string& path, int maxWidth,
                         const std::function<int(const std::string&)>& width);

// The caption of recent-file item n (1..4): "&n " and the file name alone when the file lies
// in `exeDir`, else the shortened path.
std::string recentItemCaption(int n, const std::string& entry, const std::string& exeDir,
                              const std::function<int(const std::string&)>& width);

} // namespace designer
