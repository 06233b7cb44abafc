/*
 * Emulates the Win32 clipboard inside the process. Global memory blocks live in a handle table,
 * and one shared state records who has the clipboard open, what its owner has staged since
 * emptying it, and which blocks were handed to callers. Reads go to a pluggable backend, which is
 * a ScriptedClipboard when none is installed; its format list is cached until the next open,
 * empty, close or backend change. Staged writes reach the backend only in closeClipboard, which
 * then bumps the sequence number and sends WM_DRAWCLIPBOARD to the first viewer. Registered format
 * numbers are kept under a per-user registry key. One recursive mutex guards all state, and viewer
 * sinks are called after it is released.
 */
#include "win/clipboard.h"

#include "win/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace win {

namespace {

// Per-user registry key whose DWORD values map each registered format name to its number.
constexpr const char* FormatsKey = "Software\\Tavlo\\Clipboard Formats";

// One global memory block; a non-memory block, or one of zero bytes, has no buffer and a size of
// 0. Each successful globalLock adds one to locks.
struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    int locks = 0;
    bool memory = true;
};

struct ClipboardState {
    bool open = false;
    ClipboardWindow owner = 0;
    // The owner emptied it: its own blocks are the contents until it closes.
    bool emptied = false;
    // The formats staged since emptying, in the order each was first set, with one handle per
    // format. The clipboard owns these blocks and frees them on close or empty.
    std::vector<std::pair<std::uint32_t, GlobalHandle>> set;
    // The desktop's formats, read once per opening.
    std::optional<std::vector<ClipboardFormat>> listed;
    // Data blocks handed to the caller; they go when the clipboard closes or is emptied.
    std::vector<GlobalHandle> handedOut;
    // Bumped by each close that writes and by each outside change; it is never reset.
    std::uint32_t sequence = 0;

    // Head of the viewer chain, or 0 for none; only this window is told of changes.
    ClipboardWindow firstViewer = 0;
    // The callback of each window, looked up when a message is sent to it.
    std::map<ClipboardWindow, ViewerSink> sinks;

    std::string formatsRegistry; // the registry the cache below belongs to
    std::map<std::string, std::pair<std::uint32_t, std::string>> registered; // by folded name
};

// Recursive, so a thread that already holds it may lock it again.
std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

std::unordered_map<GlobalHandle, Block>& blocks() {
    static std::unordered_map<GlobalHandle, Block> table;
    return table;
}

ClipboardState& state() {
    static ClipboardState s;
    return s;
}

ClipboardBackend*& installed() {
    static ClipboardBackend* backend = nullptr;
    return backend;
}

// Installed backends are not owned here; the fallback lives for the whole run.
ClipboardBackend& backend() {
    static ScriptedClipboard fallback;
    return installed() ? *installed() : fallback;
}

// Handles are never used twice, so a stale one never finds another block.
GlobalHandle newBlock(Block block) {
    // Handles only grow, starting at 0x10008, so 0 never names a block and callers can use it to
    // signal failure.
    static GlobalHandle next = 0x10000;
    next += 8;
    blocks().emplace(next, std::move(block));
    return next;
}

// The buffer is zero-filled. Returns 0 only when a buffer is needed and cannot be allocated.
GlobalHandle allocate(std::size_t bytes, bool memory) {
    Block b;
    b.memory = memory;
    if (memory && bytes > 0) {
        b.bytes.reset(new (std::nothrow) std::uint8_t[bytes]());
        if (!b.bytes)
            return 0;
        b.size = bytes;
    }
    return newBlock(std::move(b));
}

void release(GlobalHandle h) {
    blocks().erase(h);
}

// Frees both the handed-out and the staged blocks; any handle a caller kept then finds nothing.
void releaseContents(ClipboardState& s) {
    for (GlobalHandle h : s.handedOut)
        release(h);
    s.handedOut.clear();
    for (const auto& [format, h] : s.set)
        release(h);
    s.set.clear();
}

// Asks the backend only on the first call after the cache was reset.
const std::vector<ClipboardFormat>& listed(ClipboardState& s) {
    if (!s.listed)
        s.listed = backend().formats();
    return *s.listed;
}

// Copies the sink under the lock so it can be called after the lock is dropped; an unknown window
// gets an empty sink.
ViewerSink sinkOf(ClipboardWindow window) {
    std::lock_guard guard(lock());
    auto it = state().sinks.find(window);
    return it == state().sinks.end() ? ViewerSink{} : it->second;
}

