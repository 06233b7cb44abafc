#include "designer/recent_files.h"

namespace designer {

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

} // namespace designer
