/*
 * Carries the line protocol between the device library and the keypad simulator: where the socket
 * lives, the text form of plug notices, hex encoding of report bytes, splitting a line into words,
 * and a Connection that sends one request line and returns one reply line. Connection connects
 * lazily with a time limit and keeps any bytes read past a reply in pending_ for the next request.
 * When a send fails or the peer closes, it drops the socket and tries once more on a fresh one.
 * Failures leave a readable message in error_.
 */
#include "qvehid/sim_protocol.h"

#include "localsocket/localsocket.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace qvehid::sim {

// An empty TAVLO_SIM_SOCKET counts as unset, so the default in the runtime directory is used.
std::filesystem::path socketPath() {
    if (const char* p = std::getenv("TAVLO_SIM_SOCKET"); p && *p)
        return p;
    return localsocket::runtimeDir() / "keypad-sim.sock";
}

// An arrival of product 641 at index 3 becomes "arrival 641 3", the form parsePlugNotice reads
// back.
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
    // Both numbers are parsed the same way, through pointers to the word and to the field it
    // fills; trailing text or a value that does not fit the field rejects the notice.
    for (auto [word, value] :
         {std::pair{&words[1], &notice.productId}, std::pair{&words[2], &notice.deviceIndex}}) {
        const char* end = word->data() + word->size();
        auto [p, ec] = std::from_chars(word->data(), end, *value);
        if (ec != std::errc() || p != end || word->empty())
            return std::nullopt;
    }
    return notice;
}

// Uppercase, two digits per byte, high nibble first: bytes 0x0A, 0xF3 give "0AF3".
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

// Needs exactly 2*n digits in either case; on a bad digit it returns false with the bytes before
// it already written.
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

// Runs of spaces or tabs separate words and never yield empty words, so " ok  0 " gives "ok" and
// "0".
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

// Clearing pending_ keeps leftover bytes from the old socket from being taken as a reply on the
// next one.
void Connection::drop() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

// Does nothing while a socket is already open, so every request can call it.
bool Connection::connect() {
    if (fd_ >= 0)
        return true;
    const std::string p = path_.string();
    // A simulator stopped in a debugger must not hang the manager's UI thread for good.
    const localsocket::Result connection = localsocket::connect(p, 2000);
    // A path too long for a socket address gets its own message instead of errno text.
    if (connection.failure == localsocket::Failure::PathTooLong) {
        error_ = "socket path too long: " + p;
        return false;
    }
    if (!connection) {
        error_ = "no keypad simulator at " + p + ": " + std::strerror(connection.error);
        return false;
    }
    fd_ = connection.fd;
    return true;
}

std::optional<std::string> Connection::request(const std::string& line) {
    // A simulator that was restarted leaves us a dead connection: try once more on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect())
            return std::nullopt;
        // One request is one newline-terminated line.
        const std::string out = line + "\n";
        bool ok = localsocket::sendAll(fd_, out.data(), out.size());
        while (ok) {
            // Checked before reading, so a reply already buffered by an earlier recv is used
            // first; bytes after the first newline stay for the next call.
            if (auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string reply = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return reply;
            }
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // An interrupted recv is retried; zero (peer closed) or any other error ends this
            // attempt.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            pending_.append(buf, static_cast<std::size_t>(n));
        }
        // Reached only after a failed send or receive; because drop resets fd_, the next attempt
        // connects afresh.
        error_ = "the keypad simulator closed the connection";
        drop();
    }
    return std::nullopt;
}

} // namespace qvehid::sim
