#pragma once

// Serves a Simulator on a local socket: the device library's "sim" backend reads and writes
// the devices through it and the command-line client drives them.

#include "keypadsim/simulator.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace keypadsim {

// Answers one request line of the socket protocol (qvehid/sim_protocol.h) for `session`.
std::string handleRequest(Simulator& sim, Session& session, const std::string& line);

class Server {
public:
    Server(Simulator& sim, std::filesystem::path path);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the socket (owner-only). Refuses when another simulator answers at the path; a
    // stale socket file is replaced.
    bool listen(std::string* error);
    // Serves until stop(); only peers of our own user are served.
    void run();
    // May be called from any thread.
    void stop();

private:
    Simulator& sim_;
    std::filesystem::path path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    // Plug and unplug notices for the watchers, handed over from whichever thread made them.
    int noticeFds_[2] = {-1, -1};
    std::mutex noticesMutex_;
    std::vector<std::string> notices_;
};

} // namespace keypadsim
