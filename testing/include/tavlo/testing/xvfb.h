#pragma once

#include <string>
#include <sys/types.h>

namespace tavlo::testing {

// An X server of our own on a free display, for the length of a test; display() is empty when
// none could be started.
class Xvfb {
public:
    Xvfb();
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    void stop();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace tavlo::testing