// Reads the head under the lock but sends the message after releasing it.
void tellFirstViewer() {
    ClipboardWindow first = 0;
    {
        std::lock_guard guard(lock());
        first = state().firstViewer;
    }
    if (first)
        sendViewerMessage(first, WM_DRAWCLIPBOARD, 0, 0);
}

// The registered names of the registry in use; a test that changes registries starts afresh.
std::map<std::string, std::pair<std::uint32_t, std::string>>& registeredFormats() {
    ClipboardState& s = state();
    // Comparing the registry path string detects a switch of registry and drops the names cached
    // for the old one.
    const std::string store = registryPath().string();
    if (store != s.formatsRegistry) {
        s.registered.clear();
        s.formatsRegistry = store;
    }
    return s.registered;
}

// Both ends are inclusive.
bool inRegisteredRange(std::uint32_t format) {
    return format >= FirstRegisteredFormat && format <= LastRegisteredFormat;
}

} // namespace

// ---------------------------------------------------------------- global memory blocks

GlobalHandle globalAlloc(std::uint32_t /*flags*/, std::size_t bytes) {
    std::lock_guard guard(lock());
    return allocate(bytes, true);
}

// Returns null for an unknown block, a non-memory block or a zero-size block. The pointer stays
// valid until the block is freed.
void* globalLock(GlobalHandle block) {
    std::lock_guard guard(lock());
    auto it = blocks().find(block);
    if (it == blocks().end() || !it->second.memory || it->second.size == 0)
        return nullptr;
    ++it->second.locks;
    return it->second.bytes.get();
}

// False when the block is unknown or not locked; otherwise true only while locks remain. For
// example, after two locks the first unlock returns true and the second returns false.
bool globalUnlock(GlobalHandle block) {
    std::lock_guard guard(lock());
    auto it = blocks().find(block);
    if (it == blocks().end() || it->second.locks == 0)
        return false;
    return --it->second.locks > 0;
}

std::size_t globalSize(GlobalHandle block) {
    std::lock_guard guard(lock());
    auto it = blocks().find(block);
    return it == blocks().end() ? 0 : it->second.size;
}

// Returns 0 on success and hands an unknown handle back unchanged.
GlobalHandle globalFree(GlobalHandle block) {
    std::lock_guard guard(lock());
    return blocks().erase(block) ? 0 : block;
}

// ---------------------------------------------------------------- the clipboard

bool openClipboard(ClipboardWindow owner) {
    std::lock_guard guard(lock());
    ClipboardState& s = state();
    // Reopening by the same owner succeeds without resetting anything; any other window fails
    // while the clipboard is open.
    if (s.open)
        return s.owner == owner;
    if (!backend().available())
        return false;
    s.open = true;
    s.owner = owner;
    s.emptied = false;
    s.listed.reset();
    return true;
}

// Without a preceding empty, the backend is left alone and no viewer is told. With one, the staged
// bytes are copied in set order and written to the backend as the whole new contents.
bool closeClipboard() {
    bool changed = false;
    {
        std::lock_guard guard(lock());
        ClipboardState& s = state();
        if (!s.open)
            return false;
        if (s.emptied) {
            std::vector<ClipboardItem> items;
            for (const auto& [format, h] : s.set) {
                const Block& b = blocks().at(h);
                std::string bytes;
                if (b.size)
                    bytes.assign(reinterpret_cast<const char*>(b.bytes.get()), b.size);
                items.push_back({format, std::move(bytes)});
            }
            backend().write(items);
            ++s.sequence;
            changed = true;
        }
        // Handles from getClipboardData are freed here too, so they are stale after the close.
        releaseContents(s);
        s.open = false;
        s.owner = 0;
        s.emptied = false;
        s.listed.reset();
    }
    // The viewer is told outside the lock, after the state is already closed.
    if (changed)
        tellFirstViewer();
    return true;
}

// From here on, reads see only what setClipboardData stages, so the format count starts at 0.
bool emptyClipboard() {
    std::lock_guard guard(lock());
    ClipboardState& s = state();
    if (!s.open)
        return false;
    releaseContents(s);
    s.listed.reset();
    s.emptied = true;
    return true;
}

