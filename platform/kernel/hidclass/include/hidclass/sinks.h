#pragma once

// Where the HID class stand-in hands each completed read: a log, /dev/uhid (so applications
// get a real keyboard, mouse and joystick), and subscribers of the kernel host.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hidclass {

// A device as the class knows it once it has read its descriptors.
struct HidDevice {
    int id = 0;       // unique within one kernel run
    std::string kind; // "keyboard", "mouse", "joystick" or "hid"
    std::string name; // the device's description
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
    std::vector<std::uint8_t> reportDescriptor;
};

class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void deviceStarted(const HidDevice&) {}
    virtual void deviceRemoved(const HidDevice&) {}
    virtual void inputReport(const HidDevice& device, std::span<const std::uint8_t> report,
                             std::int64_t nowMs) = 0;
};

// "<ms> <kind> <bytes in lower-case hex separated by blanks>", no line end.
std::string FormatReportLine(std::int64_t ms, const std::string& kind,
                             std::span<const std::uint8_t> report);

// Prints one line per report that differs from the same device's previous one; polled
// devices repeat themselves every poll and would drown the changes.
class LogSink final : public ReportSink {
public:
    // `out` is not owned; times are printed relative to `startMs`.
    LogSink(std::FILE* out, std::int64_t startMs) : out_(out), startMs_(startMs) {}
    void deviceRemoved(const HidDevice& device) override { previous_.erase(device.id); }
    void inputReport(const HidDevice& device, std::span<const std::uint8_t> report,
                     std::int64_t nowMs) override;

private:
    std::FILE* out_;
    std::int64_t startMs_;
    std::map<int, std::vector<std::uint8_t>> previous_;
};

// Creates one uhid device per HID device and feeds it every report, so the input reaches
// applications as from real devices. uhid serves one device per open file, so every device
// gets a file of its own from the opener.
class UhidSink final : public ReportSink {
public:
    // Returns a new open file descriptor, or -1.
    using Opener = std::function<int()>;

    // A sink on the uhid character device; nullptr (and `error` set, and `errorNumber` to the
    // errno of the failed open) when it cannot be opened.
    static std::unique_ptr<UhidSink> open(const std::string& path = "/dev/uhid",
                                          std::string* error = nullptr, int* errorNumber = nullptr);
    explicit UhidSink(Opener opener) : opener_(std::move(opener)) {}
    ~UhidSink() override;
    UhidSink(const UhidSink&) = delete;
    UhidSink& operator=(const UhidSink&) = delete;

    void deviceStarted(const HidDevice& device) override;
    void deviceRemoved(const HidDevice& device) override;
    void inputReport(const HidDevice& device, std::span<const std::uint8_t> report,
                     std::int64_t nowMs) override;

    // Reads and answers what the system asked of our devices. Nothing of it matters to the
    // virtual devices, but a report request left unanswered stalls its asker. Never blocks.
    void serviceRequests();
    // The files to wait on for those requests.
    std::vector<int> fds() const;

private:
    Opener opener_;
    std::map<int, int> fds_; // device id -> its uhid file
};

// Streams the same lines as the log to every connected subscriber of a local socket, so a test
// can watch the reports of a running kernel host. Only peers of the same user may subscribe.
class SubscriberSink final : public ReportSink {
public:
    // Listens on `path` (replacing a stale socket file); nullptr and `error` when it cannot.
    static std::unique_ptr<SubscriberSink> listen(const std::string& path, std::int64_t startMs,
                                                  std::string* error = nullptr);
    ~SubscriberSink() override;
    SubscriberSink(const SubscriberSink&) = delete;
    SubscriberSink& operator=(const SubscriberSink&) = delete;

    void deviceRemoved(const HidDevice& device) override { previous_.erase(device.id); }
    void inputReport(const HidDevice& device, std::span<const std::uint8_t> report,
                     std::int64_t nowMs) override;
    // Accepts waiting subscribers; never blocks.
    void acceptSubscribers();
    int listeningFd() const { return listenFd_; }

private:
    SubscriberSink(int fd, std::string path, std::int64_t startMs)
        : listenFd_(fd), path_(std::move(path)), startMs_(startMs) {}
    int listenFd_;
    std::string path_;
    std::int64_t startMs_;
    std::vector<int> clients_;
    std::map<int, std::vector<std::uint8_t>> previous_;
};

} // namespace hidclass
