#pragma once

// Serves the bus device on the local socket the bus library connects to: one connection is one
// open handle, each request one device I/O control. Only peers of our own user are served.

#include "kernel_host/kernel_host.h"
#include "qvbusdll/bus_protocol.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kernel_host {

class BusServer {
public:
    // Listens on `path`; nullptr and `error` when the path is taken by a live server or cannot
    // be bound. A stale socket file left by a dead server is replaced.
    static std::unique_ptr<BusServer> listen(KernelHost& host, const std::string& path,
                                             std::string* error = nullptr);
    // Serves on a listening socket handed over by whoever started us (the session's service
    // manager), which keeps its socket file: it is neither replaced nor removed here.
    static std::unique_ptr<BusServer> adopt(KernelHost& host, int listeningFd);
    ~BusServer();
    BusServer(const BusServer&) = delete;
    BusServer& operator=(const BusServer&) = delete;

    // What the answer to QueryUhidStatus says; 0 (no status) until it is set.
    void setUhidStatus(qvbus::UhidStatus status) { uhidStatus_ = status; }

    // The descriptors to wait on for reading.
    std::vector<int> fds() const;
    // Accepts new peers and answers every complete request; never blocks.
    void serve();

private:
    BusServer(KernelHost& host, int fd, std::string path)
        : host_(host), fd_(fd), path_(std::move(path)) {}
    BusServer(KernelHost& host, int fd) : host_(host), fd_(fd) {}
    void drop(int client);
    // Answered here: the bus device knows nothing of where its reports go.
    IoctlResult queryUhidStatus(std::size_t inputLength) const;
    // False when the peer must be dropped.
    bool serveClient(int client, std::vector<std::uint8_t>& pending);

    KernelHost& host_;
    int fd_;
    std::string path_; // the socket file we made, removed with us; empty when handed to us
    std::map<int, std::vector<std::uint8_t>> clients_; // fd -> bytes received, not yet a request
    qvbus::UhidStatus uhidStatus_{};
};

// The status of a /dev/uhid that open() refused with `error` (an errno value).
qvbus::UhidStatus uhidStatusOfOpenError(int error);

} // namespace kernel_host
