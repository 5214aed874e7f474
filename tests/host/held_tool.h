// SPDX-License-Identifier: MIT
// tgaview stopped, for as long as a test likes, at the call that would put
// a file in place (a link or a rename): its output is written and not yet
// where it belongs. A seccomp listener holds the call, so a test signals
// the tool at that very moment, however fast or loaded the machine.
#pragma once

#include <string>
#include <vector>

namespace hosttest {

class HeldTool {
public:
    // Starts tgaview with its output thrown away; `passes` such calls go
    // through before one is held.
    explicit HeldTool(const std::vector<std::string> &args, int passes = 0);
    ~HeldTool(); // a tool still running is killed
    HeldTool(const HeldTool &) = delete;
    HeldTool &operator=(const HeldTool &) = delete;

    // False, with the reason, where this kernel cannot hold calls.
    bool Supported(std::string *why) const;
    // Waits until the tool is held; false, with the reason, when it ended
    // first or is still not there after a generous while.
    bool Held(std::string *why);
    int pid() const { return pid_; }
    // The exit status, or 128 + the signal, once the tool has ended by
    // itself; one that has not after a generous while has its held call
    // refused (it fails) and is killed.
    int Wait();

private:
    int pid_ = -1, listener_ = -1, passes_ = 0;
    std::string unsupported_;
};

} // namespace hosttest
