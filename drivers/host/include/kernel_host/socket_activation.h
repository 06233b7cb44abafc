#pragma once

// Socket activation: the session's service manager listens on the bus socket for us and starts
// tavlo-kernel at the first connection, handing it the listening socket as descriptor 3 and
// naming it in LISTEN_PID (our process) and LISTEN_FDS (how many descriptors follow from 3).

#include <string>

namespace kernel_host {

struct HandedSocket {
    bool handed = false; // the variables name this process
    int fd = -1;         // the listening socket; -1 when none, or when `error` says why not
    std::string error;
};

// Takes the handed socket and removes the variables, so programs we start do not take them
// for theirs. Only a listening local stream socket is taken; descriptors beyond the first are
// closed. `firstFd` is 3 except in tests.
HandedSocket takeHandedSocket(int firstFd = 3);

} // namespace kernel_host
