// libQvBusDLL.so: hands each played-back report to the bus device as one device I/O control.

#include "qvbusdll/qvbusdll.h"

#include "localsocket/localsocket.h"
#include "qvbusdll/bus_protocol.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#define QVBUS_EXPORT __attribute__((visibility("default")))

namespace {

// A hung bus device must not freeze the caller's UI thread for good.
constexpr int ReplyTimeoutMs = 2000;

class BusConnection {
public:
    ~BusConnection() { drop(); }

    std::int32_t send(std::uint32_t code, const std::uint8_t* report, std::uint32_t length,
                      const char* what) {
        std::lock_guard lock(mutex_);
        if (!report) {
            lastError_ = std::string("No ") + what + " report to send";
            return 0;
        }
        // Exactly the report's bytes: the caller's memory after it is not ours to read.
        qvbus::Reply reply;
        if (!exchange(code, report, length, std::string(what) + " report", reply))
            return 0;
        if (!qvbus::isSuccess(reply.status)) {
            lastError_ = std::string("QvBus refused the ") + what +
                         " report: " + qvbus::statusText(reply.status);
            return 0;
        }
        return 1;
    }

    std::int32_t uhidStatus() {
        std::lock_guard lock(mutex_);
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
        // last call: a dead connection gets one fresh try.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!connect())
                return false;
            std::optional<qvbus::Reply> answer;
            if (!transact(request, answer)) {
                drop();
                continue;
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

    // False when the connection broke; `reply` stays empty on a malformed answer.
    bool transact(const std::vector<std::uint8_t>& request, std::optional<qvbus::Reply>& reply) {
        if (!localsocket::sendAll(fd_, request.data(), request.size()))
            return false;
        std::uint8_t buf[qvbus::HeaderSize];
        std::size_t got = 0;
        while (got < sizeof buf) {
            ssize_t n = ::recv(fd_, buf + got, sizeof buf - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        reply = qvbus::decodeReply(buf);
        return true;
    }

    std::mutex mutex_;
    int fd_ = -1;
    std::string lastError_;
};

BusConnection& bus() {
    static BusConnection connection;
    return connection;
}

} // namespace

extern "C" {

// Nothing may leave the C entry points as an exception.
QVBUS_EXPORT std::int32_t SetHIDKeystateQVE(const std::uint8_t* report) try {
    return bus().send(qvbus::IOCTL_SET_KEYBOARD_REPORT, report, qvbus::KeyboardReportSize,
                      "keyboard");
} catch (...) {
    return 0;
}

QVBUS_EXPORT std::int32_t SetHIDMouseQVE(const std::uint8_t* report) try {
    return bus().send(qvbus::IOCTL_SET_MOUSE_REPORT, report, qvbus::MouseReportSize, "mouse");
} catch (...) {
    return 0;
}

QVBUS_EXPORT std::int32_t SetHIDJoystickQVE(const std::uint8_t* report) try {
    return bus().send(qvbus::IOCTL_SET_JOYSTICK_REPORT, report, qvbus::JoystickReportSize,
                      "joystick");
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
