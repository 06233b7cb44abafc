#include "qvehid/sim_protocol.h"

#include "win/runtime_dir.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace qvehid::sim {

std::filesystem::path socketPath() {
    if (const char* p = std::getenv("TAVLO_SIM_SOCKET"); p && *p)
        return p;
    return win::runtimeDir() / "keypad-sim.sock";
}

std::string formatPlugNotice(const PlugNotice& notice) {
    return std::string(notice.arrival ? "arrival " : "removal ") +
           std::to_string(notice.productId) + " " + std::to_string(notice.deviceIndex);
}

std::optional<PlugNotice> parsePlugNotice(const std::string& line) {
    const std::vector<std::string> words = splitWords(line);
    if (words.size() != 3 || (words[0] != "arrival" && words[0] != "removal"))
        return std::nullopt;
    PlugNotice notice;
    notice.arrival = words[0] == "arrival";
    for (auto [word, value] :
         {std::pair{&words[1], &notice.productId}, std::pair{&words[2], &notice.deviceIndex}}) {
        const char* end = word->data() + word->size();
        auto [p, ec] = std::from_chars(word->data(), end, *value);
        if (ec != std::errc() || p != end || word->empty())
            return std::nullopt;
    }
    return notice;
}

std::string toHex(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0x0F];
    }
    return s;
}

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

bool fromHex(const std::string& hex, std::uint8_t* bytes, std::size_t n) {
    if (hex.size() != 2 * n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        int hi = hexDigit(hex[2 * i]);
        int lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

Connection::~Connection() {
    drop();
}

void Connection::drop() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

bool Connection::connect() {
    if (fd_ >= 0)
        return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path_.string();
    if (p.size() >= sizeof addr.sun_path) {
        error_ = "socket path too long: " + p;
        return false;
    }
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error_ = "no keypad simulator at " + p + ": " + std::strerror(errno);
        drop();
        return false;
    }
    // A simulator stopped in a debugger must not hang the manager's UI thread for good.
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return true;
}

std::optional<std::string> Connection::request(const std::string& line) {
    // A simulator that was restarted leaves us a dead connection: try once more on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect())
            return std::nullopt;
        std::string out = line + "\n";
        std::size_t sent = 0;
        bool ok = true;
        while (sent < out.size()) {
            ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        while (ok) {
            if (auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string reply = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return reply;
            }
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            pending_.append(buf, static_cast<std::size_t>(n));
        }
        error_ = "the keypad simulator closed the connection";
        drop();
    }
    return std::nullopt;
}

} // namespace qvehid::sim
