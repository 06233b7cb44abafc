// libQvBusDLL.so: hands each played-back report to the bus device as one device I/O control.

#include "qvbusdll/qvbusdll.h"

#include "localsocket/localsocket.h"
#include "qvbusdll/bus_protocol.h"
#include "tavlo/clock.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#define QVBUS_EXPORT __attribute__((visibility("default")))

namespace {

// A hung bus device must not freeze the caller's UI thread for good.
constexpr int ReplyTimeoutMs = 2000;
// A bus device that let a request wait out that limit (a stopped kernel host, whose listen
// queue still takes connections) is asked again on a connection of its own, at most once a
// second, and each asking may hold the caller only this long.
constexpr int ProbeIntervalMs = 1000;
constexpr int ProbeWaitMs = 5;

// The three reports, each kept while the bus device does not answer.
enum Kind : std::size_t { Keyboard, Mouse, Joystick, KindCount, NoKind = KindCount };
struct ReportKind {
    std::uint32_t code;
    std::uint32_t length;
    const char* name;
};
constexpr ReportKind Kinds[] = {
    {qvbus::IOCTL_SET_KEYBOARD_REPORT, qvbus::KeyboardReportSize, "keyboard"},
    {qvbus::IOCTL_SET_MOUSE_REPORT, qvbus::MouseReportSize, "mouse"},
    {qvbus::IOCTL_SET_JOYSTICK_REPORT, qvbus::JoystickReportSize, "joystick"},
};
static_assert(std::size(Kinds) == KindCount);

bool timedOut(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT || error == EINPROGRESS;
}

class BusConnection {
public:
    ~BusConnection() {
        drop();
        dropProbe();
    }

    std::int32_t send(std::size_t kind, const std::uint8_t* report) {
        std::lock_guard lock(mutex_);
        const ReportKind& k = Kinds[kind];
        if (!report) {
            lastError_ = std::string("No ") + k.name + " report to send";
            return 0;
        }
        // Exactly the report's bytes: the caller's memory after it is not ours to read.
        std::vector<std::uint8_t> bytes(report, report + k.length);
        if (!answering(kind)) {
            unsent_[kind] = std::move(bytes);
            lastError_ = std::string("The QvBus device does not answer: the ") + k.name +
                         " report was not sent";
            return 0;
        }
        return deliver(kind, bytes);
    }

    std::int32_t uhidStatus() {
        std::lock_guard lock(mutex_);
        if (!answering(NoKind)) {
            lastError_ = "The QvBus device does not answer: no uhid status";
            return 0;
        }
        qvbus::Reply reply;
        if (!exchange(qvbus::QueryUhidStatus, nullptr, 0, "uhid status request", reply))
            return 0;
        if (!qvbus::isSuccess(reply.status)) {
            // An older kernel host, which does not know the request.
            lastError_ = "The kernel host tells no uhid status: " + qvbus::statusText(reply.status);
            return 0;
        }
        return static_cast<std::int32_t>(reply.information);
    }

    std::int32_t lastError(char* buffer, std::int32_t size) {
        std::lock_guard lock(mutex_);
        if (!buffer || size <= 0)
            return 0;
        std::size_t n = std::min(lastError_.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, lastError_.data(), n);
        buffer[n] = '\0';
        return static_cast<std::int32_t>(n);
    }

private:
    // One report to the bus device; nonzero when it took it. A report that gets no answer is
    // kept as the last one meant for its device.
    std::int32_t deliver(std::size_t kind, const std::vector<std::uint8_t>& bytes) {
        const ReportKind& k = Kinds[kind];
        qvbus::Reply reply;
        if (!exchange(k.code, bytes.data(), k.length, std::string(k.name) + " report", reply)) {
            if (silent_)
                unsent_[kind] = bytes;
            return 0;
        }
        if (!qvbus::isSuccess(reply.status)) {
            lastError_ = std::string("QvBus refused the ") + k.name +
                         " report: " + qvbus::statusText(reply.status);
            return 0;
        }
        return 1;
    }

