/*
 * Parses a HID report descriptor into the facts the class needs: how many bits each input report
 * carries per Report ID, whether Report IDs are in use, and the usage page and usage of the first
 * top-level collection. ParseReportDescriptor walks short items one by one. Global items update a
 * Globals record that Push and Pop save and restore. Local Usage items gather until the next main
 * item, and each Input item adds size times count bits to its Report ID. The lengths and kind name
 * read that result afterwards.
 */
#include "hidclass/report_descriptor.h"

#include <algorithm>
#include <vector>

namespace hidclass {

namespace {

// Item types and tags of the short item encoding.
constexpr int TypeMain = 0, TypeGlobal = 1, TypeLocal = 2;
constexpr int MainInput = 0x8, MainOutput = 0x9, MainCollection = 0xA, MainFeature = 0xB,
              MainEndCollection = 0xC;
constexpr int GlobalUsagePage = 0x0, GlobalReportSize = 0x7, GlobalReportId = 0x8,
              GlobalReportCount = 0x9, GlobalPush = 0xA, GlobalPop = 0xB;
constexpr int LocalUsage = 0x0;
// The first top-level collection must be of this kind, or the descriptor is refused.
constexpr int CollectionApplication = 0x01;

// One report may not be longer than this; it bounds what a read buffer is sized to.
constexpr std::uint64_t MaxReportBits = 4096 * 8;

// The global state that Push saves and Pop restores; reportId stays 0 for input items that come
// before any Report ID item.
struct Globals {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Stores the reason only when the caller asked for one, and always returns false so a check can
// return it directly.
bool fail(std::string* error, const char* why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

std::uint32_t ReportDescriptorInfo::inputReportLength(std::uint8_t reportId) const {
    auto it = inputBits.find(reportId);
    if (it == inputBits.end())
        return 0;
    // Rounds bits up to whole bytes and adds the Report ID byte that leads each report once IDs
    // are in use: 24 bits under ID 1 give 3 + 1 = 4 bytes, and 5 bits give 1 + 1 = 2. An ID with
    // no input items gives 0.
    return (it->second + 7) / 8 + (usesReportIds ? 1 : 0);
}

// The longest input report over every Report ID, which is what a buffer for any report must hold.
std::uint32_t ReportDescriptorInfo::maxInputReportLength() const {
    std::uint32_t longest = 0;
    for (const auto& [id, bits] : inputBits)
        longest = std::max(longest, inputReportLength(id));
    return longest;
}

// Returns nothing, with a reason in error, for truncated items, unbalanced collections or Push and
// Pop, a main item outside a collection, a Report ID outside 1..255, an input report over
// MaxReportBits, no input at all, an input report of zero bits, or inputs both with and without an
// ID.
std::optional<ReportDescriptorInfo> ParseReportDescriptor(std::span<const std::uint8_t> bytes,
                                                          std::string* error) {
    ReportDescriptorInfo info;
    Globals globals;
    std::vector<Globals> stack;
    std::vector<std::uint32_t> usages; // local usages since the last main item
    // Collection nesting: 0 outside every collection, raised by Collection and lowered by End
    // Collection.
    int depth = 0;
    // Set by the first top-level collection, so later top-level collections neither pass the
    // application check nor change the top usage.
    bool haveTop = false;

    auto bad = [&](const char* why) -> std::optional<ReportDescriptorInfo> {
        fail(error, why);
        return std::nullopt;
    };

    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::uint8_t prefix = bytes[pos];
        // A long item is 0xFE, a data size byte, a tag byte, then the data, so it spans 3 + size
        // bytes.
        if (prefix == 0xFE) { // long item: size, tag, data; carries nothing we need
            if (pos + 3 > bytes.size())
                return bad("truncated long item");
            const std::size_t size = bytes[pos + 1];
            if (pos + 3 + size > bytes.size())
                return bad("truncated long item");
            pos += 3 + size;
            continue;
        }
        // The low two prefix bits give 0, 1, 2 or 4 data bytes, the next two the type, the high
        // four the tag: 0x26 has size 2, type 1 (global) and tag 2.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (pos + 1 + size > bytes.size())
            return bad("truncated item");
        std::uint32_t value = 0;
        // Data bytes are little-endian: 0x27 followed by FF FF 00 00 gives 0x0000FFFF.
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint32_t(bytes[pos + 1 + i]) << (8 * i);
        pos += 1 + size;

        if (type == TypeMain) {
            switch (tag) {
            case MainInput:
            case MainOutput:
            case MainFeature: {
                if (depth == 0)
                    return bad("main item outside a collection");
                // Multiplied in 64 bits so two 32-bit values cannot wrap: a size and count of
                // 65536 each give 2^32 bits, which the limit below refuses.
                const std::uint64_t bits = std::uint64_t(globals.reportSize) * globals.reportCount;
                if (tag == MainInput) {
                    // Only Input adds to a report's length; Output and Feature items just need to
                    // sit inside a collection. A missing entry starts at 0.
                    std::uint64_t total = info.inputBits[globals.reportId] + bits;
                    if (total > MaxReportBits)
                        return bad("input report too long");
                    info.inputBits[globals.reportId] = std::uint32_t(total);
                }
                break;
            }
            case MainCollection:
                if (depth == 0 && !haveTop) {
                    if (value != CollectionApplication)
                        return bad("top-level collection is not an application collection");
                    // Only the first local usage before the collection counts; none gives usage 0.
                    const std::uint32_t usage = usages.empty() ? 0 : usages.front();
                    // A 32-bit usage carries its own page in the high half.
                    info.topUsagePage =
                        std::uint16_t(usage > 0xFFFF ? usage >> 16 : globals.usagePage);
                    info.topUsage = std::uint16_t(usage & 0xFFFF);
                    haveTop = true;
                }
                ++depth;
                break;
            case MainEndCollection:
                if (depth == 0)
                    return bad("End Collection without a collection");
                --depth;
                break;
            default:
                return bad("unknown main item");
            }
            // Local usages apply to a single main item, so every main item, collections included,
            // discards them.
            usages.clear();
        } else if (type == TypeGlobal) {
            switch (tag) {
            case GlobalUsagePage:
                globals.usagePage = value;
                break;
            case GlobalReportSize:
                globals.reportSize = value;
                break;
            case GlobalReportCount:
                globals.reportCount = value;
                break;
            case GlobalReportId:
                // A Report ID of 0 is refused, and one above a byte cannot fit the prefix byte of
                // a report.
                if (value == 0 || value > 0xFF)
                    return bad("invalid Report ID");
                globals.reportId = std::uint8_t(value);
                info.usesReportIds = true;
                break;
            case GlobalPush:
                stack.push_back(globals);
                break;
            case GlobalPop:
                if (stack.empty())
                    return bad("Pop without Push");
                globals = stack.back();
                stack.pop_back();
                break;
            default: // logical and physical ranges, units: they do not change lengths
                break;
            }
        } else if (type == TypeLocal) {
            // Local items other than Usage change neither lengths nor the top usage and are
            // dropped.
            if (tag == LocalUsage)
                usages.push_back(value);
        }
        // Reserved item type 3 is skipped, as a parser must for future items.
    }

    if (depth != 0)
        return bad("unclosed collection");
    if (info.inputBits.empty())
        return bad("no input report");
    // A report of no bits gives a read nothing to carry: sizes of 0 or counts of 0 only.
    for (const auto& [id, bits] : info.inputBits)
        if (bits == 0)
            return bad("input report without data");
    // Input items before the first Report ID land under ID 0, which cannot coexist with reports
    // that carry an ID byte.
    if (info.usesReportIds && info.inputBits.count(0))
        return bad("input items both with and without a Report ID");
    return info;
}

const char* DeviceKindName(const ReportDescriptorInfo& info) {
    if (info.topUsagePage == 0x01) {
        switch (info.topUsage) {
        case 0x06:
            return "keyboard";
        case 0x02:
            return "mouse";
        case 0x04:
        case 0x05:
            return "joystick";
        }
    }
    return "hid";
}

} // namespace hidclass
