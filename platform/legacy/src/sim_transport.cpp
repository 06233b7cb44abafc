// The keypad simulator's `legacy` keypads over its socket (requests in qvehid/sim_protocol.h).

#include "legacy/transport.h"

#include "qvehid/sim_protocol.h"
#include "tavlo/clock.h"

#include <algorithm>
#include <charconv>

namespace legacy {

namespace {

// How often a wait asks the simulator whether the transfer has ended.
constexpr int PollMs = 5;

using qvehid::sim::fromHex;
using qvehid::sim::splitWords;
using qvehid::sim::toHex;

// Each Transport call sends one text line to the simulator. The reply is split into words, and an
// answered request reads "ok" followed by an outcome name or data.
class SimTransport final : public Transport {
public:
    explicit SimTransport(std::string path) : conn_(std::move(path)) {}

    // The words after "ok" are the device strings; no reply or any other first word gives nullopt.
    std::optional<std::vector<std::string>> hidUsbDevices() override {
        auto words = call("usbhid");
        if (words.empty() || words[0] != "ok")
            return std::nullopt;
        return std::vector<std::string>(words.begin() + 1, words.end());
    }

    // A successful reply must be exactly "ok done ID" with a numeric ID, else Other; no reply at
    // all means NotFound.
    Outcome openKeypad(int n, std::uint32_t& id) override {
        auto words = call("lopen " + std::to_string(n));
        const Outcome o = outcome(words, Outcome::NotFound);
        if (o != Outcome::Done)
            return o;
        if (words.size() != 3 || !number(words[2], id))
            return Outcome::Other;
        return o;
    }

    void closeKeypad(std::uint32_t id) override { call("lclose " + std::to_string(id)); }

    // The setup packet and any data stage are sent as hex words; no reply means NoDevice.
    Outcome submit(std::uint32_t id, const SetupPacket& s,
                   std::span<const std::uint8_t> data) override {
        const auto setup = setupBytes(s);
        std::string line = "lsubmit " + std::to_string(id) + " " + toHex(setup.data(), 8);
        if (!data.empty())
            line += " " + toHex(data.data(), data.size());
        return outcome(call(line), Outcome::NoDevice);
    }

    // Polls every PollMs until the simulator reports something other than "pending" or the
    // deadline passes. A negative ms counts as zero, so one poll is always made. An unanswered
    // poll ends the wait with NoDevice rather than nullopt.
    std::optional<Completion> wait(std::uint32_t id, int ms) override {
        const std::int64_t deadline = tavlo::nowMs() + std::max(ms, 0);
        for (;;) {
            auto words = call("lwait " + std::to_string(id));
            if (words.size() < 2 || words[0] != "ok")
                return Completion{Outcome::NoDevice, {}};
            if (words[1] != "pending") {
                Completion end{outcome(words, Outcome::Other), {}};
                if (words.size() == 3) {
                    // Two hex digits per byte; an odd last digit is dropped by the division, and a
                    // bad digit makes the end Other.
                    end.data.resize(words[2].size() / 2);
                    if (!fromHex(words[2], end.data.data(), end.data.size()))
                        return Completion{Outcome::Other, {}};
                }
                return end;
            }
            const std::int64_t left = deadline - tavlo::nowMs();
            if (left <= 0)
                return std::nullopt;
            // Sleeps no longer than what is left before the deadline.
            tavlo::sleepMs(std::min<std::int64_t>(left, PollMs));
        }
    }

    void cancel(std::uint32_t id) override { call("lcancel " + std::to_string(id)); }

private:
    // An unanswered request yields no words, which every caller treats as the simulator being
    // unreachable.
    std::vector<std::string> call(const std::string& line) {
        auto reply = conn_.request(line);
        return reply ? splitWords(*reply) : std::vector<std::string>{};
    }

    // The whole string must be a decimal number that fits in 32 bits.
    static bool number(const std::string& s, std::uint32_t& v) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return ec == std::errc() && p == s.data() + s.size();
    }

    // "ok OUTCOME ...": the outcome; `unreachable` when the simulator did not answer.
    static Outcome outcome(const std::vector<std::string>& words, Outcome unreachable) {
        if (words.size() < 2 || words[0] != "ok")
            return unreachable;
        return outcomeByName(words[1]).value_or(Outcome::Other);
    }

    qvehid::sim::Connection conn_;
};

} // namespace

std::unique_ptr<Transport> makeSimTransport(std::string socketPath) {
    return std::make_unique<SimTransport>(std::move(socketPath));
}

} // namespace legacy
