/*
 * Serves the simulator over a local socket with a line protocol: each newline-terminated request
 * is split into words and answered by one reply line from handleRequest. handleRequest offers the
 * words first to the legacy handler, then to the device library's calls through the client's own
 * Session, and then to the commands that change a simulated device. Server::run is a single poll
 * loop over a wake pipe, a notice pipe, the listening socket and every client, and stop ends it
 * through the wake pipe. listen has to succeed before run, since it sets the listening descriptor.
 * It also installs the plug observer, which queues plug notices under a mutex and nudges the
 * notice pipe so that run sends them to clients that asked to "watch".
 */
#include "keypadsim/server.h"

#include "legacy_requests.h"

#include "localsocket/localsocket.h"
#include "qvehid/sim_protocol.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace keypadsim {

namespace {

using qvehid::sim::fromHex;
using qvehid::sim::toHex;

// Accepts only a non-empty decimal token, optionally starting with a minus sign. Trailing text
// such as "12x" fails because p must reach the end, and a value beyond long fails through
// from_chars' range error.
bool parseInt(const std::string& s, long& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// A number the device commands take as an int; one beyond it is refused, never cut down.
bool parseArgument(const std::string& s, int& v) {
    // Parsed as a long so that a value such as 3000000000 is rejected by the range test instead of
    // being wrapped into an int.
    long n = 0;
    if (!parseInt(s, n) || n < INT_MIN || n > INT_MAX)
        return false;
    v = static_cast<int>(n);
    return true;
}

// Every reply line starts with "err " or "ok "; the protocol's client can tell failure from
// success by that first word.
std::string err(const std::string& text) {
    return "err " + text;
}

// Carries the library call's int32 return code, so result(0) gives "ok 0".
std::string result(std::int32_t r) {
    return "ok " + std::to_string(r);
}

// The display text travels as hexadecimal: it may hold blanks and any other byte.
std::string displayWord(const std::string& text) {
    return "display=" + toHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Builds one entry of the "list" reply. Its fields are joined by commas without blanks, so each
// device stays a single word of that reply. The product id is printed with at least three hex
// digits, so a pid of 0x5 appears as 0x005. Only a device that has a display gets the display
// word.
std::string describe(const DeviceInfo& d) {
    char pid[16];
    std::snprintf(pid, sizeof pid, "0x%03X", d.pid);
    std::string entry = "@" + std::to_string(d.index) + "," + d.name + "," + pid +
                        ",unit=" + std::to_string(d.unit) + "," +
                        (d.plugged ? "plugged" : "unplugged") +
                        ",switch=" + (d.switchOn ? "on" : "off");
    if (d.display)
        entry += "," + displayWord(*d.display);
    return entry;
}

} // namespace

// The legacy handler sees every request first, so a word it claims never reaches the commands
// below. The reply carries no newline; run appends one.
std::string handleRequest(Simulator& sim, Session& session, const std::string& line) {
    const auto w = qvehid::sim::splitWords(line);
    if (w.empty())
        return err("empty request");
    const std::string& op = w[0];
    if (auto reply = handleLegacyRequest(sim, session, w))
        return *reply;

    // The device library's calls, by device index.
    if (op == "enum") {
        // The range test keeps the vendor id within uint32 before the cast; a negative or larger
        // value gets the usage reply.
        long vid = 0;
        if (w.size() != 2 || !parseInt(w[1], vid) || vid < 0 || vid > 0xFFFFFFFFL)
            return err("usage: enum VID");
        // Session::enumerate fills at most MaxRecords entries. The records are listed only when
        // the call returns 0, as decimal "pid:usagepage:index" words, for example "ok 0 5:12:2".
        qvehid::HidDeviceRecord records[qvehid::MaxRecords]{};
        std::uint32_t n = 0;
        std::int32_t r = session.enumerate(static_cast<std::uint32_t>(vid), records, &n);
        std::string out = result(r);
        for (std::uint32_t i = 0; r == 0 && i < n; ++i)
            out += " " + std::to_string(records[i].ProductId) + ":" +
                   std::to_string(records[i].UsagePage) + ":" +
                   std::to_string(records[i].DeviceIndex);
        return out;
    }
    if (op == "open" || op == "close" || op == "clear" || op == "recover" || op == "read" ||
        op == "analog" || op == "write") {
        long index = -1;
        // The index is checked before the per-command word count, so a missing or bad index always
        // gets this usage reply. write then needs exactly three words, and every other command
        // here needs exactly two.
        if (w.size() < 2 || !parseInt(w[1], index) || index < 0 || index > 0xFFFFFFFFL)
            return err("usage: " + op + " INDEX");
        const auto i = static_cast<std::uint32_t>(index);
        if (op == "write") {
            qvehid::HidReportBuffer report{};
            if (w.size() != 3 || !fromHex(w[2], report.bytes, qvehid::ReportBufferSize))
                return err("usage: write INDEX HEX (80 bytes)");
            return result(session.write(i, &report));
        }
        if (w.size() != 2)
            return err("usage: " + op + " INDEX");
        if (op == "read" || op == "analog") {
            qvehid::HidReportBuffer report{};
            std::int32_t r =
                op == "read" ? session.readNew(i, &report) : session.readAnalog(i, &report);
            // The whole report buffer goes out as hex only on code 0. NoNewData or DeviceError
            // return just the code.
            return r == 0 ? result(r) + " " + toHex(report.bytes, qvehid::ReportBufferSize)
                          : result(r);
        }
        if (op == "open")
            return result(session.open(i));
        if (op == "close")
            return result(session.close(i));
        if (op == "clear")
            return result(session.clearInput(i));
        return result(session.recover(i));
    }

    // list names no device, so it must be handled before the designator lookup below.
    if (op == "list") {
        std::string out = "ok";
        for (const auto& d : sim.list())
            out += " " + describe(d);
        return out;
    }

    // Commands on one device, named as on the command line.
    if (w.size() < 2)
        return err("unknown request " + op);
    // find accepts "@N", a type name or a product id, each optionally followed by ":unit". Its
    // error text and the setters' error text land in this one string, which done reports.
    std::string error;
    int dev = sim.find(w[1], &error);
    if (dev < 0)
        return err(error);
    auto done = [&](bool ok) { return ok ? std::string("ok") : err(error); };
    // Fails when the word is missing or lies outside int. "jog pad 99999999999" therefore matches
    // no branch and gets the final "bad request" reply.
    auto number = [&](std::size_t at, int& v) { return w.size() > at && parseArgument(w[at], v); };
    int a = 0, b = 0;

    // Each branch checks its exact word count. A command with the wrong arguments falls through to
    // "bad request" rather than getting a usage message.
    if ((op == "press" || op == "release") && w.size() == 3 && number(2, a))
        return done(sim.setKey(dev, a, op == "press", &error));
    if (op == "switch" && w.size() == 3 && (w[2] == "on" || w[2] == "off"))
        return done(sim.setSwitch(dev, w[2] == "on", &error));
    if ((op == "plug" || op == "unplug") && w.size() == 2)
        return done(sim.setPlugged(dev, op == "plug", &error));
    if (op == "shuttle" && w.size() == 3 && number(2, a))
        return done(sim.setShuttle(dev, a, &error));
    if (op == "jog" && w.size() == 3 && number(2, a))
        return done(sim.turnJog(dev, a, &error));
    if (op == "twist" && w.size() == 3 && number(2, a))
        return done(sim.turnTwist(dev, a, &error));
    if (op == "joystick" && w.size() == 4 && number(2, a) && number(3, b))
        return done(sim.setJoystick(dev, a, b, &error));
    // Lists the recorded output reports oldest first, one hex word each, followed by the display
    // word when the device has a display.
    if (op == "outputs" && w.size() == 2) {
        std::string out = "ok";
        for (const auto& r : sim.outputs(dev))
            out += " " + toHex(r.data(), r.size());
        if (const auto display = sim.display(dev))
            out += " " + displayWord(*display);
        return out;
    }
    return err("bad request: " + line);
}

// A failed pipe leaves both of its ends at -1. stop and the plug observer test for that before
// writing, and poll ignores a negative descriptor.
Server::Server(Simulator& sim, std::filesystem::path path) : sim_(sim), path_(std::move(path)) {
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeFds_[0] = wakeFds_[1] = -1;
    if (::pipe2(noticeFds_, O_CLOEXEC | O_NONBLOCK) != 0)
        noticeFds_[0] = noticeFds_[1] = -1;
}

// The observer is cleared first because it captures this. That happens only if listen succeeded.
// The socket file is removed through the error_code overload, so a failure to remove it throws
// nothing.
Server::~Server() {
    if (listenFd_ >= 0) {
        sim_.setPlugObserver(nullptr);
        ::close(listenFd_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    for (int fd : {wakeFds_[0], wakeFds_[1], noticeFds_[0], noticeFds_[1]})
        if (fd >= 0)
            ::close(fd);
}

// error must point to a string, since every failure writes through it.
bool Server::listen(std::string* error) {
    const std::string p = path_.string();
    // TAVLO_SIM_SOCKET may name any file: one that is no socket is never replaced.
    const localsocket::Result listening = localsocket::listen(p, {.keepOtherFiles = true});
    switch (listening.failure) {
    case localsocket::Failure::None:
        break;
    case localsocket::Failure::PathTooLong:
        *error = "socket path too long: " + p;
        return false;
    case localsocket::Failure::NotASocket:
        *error = p + " exists and is not a socket";
        return false;
    case localsocket::Failure::Taken:
        *error = "another keypad simulator is serving " + p;
        return false;
    default:
        *error = "cannot listen at " + p + ": " + std::strerror(listening.error);
        return false;
    }
    // setPlugged calls the observer on whatever thread changed the plug, outside the simulator's
    // lock. The notice queue therefore has its own mutex. The pipe is non-blocking: if it is full
    // the write fails, but a byte already waiting still wakes run, and run takes every queued
    // notice at once.
    listenFd_ = listening.fd;
    // The serving simulator's plugs and unplugs go to the watchers.
    sim_.setPlugObserver([this](int index, std::uint32_t pid, bool plugged) {
        {
            std::lock_guard lock(noticesMutex_);
            notices_.push_back(
                qvehid::sim::formatPlugNotice({plugged, pid, static_cast<std::uint32_t>(index)}));
        }
        if (noticeFds_[1] >= 0) {
            char c = 1;
            [[maybe_unused]] ssize_t n = ::write(noticeFds_[1], &c, 1);
        }
    });
    return true;
}

// Writes one byte to the wake pipe. poll then returns with fds[0] readable and run leaves its
// loop, so another thread can call this.
void Server::stop() {
    if (wakeFds_[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &c, 1);
    }
}

void Server::run() {
    // One connection: its descriptor, its unterminated input, its own Session with separate
    // handles, and whether it asked for plug notices.
    struct Client {
        int fd;
        std::string in;
        std::unique_ptr<Session> session;
        bool watching = false;
    };
    std::vector<Client> clients;
    // Client k sits at fds[k + Fixed] as built at the top of each pass. A client accepted during
    // the pass has no entry yet and is first polled on the next pass.
    constexpr std::size_t Fixed = 3; // wake, notices, listen
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wakeFds_[0], POLLIN, 0});
        fds.push_back({noticeFds_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const auto& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        // A timeout of -1 blocks until an event arrives. EINTR retries the poll; any other error
        // ends run.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the wake pipe, an error included, ends the loop; the clients are closed
        // after it.
        if (fds[0].revents)
            break;
        std::vector<std::size_t> gone;
        if (fds[1].revents & POLLIN) {
            // Several plug changes may have left several bytes, so the pipe is drained before the
            // queue is swapped out under the lock. A notice queued after the swap leaves a fresh
            // byte and goes out on the next pass.
            char drain[64];
            while (::read(noticeFds_[0], drain, sizeof drain) > 0) {
            }
            std::vector<std::string> notices;
            {
                std::lock_guard lock(noticesMutex_);
                notices.swap(notices_);
            }
            // All pending notices become one buffer, sent once to each watcher without blocking.
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a short or failed send
            // drops that watcher.
            std::string out;
            for (const auto& n : notices)
                out += n + "\n";
            // A watcher never holds the simulator up: one that does not take its lines goes.
            for (std::size_t k = 0; k < clients.size() && !out.empty(); ++k)
                if (clients[k].watching &&
                    ::send(clients[k].fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                        static_cast<ssize_t>(out.size()))
                    gone.push_back(k);
        }
        if (fds[2].revents & POLLIN) {
            // The new client gets its own Session on the shared simulator.
            if (const int fd = localsocket::acceptSameUser(listenFd_, false); fd >= 0)
                clients.push_back({fd, {}, std::make_unique<Session>(sim_)});
        }
        for (std::size_t k = 0; k + Fixed < fds.size(); ++k) {
            // A watcher already dropped above is not read again, so gone lists each index at most
            // once.
            if (!fds[k + Fixed].revents || std::find(gone.begin(), gone.end(), k) != gone.end())
                continue;
            Client& c = clients[k];
            char buf[4096];
            // 0 means the peer closed and a negative value means an error; both drop the client.
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0) {
                gone.push_back(k);
                continue;
            }
            c.in.append(buf, static_cast<std::size_t>(n));
            std::string out;
            // Every complete line is answered in order and the replies are sent together. A
            // trailing "\r" is stripped so that CRLF clients work. "watch" is handled here because
            // it changes the connection, not the simulator.
            for (auto nl = c.in.find('\n'); nl != std::string::npos; nl = c.in.find('\n')) {
                std::string line = c.in.substr(0, nl);
                c.in.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line == "watch") {
                    c.watching = true;
                    out += "ok\n";
                    continue;
                }
                out += handleRequest(sim_, *c.session, line) + "\n";
            }
            // A client holding more than MaxLine bytes of unterminated input is dropped without
            // its replies, which bounds the buffer.
            if (c.in.size() > qvehid::sim::MaxLine ||
                !localsocket::sendAll(c.fd, out.data(), out.size()))
                gone.push_back(k);
        }
        // Sorting and erasing from the highest index first keeps the lower indices valid while
        // elements shift.
        std::sort(gone.begin(), gone.end());
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
            ::close(clients[*it].fd);
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
    // Only the client descriptors are closed here; the listening socket stays open until the
    // destructor runs.
    for (auto& c : clients)
        ::close(c.fd);
}

} // namespace keypadsim
