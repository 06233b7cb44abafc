#include "kernel_host/bus_server.h"

#include "qvbusdll/bus_protocol.h"
#include "tavlo/clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kernel_host {

namespace {

bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that reads none of its replies is not waited for long.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

std::unique_ptr<BusServer> BusServer::listen(KernelHost& host, const std::string& path,
                                             std::string* error) {
    auto failed = [&](const std::string& what) -> std::unique_ptr<BusServer> {
        if (error)
            *error = path + ": " + what;
        return nullptr;
    };
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return failed("socket path too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // A server that still answers keeps its socket; only a dead one's file is replaced.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (live)
            return failed("another kernel host serves the bus device");
    }
    ::unlink(path.c_str());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failed(std::strerror(errno));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return failed(why);
    }
    return std::unique_ptr<BusServer>(new BusServer(host, fd, path));
}

std::unique_ptr<BusServer> BusServer::adopt(KernelHost& host, int listeningFd) {
    ::fcntl(listeningFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(listeningFd, F_SETFL, ::fcntl(listeningFd, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<BusServer>(new BusServer(host, listeningFd));
}

BusServer::~BusServer() {
    for (auto& [client, pending] : clients_) {
        host_.closeClient(client);
        ::close(client);
    }
    ::close(fd_);
    if (!path_.empty())
        ::unlink(path_.c_str());
}

std::vector<int> BusServer::fds() const {
    std::vector<int> out{fd_};
    for (const auto& [client, pending] : clients_)
        out.push_back(client);
    return out;
}

void BusServer::drop(int client) {
    host_.closeClient(client);
    ::close(client);
    clients_.erase(client);
}

void BusServer::serve() {
    for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0)
            break;
        // Reports typed into the user's session come from the user's own programs only.
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
            ::close(c);
            continue;
        }
        clients_[c];
    }
    std::vector<int> gone;
    for (auto& [client, pending] : clients_)
        if (!serveClient(client, pending))
            gone.push_back(client);
    for (int client : gone)
        drop(client);
}

IoctlResult BusServer::queryUhidStatus(std::size_t inputLength) const {
    if (inputLength != 0)
        return {qvbus::StatusInvalidParameter, 0};
    return {qvbus::StatusSuccess, static_cast<std::uint32_t>(uhidStatus_)};
}

bool BusServer::serveClient(int client, std::vector<std::uint8_t>& pending) {
    std::uint8_t buf[512];
    for (;;) {
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return false;
        }
        pending.insert(pending.end(), buf, buf + n);
    }
    while (pending.size() >= qvbus::HeaderSize) {
        auto header = qvbus::decodeRequestHeader(pending.data());
        if (!header)
            return false; // not our protocol: the peer is dropped
        const std::size_t total = qvbus::HeaderSize + header->inputLength;
        if (pending.size() < total)
            break;
        std::span<const std::uint8_t> input(pending.data() + qvbus::HeaderSize,
                                            header->inputLength);
        // The request happens now: the drivers' time may have stood still while nothing was
        // due, and a timer the request arms must count from now.
        host_.advanceTo(tavlo::nowMs());
        const IoctlResult result = header->ioControlCode == qvbus::QueryUhidStatus
                                       ? queryUhidStatus(input.size())
                                       : host_.ioctl(client, header->ioControlCode, input);
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(total));
        if (!sendAll(client, qvbus::encodeReply({result.status, result.information})))
            return false;
    }
    return true;
}

qvbus::UhidStatus uhidStatusOfOpenError(int error) {
    switch (error) {
    case ENOENT: // no device node
    case ENODEV: // a node without the module behind it
    case ENXIO:
        return qvbus::UhidStatus::Missing;
    case EACCES:
    case EPERM:
        return qvbus::UhidStatus::Denied;
    default:
        return qvbus::UhidStatus::Failed;
    }
}

} // namespace kernel_host