// Passing 0 returns the first format, and passing any format returns the one after it. For
// example, with formats {1, 13, 7}, 0 gives 1, 13 gives 7, and 7 gives 0. A format that is not
// present also gives 0.
std::uint32_t enumClipboardFormats(std::uint32_t format) {
    std::lock_guard guard(lock());
    ClipboardState& s = state();
    if (!s.open)
        return 0;
    std::vector<std::uint32_t> order;
    if (s.emptied) {
        for (const auto& [f, h] : s.set)
            order.push_back(f);
    } else {
        for (const ClipboardFormat& f : listed(s))
            order.push_back(f.format);
    }
    if (format == 0)
        return order.empty() ? 0 : order.front();
    auto it = std::find(order.begin(), order.end(), format);
    if (it == order.end() || ++it == order.end())
        return 0;
    return *it;
}

// While the clipboard is closed, the backend is asked afresh on each call.
int countClipboardFormats() {
    std::lock_guard guard(lock());
    ClipboardState& s = state();
    if (s.open && s.emptied)
        return static_cast<int>(s.set.size());
    if (s.open)
        return static_cast<int>(listed(s).size());
    return static_cast<int>(backend().formats().size());
}

// After an empty, the staged handle itself is returned and stays owned by the staged set.
// Otherwise each call allocates a new block, which is freed on close.
GlobalHandle getClipboardData(std::uint32_t format) {
    std::lock_guard guard(lock());
    ClipboardState& s = state();
    if (!s.open || format == 0)
        return 0;
    if (s.emptied) {
        for (const auto& [f, h] : s.set)
            if (f == format)
                return h;
        return 0;
    }
    const auto& formats = listed(s);
    auto it = std::find_if(formats.begin(), formats.end(),
                           [&](const ClipboardFormat& f) { return f.format == format; });
    if (it == formats.end())
        return 0;
    // A non-memory format gets a bufferless block, so globalLock on it returns null.
    if (!it->memory) {
        const GlobalHandle h = allocate(0, false);
        s.handedOut.push_back(h);
        return h;
    }
    const std::optional<std::string> bytes = backend().data(format);
    if (!bytes)
        return 0;
    // Empty backend data gives a zero-size block, for which globalLock also returns null.
    const GlobalHandle h = allocate(bytes->size(), true);
    if (!h)
        return 0;
    if (!bytes->empty())
        std::memcpy(blocks().at(h).bytes.get(), bytes->data(), bytes->size());
    s.handedOut.push_back(h);
    return h;
}

// Works only while open and after an empty, and only with a live block, which the clipboard then
// owns. Setting a format again frees the old block unless it is the same handle, and keeps the
// format's first position.
GlobalHandle setClipboardData(std::uint32_t format, GlobalHandle data) {
    std::lock_guard guard(lock());
    ClipboardState& s = state();
    if (!s.open || !s.emptied || format == 0 || !blocks().count(data))
        return 0;
    for (auto& [f, h] : s.set)
        if (f == format) {
            if (h != data)
                release(h);
            h = data;
            return data;
        }
    s.set.emplace_back(format, data);
    return data;
}

std::uint32_t clipboardSequenceNumber() {
    std::lock_guard guard(lock());
    return state().sequence;
}

// Counts a change made outside the process and tells the first viewer, without touching any open
// state.
void clipboardChangedElsewhere() {
    {
        std::lock_guard guard(lock());
        ++state().sequence;
    }
    tellFirstViewer();
}

// ---------------------------------------------------------------- registered formats

std::uint32_t registerClipboardFormat(std::string_view name) {
    // An empty name gets 0, which is outside the registered range.
    if (name.empty())
        return 0;
    std::lock_guard guard(lock());
    auto& known = registeredFormats();
    const std::string folded = foldName(name);
    // The cache is keyed by the folded name, so names that foldName folds alike share one number.
    if (auto it = known.find(folded); it != known.end())
        return it->second.first;

    std::uint32_t number = 0;
    RegKey key;
    if (key.open(Hive::CurrentUser, FormatsKey, true) == RegStatus::Ok) {
        // A stored number outside the range is ignored, and a fresh one is assigned.
        const auto stored = key.queryDword(name);
        if (stored.ok() && inRegisteredRange(stored.value)) {
            number = stored.value;
        } else if (const auto values = key.values(); values.ok()) {
            // The new number is one above the highest in-range DWORD under the key. For example,
            // if FirstRegisteredFormat and FirstRegisteredFormat+2 are taken, the new name gets
            // FirstRegisteredFormat+3, even though FirstRegisteredFormat+1 is free.
            std::uint32_t highest = FirstRegisteredFormat - 1;
            for (const RegValue& v : values.value) {
                std::uint32_t n = 0;
                if (v.type == RegType::Dword && v.data.size() == sizeof n) {
                    std::memcpy(&n, v.data.data(), sizeof n);
                    if (inRegisteredRange(n))
                        highest = std::max(highest, n);
                }
            }
            // If the range is full or the write fails, number stays 0 and the in-memory fallback
            // below is used.
            if (highest < LastRegisteredFormat && key.setDword(name, highest + 1) == RegStatus::Ok)
                number = highest + 1;
        }
    }
    if (number == 0) {
        // Without the registry the number holds for this run only.
        std::uint32_t highest = FirstRegisteredFormat - 1;
        for (const auto& [n, entry] : known)
            highest = std::max(highest, entry.first);
        if (highest >= LastRegisteredFormat)
            return 0;
        number = highest + 1;
    }
    // The cache keeps the spelling of the name as it was first given.
    known[folded] = {number, std::string(name)};
    return number;
}

