/*
 * Delivers the reports of HID devices to three kinds of sink. LogSink prints a line per changed
 * report to a stdio stream. UhidSink mirrors each device as a kernel uhid device on its own file
 * descriptor: CREATE2 when the device starts, INPUT2 for each report, DESTROY on removal, and an
 * EIO refusal to any report request read back from the kernel. SubscriberSink accepts local socket
 * clients and streams each changed report to all of them, dropping those whose send fails. The log
 * and subscriber sinks share FormatReportLine and skip a report that equals the previous one from
 * the same device id.
 */
#include "hidclass/sinks.h"

#include "localsocket/localsocket.h"

#include <linux/input.h>
#include <linux/uhid.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hidclass {

// Milliseconds, kind, then each byte as two lowercase hex digits separated by spaces: {0x04, 0xAB}
// at 1234 ms gives "1234 keyboard 04 ab".
std::string FormatReportLine(std::int64_t ms, const std::string& kind,
                             std::span<const std::uint8_t> report) {
    static const char digits[] = "0123456789abcdef";
    std::string line = std::to_string(ms) + ' ' + kind;
    for (std::uint8_t b : report) {
        line += ' ';
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line;
}

void LogSink::inputReport(const HidDevice& device, std::span<const std::uint8_t> report,
                          std::int64_t nowMs) {
    // Copied so it can be compared with, and then kept as, the last report of this device.
    std::vector<std::uint8_t> bytes(report.begin(), report.end());
    auto it = previous_.find(device.id);
    if (it != previous_.end() && it->second == bytes)
        return;
    previous_[device.id] = std::move(bytes);
    std::string line = FormatReportLine(nowMs - startMs_, device.kind, report);
    line += '\n';
    std::fputs(line.c_str(), out_);
    // Readers of the log watch it live.
    std::fflush(out_);
}

namespace {

// Loops until the whole event is written, retrying on EINTR; any other error or a zero-byte write
// returns false, which on a non-blocking descriptor includes EAGAIN.
bool writeEvent(int fd, const uhid_event& event) {
    const char* p = reinterpret_cast<const char*>(&event);
    std::size_t left = sizeof event;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// Truncates to capacity - 1 bytes and always terminates with a zero, so capacity must be at least
// 1.
void copyText(__u8* to, std::size_t capacity, const std::string& text) {
    std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

} // namespace

// The path is opened once only to report failure and errno at creation time; the lambda is kept so
// that every started device opens its own descriptor later.
std::unique_ptr<UhidSink> UhidSink::open(const std::string& path, std::string* error,
                                         int* errorNumber) {
    auto opener = [path] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK); };
    int probe = opener();
    if (probe < 0) {
        const int failure = errno;
        if (error)
            *error = path + ": " + std::strerror(failure);
        if (errorNumber)
            *errorNumber = failure;
        return nullptr;
    }
    ::close(probe);
    return std::make_unique<UhidSink>(opener);
}

UhidSink::~UhidSink() {
    // Closing a uhid file destroys its device, so nothing outlives the kernel host.
    for (auto& [id, fd] : fds_)
        ::close(fd);
}

void UhidSink::deviceStarted(const HidDevice& device) {
    // A second start of a device id that already has a descriptor creates nothing.
    if (fds_.count(device.id))
        return;
    auto event = std::make_unique<uhid_event>();
    // Zeroed so every field left unset, and any padding, is written to the kernel as 0.
    std::memset(event.get(), 0, sizeof *event);
    event->type = UHID_CREATE2;
    auto& create = event->u.create2;
    // A descriptor that does not fit the event is dropped silently, and the device gets no uhid
    // file.
    if (device.reportDescriptor.size() > sizeof create.rd_data)
        return;
    copyText(create.name, sizeof create.name, device.name);
    copyText(create.phys, sizeof create.phys, "tavlo-kernel/" + std::to_string(device.id));
    // Fits in 16 bits because the check above bounds it by the size of rd_data.
    create.rd_size = __u16(device.reportDescriptor.size());
    create.bus = BUS_VIRTUAL;
    create.vendor = device.vendorId;
    create.product = device.productId;
    create.version = device.versionNumber;
    create.country = 0;
    std::memcpy(create.rd_data, device.reportDescriptor.data(), device.reportDescriptor.size());

    // A device is only recorded once its CREATE2 is fully written; on failure the descriptor is
    // closed and a later start tries again.
    int fd = opener_();
    if (fd < 0)
        return;
    if (!writeEvent(fd, *event)) {
        ::close(fd);
        return;
    }
    fds_[device.id] = fd;
}

// The destroy is attempted but its result is ignored: the descriptor is closed and forgotten
// either way.
void UhidSink::deviceRemoved(const HidDevice& device) {
    auto it = fds_.find(device.id);
    if (it == fds_.end())
        return;
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    event->type = UHID_DESTROY;
    writeEvent(it->second, *event);
    ::close(it->second);
    fds_.erase(it);
}

void UhidSink::inputReport(const HidDevice& device, std::span<const std::uint8_t> report,
                           std::int64_t) {
    auto it = fds_.find(device.id);
    if (it == fds_.end())
        return;
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    event->type = UHID_INPUT2;
    auto& input = event->u.input2;
    // Reports larger than the event's data buffer are dropped, not cut.
    if (report.size() > sizeof input.data)
        return;
    input.size = __u16(report.size());
    std::memcpy(input.data, report.data(), report.size());
    writeEvent(it->second, *event);
}

// Drains every device descriptor until a read yields fewer bytes than the event type field, which
// covers EAGAIN on a non-blocking descriptor, end of file and errors. Events other than report
// requests are read and ignored.
void UhidSink::serviceRequests() {
    auto event = std::make_unique<uhid_event>();
    for (auto& [id, fd] : fds_) {
        for (;;) {
            ssize_t n = ::read(fd, event.get(), sizeof *event);
            if (n < ssize_t(sizeof event->type))
                break;
            // Our devices have no feature reports: refuse report requests at once.
            if (event->type == UHID_GET_REPORT) {
                // The request id is saved before the buffer is cleared, because the reply reuses
                // the same buffer and must echo the id.
                const __u32 requestId = event->u.get_report.id;
                std::memset(event.get(), 0, sizeof *event);
                event->type = UHID_GET_REPORT_REPLY;
                event->u.get_report_reply.id = requestId;
                event->u.get_report_reply.err = EIO;
                writeEvent(fd, *event);
            } else if (event->type == UHID_SET_REPORT) {
                const __u32 requestId = event->u.set_report.id;
                std::memset(event.get(), 0, sizeof *event);
                event->type = UHID_SET_REPORT_REPLY;
                event->u.set_report_reply.id = requestId;
                event->u.set_report_reply.err = EIO;
                writeEvent(fd, *event);
            }
        }
    }
}

// A copy of the open device descriptors, in the order of the map.
std::vector<int> UhidSink::fds() const {
    std::vector<int> out;
    for (const auto& [id, fd] : fds_)
        out.push_back(fd);
    return out;
}

std::unique_ptr<SubscriberSink> SubscriberSink::listen(const std::string& path,
                                                       std::int64_t startMs, std::string* error) {
    // Whatever is at the path gives way to the subscription socket.
    const localsocket::Result listening = localsocket::listen(path, {.keepLive = false});
    if (!listening) {
        // Names the step that failed, so the error reads as path, step and errno text.
        const char* what = listening.failure == localsocket::Failure::PathTooLong ? "socket path"
                           : listening.failure == localsocket::Failure::Socket    ? "socket"
                                                                                  : "listen";
        if (error)
            *error = path + ": " + what + ": " + std::strerror(listening.error);
        return nullptr;
    }
    return std::unique_ptr<SubscriberSink>(new SubscriberSink(listening.fd, path, startMs));
}

SubscriberSink::~SubscriberSink() {
    for (int c : clients_)
        ::close(c);
    ::close(listenFd_);
    ::unlink(path_.c_str());
}

// Takes every pending connection; the loop ends at the first negative result, as when none is
// waiting.
void SubscriberSink::acceptSubscribers() {
    for (int c; (c = localsocket::acceptSameUser(listenFd_, true)) >= 0;)
        clients_.push_back(c);
}

void SubscriberSink::inputReport(const HidDevice& device, std::span<const std::uint8_t> report,
                                 std::int64_t nowMs) {
    // Accepting first lets a client that connected since the last report receive this one. A
    // client that joins while a device's report is unchanged gets nothing for that device until it
    // changes.
    acceptSubscribers();
    std::vector<std::uint8_t> bytes(report.begin(), report.end());
    auto it = previous_.find(device.id);
    if (it != previous_.end() && it->second == bytes)
        return;
    previous_[device.id] = std::move(bytes);
    const std::string line = FormatReportLine(nowMs - startMs_, device.kind, report) + '\n';
    // A partial send counts as a failure too, and MSG_NOSIGNAL keeps a closed peer from raising
    // SIGPIPE in this process.
    for (auto c = clients_.begin(); c != clients_.end();) {
        // A subscriber that does not keep up or has gone is dropped, never waited for.
        if (::send(*c, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
            ::close(*c);
            c = clients_.erase(c);
        } else {
            ++c;
        }
    }
}

} // namespace hidclass