    // Whether a request may be sent now: always, unless the bus device stopped answering; then
    // only once it has answered the probe. The devices then first get the last report meant
    // for each of them (`except` is about to get a newer one), not the ones they missed on
    // the way, so no key stays down that was meant to be up.
    bool answering(std::size_t except) {
        if (!silent_)
            return true;
        if (!probeAnswered())
            return false;
        silent_ = false;
        answeredAgain_ = false;
        for (std::size_t kind = 0; kind < KindCount; ++kind) {
            if (!unsent_[kind])
                continue;
            const std::vector<std::uint8_t> bytes = std::move(*unsent_[kind]);
            unsent_[kind].reset();
            if (kind != except && !deliver(kind, bytes) && silent_)
                return false;
        }
        return true;
    }

    // Asks at most once a second whether the silent bus device answers again, holding the
    // caller a few milliseconds at most; the answer to an earlier asking is picked up later.
    bool probeAnswered() {
        if (probeFd_ >= 0 && probeReply(0) == Probe::Waiting)
            return false;
        if (answeredAgain_)
            return true;
        const std::int64_t now = tavlo::nowMs();
        if (now < nextProbeMs_)
            return false;
        nextProbeMs_ = now + ProbeIntervalMs;
        startProbe(ProbeWaitMs);
        return answeredAgain_;
    }