// Only numbers in the registered range have names. The cache is checked first, then the registry,
// and a registry hit is cached; an unknown number gives an empty string.
std::string clipboardFormatName(std::uint32_t format) {
    if (!inRegisteredRange(format))
        return {};
    std::lock_guard guard(lock());
    auto& known = registeredFormats();
    for (const auto& [folded, entry] : known)
        if (entry.first == format)
            return entry.second;
    RegKey key;
    if (key.open(Hive::CurrentUser, FormatsKey, false) != RegStatus::Ok)
        return {};
    const auto values = key.values();
    if (!values.ok())
        return {};
    for (const RegValue& v : values.value) {
        std::uint32_t n = 0;
        if (v.type == RegType::Dword && v.data.size() == sizeof n) {
            std::memcpy(&n, v.data.data(), sizeof n);
            if (n == format) {
                known[foldName(v.name)] = {n, v.name};
                return v.name;
            }
        }
    }
    return {};
}

// ---------------------------------------------------------------- the viewer chain

ClipboardWindow setClipboardViewer(ClipboardWindow window, ViewerSink sink) {
    std::lock_guard guard(lock());
    ClipboardState& s = state();
    const ClipboardWindow previous = s.firstViewer;
    s.firstViewer = window;
    s.sinks[window] = std::move(sink);
    return previous;
}

// Drops the removed window's sink in every case. If it was the head, next becomes the head and no
// message is sent; otherwise the head gets WM_CHANGECBCHAIN with remove and next.
bool changeClipboardChain(ClipboardWindow remove, ClipboardWindow next) {
    ClipboardWindow first = 0;
    {
        std::lock_guard guard(lock());
        ClipboardState& s = state();
        s.sinks.erase(remove);
        if (s.firstViewer == remove) {
            s.firstViewer = next;
            return true;
        }
        first = s.firstViewer;
    }
    if (first)
        sendViewerMessage(first, WM_CHANGECBCHAIN, remove, static_cast<std::intptr_t>(next));
    return true;
}

// Does nothing for a window with no sink.
void sendViewerMessage(ClipboardWindow to, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    if (const ViewerSink sink = sinkOf(to))
        sink(msg, wParam, lParam);
}

// ---------------------------------------------------------------- backends

void setClipboardBackend(ClipboardBackend* b) {
    // The cached format list came from the old backend, so it is dropped.
    std::lock_guard guard(lock());
    installed() = b;
    state().listed.reset();
}

// Restores the previously installed backend on destruction, so nested scopes must end in reverse
// order.
ScopedClipboardBackend::ScopedClipboardBackend(ClipboardBackend& b) : previous_(installed()) {
    setClipboardBackend(&b);
}

ScopedClipboardBackend::~ScopedClipboardBackend() {
    setClipboardBackend(previous_);
}

// Lists every entry, including non-memory ones, which data() then refuses.
std::vector<ClipboardFormat> ScriptedClipboard::formats() {
    std::vector<ClipboardFormat> out;
    for (const Entry& e : entries)
        out.push_back({e.format, e.memory});
    return out;
}

std::optional<std::string> ScriptedClipboard::data(std::uint32_t format) {
    return bytesOf(format);
}

// Replaces all entries with memory entries and counts each write.
void ScriptedClipboard::write(const std::vector<ClipboardItem>& items) {
    entries.clear();
    for (const ClipboardItem& item : items)
        entries.push_back({item.format, true, item.bytes});
    ++writes;
}

// Returns the first matching entry, so a later duplicate format is never reached.
std::optional<std::string> ScriptedClipboard::bytesOf(std::uint32_t format) const {
    for (const Entry& e : entries)
        if (e.format == format && e.memory)
            return e.bytes;
    return std::nullopt;
}

} // namespace win
