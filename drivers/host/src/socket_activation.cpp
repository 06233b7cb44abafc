#include "kernel_host/socket_activation.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace kernel_host {

namespace {

// A whole decimal number, or -1.
long long number(const char* text) {
    if (!text)
        return -1;
    const std::string_view s(text);
    long long value = -1;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() ? value : -1;
}

int socketOption(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

} // namespace

HandedSocket takeHandedSocket(int firstFd) {
    const long long pid = number(std::getenv("LISTEN_PID"));
    const long long count = number(std::getenv("LISTEN_FDS"));
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    HandedSocket result;
    if (pid != ::getpid() || count < 1)
        return result;
    result.handed = true;
    for (long long i = 1; i < count && i < 64; ++i)
        ::close(firstFd + int(i));

    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(firstFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        result.error =
            std::string("the handed descriptor is not a socket: ") + std::strerror(errno);
        return result;
    }
    if (address.ss_family != AF_UNIX || socketOption(firstFd, SO_TYPE) != SOCK_STREAM ||
        socketOption(firstFd, SO_ACCEPTCONN) != 1) {
        result.error = "the handed socket is not a listening local stream socket";
        return result;
    }
    result.fd = firstFd;
    return result;
}

} // namespace kernel_host