    // Sends a request that changes nothing on a connection of its own and waits `waitMs` at
    // most for the answer. No kernel host there any more counts as an answer: the caller then
    // learns that as it does when none runs.
    void startProbe(int waitMs) {
        dropProbe();
        std::string path;
        try {
            path = qvbus::busSocketPath().string();
        } catch (const std::exception&) {
            hostGone();
            return;
        }
        const localsocket::Result connection = localsocket::connect(path, ProbeWaitMs);
        if (!connection) {
            if (!timedOut(connection.error))
                hostGone();
            return;
        }
        probeFd_ = connection.fd;
        const auto request = qvbus::encodeRequest(qvbus::QueryUhidStatus, nullptr, 0);
        if (::send(probeFd_, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            static_cast<ssize_t>(request.size())) {
            dropProbe();
            return;
        }
        probeReply(waitMs);
    }

    void hostGone() {
        // A new kernel host starts with its devices at rest: nothing kept is due to it.
        for (auto& unsent : unsent_)
            unsent.reset();
        answeredAgain_ = true;
    }

    enum class Probe { Answered, Waiting, Broken };
    Probe probeReply(int waitMs) {
        pollfd p{probeFd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return Probe::Waiting;
        const ssize_t n =
            ::recv(probeFd_, probe_ + probeGot_, sizeof probe_ - probeGot_, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return Probe::Waiting;
        if (n <= 0) {
            dropProbe();
            return Probe::Broken;
        }
        probeGot_ += static_cast<std::size_t>(n);
        if (probeGot_ < sizeof probe_)
            return Probe::Waiting;
        const bool answered = qvbus::decodeReply(probe_).has_value();
        dropProbe();
        answeredAgain_ = answeredAgain_ || answered;
        return answered ? Probe::Answered : Probe::Broken;
    }

    void goSilent() {
        silent_ = true;
        answeredAgain_ = false;
        // The request that went unanswered was the first asking; the probe goes right behind
        // it, without waiting, and is answered as soon as the bus device wakes.
        nextProbeMs_ = tavlo::nowMs() + ProbeIntervalMs;
        startProbe(0);
    }

    bool connect() {
        if (fd_ >= 0)
            return true;
        std::string path;
        try {
            path = qvbus::busSocketPath().string();
        } catch (const std::exception& e) {
            lastError_ = std::string("QvBus device not found: ") + e.what();
            return false;
        }
        const localsocket::Result connection = localsocket::connect(path, ReplyTimeoutMs);
        if (connection.failure == localsocket::Failure::PathTooLong) {
            lastError_ = "QvBus device not found: socket path too long: " + path;
            return false;
        }
        if (!connection) {
            lastError_ =
                "QvBus device not found at " + path + ": " + std::strerror(connection.error);
            // A kernel host that takes no connection in time does not answer either.
            if (timedOut(connection.error))
                goSilent();
            return false;
        }
        fd_ = connection.fd;
        return true;
    }

    // One request and its reply; false, with the last error set, when no reply came.
    bool exchange(std::uint32_t code, const std::uint8_t* input, std::uint32_t length,
                  const std::string& what, qvbus::Reply& reply) {
        const auto request = qvbus::encodeRequest(code, input, length);
        // The bus device may have gone away and come back (tavlo-kernel restarted) since the
        // last call: a dead connection gets one fresh try. One that is merely silent does not:
        // the limit is waited out once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!connect())
                return false;
            std::optional<qvbus::Reply> answer;
            switch (transact(request, answer)) {
            case Transfer::Broken:
                drop();
                continue;
            case Transfer::TimedOut:
                // Closed unanswered, the request is dropped by the kernel host when it wakes,
                // not applied late after newer ones.
                drop();
                goSilent();
                lastError_ = "The QvBus device did not answer the " + what + " within " +
                             std::to_string(ReplyTimeoutMs / 1000) + " s";
                return false;
            case Transfer::Done:
                break;
            }
            if (!answer) {
                lastError_ = "The QvBus device sent an unexpected reply";
                drop();
                return false;
            }
            reply = *answer;
            return true;
        }
        lastError_ = "Lost the connection to the QvBus device while sending the " + what;
        return false;
    }

    void drop() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void dropProbe() {
        if (probeFd_ >= 0)
            ::close(probeFd_);
        probeFd_ = -1;
        probeGot_ = 0;
    }

    enum class Transfer { Done, Broken, TimedOut };
    // `reply` stays empty on a malformed answer.
    Transfer transact(const std::vector<std::uint8_t>& request,
                      std::optional<qvbus::Reply>& reply) {
        if (!localsocket::sendAll(fd_, request.data(), request.size()))
            return timedOut(errno) ? Transfer::TimedOut : Transfer::Broken;
        std::uint8_t buf[qvbus::HeaderSize];
        std::size_t got = 0;
        while (got < sizeof buf) {
            ssize_t n = ::recv(fd_, buf + got, sizeof buf - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && timedOut(errno))
                return Transfer::TimedOut;
            if (n <= 0)
                return Transfer::Broken;
            got += static_cast<std::size_t>(n);
        }
        reply = qvbus::decodeReply(buf);
        return Transfer::Done;
    }

    std::mutex mutex_;
    int fd_ = -1;
    std::string lastError_;
    // Set when a request went unanswered; cleared once the probe is answered.
    bool silent_ = false;
    bool answeredAgain_ = false;
    int probeFd_ = -1;
    std::uint8_t probe_[qvbus::HeaderSize] = {};
    std::size_t probeGot_ = 0;
    std::int64_t nextProbeMs_ = 0;
    std::optional<std::vector<std::uint8_t>> unsent_[KindCount];
};

BusConnection& bus() {
    static BusConnection connection;
    return connection;
}

} // namespace

extern "C" {

// Nothing may leave the C entry points as an exception.
QVBUS_EXPORT std::int32_t SetHIDKeystateQVE(const std::uint8_t* report) try {
    return bus().send(Keyboard, report);
} catch (...) {
    return 0;
}

QVBUS_EXPORT std::int32_t SetHIDMouseQVE(const std::uint8_t* report) try {
    return bus().send(Mouse, report);
} catch (...) {
    return 0;
}

QVBUS_EXPORT std::int32_t SetHIDJoystickQVE(const std::uint8_t* report) try {
    return bus().send(Joystick, report);
} catch (...) {
    return 0;
}

QVBUS_EXPORT std::int32_t GetUhidStatusQVE() try { return bus().uhidStatus(); } catch (...) {
    return 0;
}

QVBUS_EXPORT std::int32_t GetLastErrorMessage(char* buffer, std::int32_t size) {
    return bus().lastError(buffer, size);
}
}
