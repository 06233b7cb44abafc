#pragma once

// Local stream sockets between our own programs, made the same way by each of them: they meet
// in a per-user runtime folder, a server serves peers of its own user only, and a client never
// waits for a server without a limit. Descriptors are plain file descriptors, closed by whoever
// holds them.

#include <cstddef>
#include <filesystem>
#include <string>

namespace localsocket {

// The per-user folder where our programs meet at run time (window list, sockets):
// $XDG_RUNTIME_DIR/tavlo, else a private folder under /tmp. Created with mode 0700; throws
// std::runtime_error when it cannot be made or another user owns it.
std::filesystem::path runtimeDir();

// Why a socket could not be made.
enum class Failure {
    None,
    PathTooLong, // the path does not fit a socket address
    NotASocket,  // something other than a socket is at the path (ListenOptions::keepOtherFiles)
    Taken,       // a live server answers at the path (ListenOptions::keepLive)
    Socket,      // no socket could be made
    Listen,      // binding or listening failed
    Connect,     // no server took the connection (in time)
};

struct Result {
    int fd = -1; // the socket, the caller's to close; -1 on a failure
    Failure failure = Failure::None;
    int error = 0; // the errno of a Socket, Listen or Connect failure
    explicit operator bool() const { return fd >= 0; }
};

// What listen() does with what it finds at its path; a dead server's socket is always replaced.
struct ListenOptions {
    // A server that still answers keeps its socket (Taken); otherwise it loses it.
    bool keepLive = true;
    // A file that is no socket stays (NotASocket); otherwise it is replaced.
    bool keepOtherFiles = false;
};

// Listens at `path` on a non-blocking socket that only its owner may connect to (mode 0600
// from its creation: the path may lie outside the private runtime folder).
Result listen(const std::string& path, ListenOptions options = {});

// Takes the next waiting connection of a peer of this user, non-blocking when asked; peers of
// other users are turned away on the way. -1 when none is waiting (on a non-blocking socket).
int acceptSameUser(int listeningFd, bool nonBlocking);

// Whether the peer at the other end of a connected socket runs as this user.
bool sameUser(int fd);

// Connects to the server at `path`. Connecting waits at most `limitMs` (at least 1) for a
// server that does not take the connection, and so does each later send and receive on the
// socket.
Result connect(const std::string& path, int limitMs);

// Sends all `size` bytes at `data`, again after a signal; false when the connection broke, or
// when the socket took nothing for `stallMs` (a non-blocking one; 0: at once).
bool sendAll(int fd, const void* data, std::size_t size, int stallMs = 0);

} // namespace localsocket
