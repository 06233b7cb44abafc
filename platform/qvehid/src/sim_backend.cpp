// The "sim" backend: every call is one request to the keypad simulator process.

#include "qvehid/backend.h"
#include "qvehid/sim_protocol.h"

#include <charconv>
#include <cstring>

namespace qvehid {

namespace {

// Succeeds only when the whole string is a decimal integer that fits int64: "-3" gives -3, while
// "12x" and an empty string fail.
bool parseInt(const std::string& s, std::int64_t& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

class SimBackend final : public Backend {
public:
    explicit SimBackend(std::string path) : conn_(std::move(path)) {}

    std::int32_t enumerate(std::uint32_t vendorId, HidDeviceRecord* records,
                           std::uint32_t* count) override {
        // The reply should be "ok <result>" followed by one "pid:page:index" word per record; a
        // nonzero result is passed back without touching records or count.
        auto words = call("enum " + std::to_string(vendorId));
        std::int32_t result = resultOf(words);
        if (result != 0)
            return result;
        std::uint32_t n = 0;
        // Words start at 2 because words 0 and 1 are "ok" and the result; for "641:12:0" the
        // record gets pid 641, usage page 12 and index 0, and words past MaxRecords records are
        // ignored.
        for (std::size_t i = 2; i < words.size() && n < MaxRecords; ++i) {
            std::int64_t pid = 0, page = 0, index = 0;
            auto c1 = words[i].find(':');
            auto c2 = words[i].find(':', c1 == std::string::npos ? c1 : c1 + 1);
            // One malformed word, or an index outside 0 to MaxRecords-1, rejects the whole reply
            // and leaves count as it was.
            if (c1 == std::string::npos || c2 == std::string::npos ||
                !parseInt(words[i].substr(0, c1), pid) ||
                !parseInt(words[i].substr(c1 + 1, c2 - c1 - 1), page) ||
                !parseInt(words[i].substr(c2 + 1), index) || index < 0 || index >= MaxRecords)
                return DeviceError;
            records[n++] = HidDeviceRecord{static_cast<std::uint32_t>(pid), 0,
                                           static_cast<std::uint32_t>(page),
                                           static_cast<std::uint32_t>(index)};
        }
        *count = n;
        return 0;
    }

    std::int32_t open(std::uint32_t i) override { return simple("open", i); }
    std::int32_t clearInput(std::uint32_t i) override { return simple("clear", i); }
    std::int32_t close(std::uint32_t i) override { return simple("close", i); }
    std::int32_t recover(std::uint32_t i) override { return simple("recover", i); }
    std::int32_t readNew(std::uint32_t i, HidReportBuffer* r) override {
        return read("read", i, r);
    }
    std::int32_t readAnalog(std::uint32_t i, HidReportBuffer* r) override {
        return read("analog", i, r);
    }

    // Sends all ReportBufferSize bytes of the buffer as hex in one request.
    std::int32_t write(std::uint32_t i, const HidReportBuffer* r) override {
        return resultOf(
            call("write " + std::to_string(i) + " " + sim::toHex(r->bytes, ReportBufferSize)));
    }

private:
    // An empty word list stands for "no reply", which resultOf turns into DeviceError.
    std::vector<std::string> call(const std::string& line) {
        auto reply = conn_.request(line);
        if (!reply)
            return {};
        return sim::splitWords(*reply);
    }

    // The second word is the call's own result, so "ok 0" gives 0 and "ok -5" gives -5; anything
    // else, including an empty list, gives DeviceError.
    static std::int32_t resultOf(const std::vector<std::string>& words) {
        std::int64_t v = 0;
        if (words.size() < 2 || words[0] != "ok" || !parseInt(words[1], v))
            return DeviceError;
        return static_cast<std::int32_t>(v);
    }

    std::int32_t simple(const char* op, std::uint32_t i) {
        return resultOf(call(std::string(op) + " " + std::to_string(i)));
    }

    // A successful reply must be exactly "ok 0 <hex>" with ReportBufferSize bytes of hex; the
    // caller's buffer is written only after every byte decoded.
    std::int32_t read(const char* op, std::uint32_t i, HidReportBuffer* r) {
        auto words = call(std::string(op) + " " + std::to_string(i));
        std::int32_t result = resultOf(words);
        if (result != 0)
            return result;
        HidReportBuffer got{};
        if (words.size() != 3 || !sim::fromHex(words[2], got.bytes, ReportBufferSize))
            return DeviceError;
        *r = got;
        return 0;
    }

    sim::Connection conn_;
};

} // namespace

std::unique_ptr<Backend> makeSimBackend(std::string socketPath) {
    return std::make_unique<SimBackend>(std::move(socketPath));
}

} // namespace qvehid
