#include "localsocket/localsocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace localsocket {

namespace {

std::filesystem::path privateFolder(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot create the runtime folder " + p.string());
    if (st.st_uid != ::getuid())
        throw std::runtime_error("the runtime folder " + p.string() + " belongs to another user");
    if ((st.st_mode & 0777) != 0700)
        ::chmod(p.c_str(), 0700);
    return p;
}

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return std::nullopt;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

const sockaddr* generic(const sockaddr_un& addr) {
    return reinterpret_cast<const sockaddr*>(&addr);
}

Result failed(Failure failure, int error = 0, int fd = -1) {
    if (fd >= 0)
        ::close(fd);
    return {-1, failure, error};
}

bool answers(const sockaddr_un& addr) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool live = ::connect(probe, generic(addr), sizeof addr) == 0;
    ::close(probe);
    return live;
}

} // namespace

std::filesystem::path runtimeDir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return privateFolder(std::filesystem::path(xdg) / "tavlo");
    return privateFolder(std::filesystem::path("/tmp") / ("tavlo-" + std::to_string(::getuid())));
}

Result listen(const std::string& path, ListenOptions options) {
    const auto addr = addressOf(path);
    if (!addr)
        return failed(Failure::PathTooLong, ENAMETOOLONG);
    struct stat st {};
    if (options.keepOtherFiles && ::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
        return failed(Failure::NotASocket);
    if (options.keepLive && answers(*addr))
        return failed(Failure::Taken);
    ::unlink(path.c_str());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failed(Failure::Socket, errno);
    // Owner-only from its creation, without touching the process-wide umask: Linux makes the
    // socket's file with the socket's own mode (less the umask). It is set again after binding
    // for a folder whose default access list decides the mode.
    if (::fchmod(fd, 0600) != 0 || ::bind(fd, generic(*addr), sizeof *addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0)
        return failed(Failure::Listen, errno, fd);
    return {fd, Failure::None, 0};
}

int acceptSameUser(int listeningFd, bool nonBlocking) {
    for (;;) {
        const int fd = ::accept4(listeningFd, nullptr, nullptr,
                                 SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
        if (fd < 0 && errno == EINTR)
            continue;
        if (fd < 0 || sameUser(fd))
            return fd;
        ::close(fd);
    }
}

bool sameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

Result connect(const std::string& path, int limitMs) {
    const auto addr = addressOf(path);
    if (!addr)
        return failed(Failure::PathTooLong, ENAMETOOLONG);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed(Failure::Socket, errno);
    // A server that takes no connection (its queue full) holds connect() up to the send limit.
    const int ms = limitMs > 0 ? limitMs : 1;
    const timeval limit{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    while (::connect(fd, generic(*addr), sizeof *addr) != 0)
        if (errno != EINTR)
            return failed(Failure::Connect, errno, fd);
    return {fd, Failure::None, 0};
}

bool sendAll(int fd, const void* data, std::size_t size, int stallMs) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stallMs > 0) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, stallMs) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace localsocket
