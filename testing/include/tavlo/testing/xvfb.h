#pragma once

#include "tavlo/testing/temp_dir.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace tavlo::testing {

// An X server of our own on a free display, for the length of a test; display() is empty when
// none could be started, and log() then says why. The server ends with the process that
// started it, also when that process is killed.
class Xvfb {
public:
    static constexpr const char* Path = "/usr/bin/Xvfb";
    // Whether Xvfb is installed; a test that needs a server of its own is skipped without it.
    static bool installed();

    Xvfb();
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Ends the server, waiting for it at most 10 s.
    void stop();
    const std::string& display() const { return display_; }
    // What the server printed.
    std::string log() const;

private:
    TempDir dir_;
    std::filesystem::path log_ = dir_ / "xvfb.log";
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace tavlo::testing
