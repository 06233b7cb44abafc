// tavlo-kernel: the kernel stand-in in real time. Loads the bus driver and the HID minidrivers,
// boots their device tree, serves the bus device to the bus library and hands every input
// report of the virtual devices to the sinks.

#include "hidclass/sinks.h"
#include "kernel_host/bus_server.h"
#include "kernel_host/kernel_host.h"
#include "kernel_host/socket_activation.h"
#include "qvbusdll/bus_protocol.h"
#include "tavlo/clock.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

// On standard output when asked for (--help), on standard error after a wrong option.
void usage(std::FILE* to) {
    std::fputs("usage: tavlo-kernel [--log] [--no-uhid] [--uhid PATH] [--subscribe PATH]\n"
               "                    [--socket PATH] [--drivers FILE]\n"
               "       tavlo-kernel --help\n"
               "  --log             print each changed input report:\n"
               "                    <ms since start> <keyboard|mouse|joystick> <hex bytes>\n"
               "  --no-uhid         do not hand the reports to /dev/uhid\n"
               "  --subscribe PATH  stream the same lines to subscribers of a local socket\n"
               "  --socket PATH     serve the bus device there (default: $TAVLO_BUS_SOCKET,\n"
               "                    else bus.sock in the per-user runtime folder); a listening\n"
               "                    socket handed over by socket activation is taken instead\n"
               "  --drivers FILE    installation information (default: tavlo-drivers.conf\n"
               "                    beside the program)\n"
               "  --help            print this and exit\n",
               to);
}

std::filesystem::path programDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

} // namespace

int main(int argc, char** argv) {
    bool log = false, uhid = true;
    std::string uhidPath = "/dev/uhid", subscribePath, socketPath, driversFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--help") {
            usage(stdout);
            return 0;
        }
        if (arg == "--log")
            log = true;
        else if (arg == "--no-uhid")
            uhid = false;
        else if ((arg == "--uhid" && value(uhidPath)) ||
                 (arg == "--subscribe" && value(subscribePath)) ||
                 (arg == "--socket" && value(socketPath)) ||
                 (arg == "--drivers" && value(driversFile)))
            continue;
        else {
            usage(stderr);
            return 2;
        }
    }
    if (socketPath.empty())
        socketPath = qvbus::busSocketPath().string();
    if (driversFile.empty())
        driversFile = (programDir() / "tavlo-drivers.conf").string();

    // Started by the session's service manager on the first connection: its socket is ours.
    const auto handed = kernel_host::takeHandedSocket();
    if (handed.handed && handed.fd < 0) {
        std::fprintf(stderr, "tavlo-kernel: %s\n", handed.error.c_str());
        return 1;
    }

    std::string error;
    auto installation = kernel_host::InstallationInfo::load(driversFile, &error);
    if (!installation) {
        std::fprintf(stderr, "tavlo-kernel: %s\n", error.c_str());
        return 1;
    }
    kernel_host::RegisterDriverModules();

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGPIPE, SIG_IGN);
    // A stop request is let through only while we wait, so none is lost between the check and
    // the wait.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    const std::int64_t startMs = tavlo::nowMs();
    std::vector<std::unique_ptr<hidclass::ReportSink>> sinks;
    hidclass::UhidSink* uhidSink = nullptr;
    hidclass::SubscriberSink* subscriber = nullptr;
    if (log)
        sinks.push_back(std::make_unique<hidclass::LogSink>(stdout, 0));
    // Told to every client that asks, so the manager can tell the user why keys type nowhere.
    qvbus::UhidStatus uhidStatus = qvbus::UhidStatus::Off;
    if (uhid) {
        int openError = 0;
        if (auto s = hidclass::UhidSink::open(uhidPath, &error, &openError)) {
            uhidSink = s.get();
            sinks.push_back(std::move(s));
            uhidStatus = qvbus::UhidStatus::Open;
        } else {
            uhidStatus = kernel_host::uhidStatusOfOpenError(openError);
            std::fprintf(stderr, "tavlo-kernel: no uhid, reports reach no application: %s\n",
                         error.c_str());
        }
    }
    if (!subscribePath.empty()) {
        auto s = hidclass::SubscriberSink::listen(subscribePath, 0, &error);
        if (!s) {
            std::fprintf(stderr, "tavlo-kernel: %s\n", error.c_str());
            return 1;
        }
        subscriber = s.get();
        sinks.push_back(std::move(s));
    }

    int exitCode = 0;
    {
        kernel_host::KernelHost host(std::move(*installation));
        std::vector<hidclass::ReportSink*> raw;
        for (auto& s : sinks)
            raw.push_back(s.get());
        host.setSinks(raw);
        if (!host.boot(startMs, &error)) {
            std::fprintf(stderr, "tavlo-kernel: %s\n", error.c_str());
            return 1;
        }
        std::unique_ptr<kernel_host::BusServer> server;
        if (handed.fd >= 0) {
            server = kernel_host::BusServer::adopt(host, handed.fd);
            std::fprintf(stderr,
                         "tavlo-kernel: serving the bus device on the socket handed to it\n");
        } else if ((server = kernel_host::BusServer::listen(host, socketPath, &error))) {
            std::fprintf(stderr, "tavlo-kernel: serving the bus device on %s\n",
                         socketPath.c_str());
        } else {
            std::fprintf(stderr, "tavlo-kernel: %s\n", error.c_str());
            exitCode = 1;
        }
        if (server) {
            server->setUhidStatus(uhidStatus);
            while (!stopRequested) {
                std::vector<pollfd> fds;
                for (int fd : server->fds())
                    fds.push_back({fd, POLLIN, 0});
                if (subscriber)
                    fds.push_back({subscriber->listeningFd(), POLLIN, 0});
                if (uhidSink)
                    for (int fd : uhidSink->fds())
                        fds.push_back({fd, POLLIN, 0});
                // Asleep until a peer speaks or the next timer of the drivers is due.
                timespec timeout{};
                const timespec* wait = nullptr;
                if (const auto due = host.nextDueMs()) {
                    const std::int64_t ms = std::max<std::int64_t>(*due - tavlo::nowMs(), 0);
                    timeout.tv_sec = ms / 1000;
                    timeout.tv_nsec = (ms % 1000) * 1000000;
                    wait = &timeout;
                }
                ::ppoll(fds.data(), fds.size(), wait, &waitMask);
                server->serve();
                if (subscriber)
                    subscriber->acceptSubscribers();
                if (uhidSink)
                    uhidSink->serviceRequests();
                host.advanceTo(tavlo::nowMs());
            }
            server.reset();
        }
        host.shutdown();
        host.setSinks({});
    }
    return exitCode;
}
