#include "kernel_host/bus_server.h"

#include "localsocket/localsocket.h"
#include "qvbusdll/bus_protocol.h"
#include "tavlo/clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kernel_host {

namespace {

// A peer that reads none of its replies is not waited for long.
constexpr int ReplyStallMs = 200;

std::string whyNot(const localsocket::Result& listening) {
    switch (listening.failure) {
    case localsocket::Failure::PathTooLong:
        return "socket path too long";
    case localsocket::Failure::Taken:
        return "another kernel host serves the bus device";
    default:
        return std::strerror(listening.error);
    }
}

} // namespace

std::unique_ptr<BusServer> BusServer::listen(KernelHost& host, const std::string& path,
                                             std::string* error) {
    // A server that still answers keeps its socket; only a dead one's file is replaced.
    const localsocket::Result listening = localsocket::listen(path);
    if (!listening) {
        if (error)
            *error = path + ": " + whyNot(listening);
        return nullptr;
    }
    return std::unique_ptr<BusServer>(new BusServer(host, listening.fd, path));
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
    // Reports typed into the user's session come from the user's own programs only.
    for (int c; (c = localsocket::acceptSameUser(fd_, true)) >= 0;)
        clients_[c];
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
        const auto reply = qvbus::encodeReply({result.status, result.information});
        if (!localsocket::sendAll(client, reply.data(), reply.size(), ReplyStallMs))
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
