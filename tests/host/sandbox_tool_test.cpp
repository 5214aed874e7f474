// SPDX-License-Identifier: MIT
// tgaview with a filter taken over (tests/sandbox/breakin_filter.c): each
// forbidden thing stopped with its own message and nothing written, none
// of the break-in's four deeds done through the default decode, all four
// with --no-sandbox; a decoder that spins ended at --time-limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "pixels.h"
#include "run_tool.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// Top row first, 27 x 19: its rows reach the sink as they are decoded.
const std::string kSample = std::string(TGA_SOURCE_DIR) + "/tests/corpus/im-rgb24-rle-top.tga";

// A TCP listener on 127.0.0.1 that counts who connected.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            ADD_FAILURE() << "no listener on 127.0.0.1";
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { close(fd_); }
    int port() const { return port_; }
    int Accepted() {
        int count = 0;
        for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; ++count) close(c);
        return count;
    }

private:
    int fd_ = -1, port_ = 0;
};

class SandboxTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TempFolder("sandbox-tool");
        setenv("TGA_BREAKIN_FILTER", TGA_FILTER_PATH, 1);
        setenv("TGA_BREAKIN_DIR", dir_.c_str(), 1);
        setenv("TGA_BREAKIN_PORT", std::to_string(listener_.port()).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TGA_BREAKIN");
        fs::remove_all(dir_);
    }
    ToolRun Convert(const std::string &mode, std::vector<std::string> extra = {}) {
        setenv("TGA_BREAKIN", mode.c_str(), 1);
        std::vector<std::string> args{"convert", kSample, "-o", (dir_ / "out.png").string(), "--filter",
                                      BREAKIN_FILTER_PATH, "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }
    bool Done(const char *deed) const { return fs::exists(dir_ / deed); }
    fs::path dir_;
    Listener listener_;
};

// The break-in's four deeds: a file made, a system file copied out, a
// connection to 127.0.0.1, a program run.
TEST_F(SandboxTool, BreakInDoesAllFourUnsandboxedAndNoneByDefault) {
    const ToolRun open = Convert("all", {"--no-sandbox"});
    EXPECT_EQ(open.exitCode, 0) << open.err;
    EXPECT_TRUE(Done("created"));
    EXPECT_TRUE(Done("copied"));
    EXPECT_TRUE(Done("ran"));
    EXPECT_EQ(listener_.Accepted(), 1);
    for (const char *deed : {"created", "copied", "ran", "out.png"}) fs::remove(dir_ / deed);

    const ToolRun shut = Convert("all");
    EXPECT_EQ(shut.exitCode, 1) << shut.err;
    EXPECT_NE(shut.err.find("outside the sandbox's allow-list"), std::string::npos) << shut.err;
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{}) << "nothing made, copied, run or written";
    EXPECT_EQ(listener_.Accepted(), 0);
}

struct Forbidden {
    const char *mode;
    const char *message;
    std::vector<std::string> extra;
};

TEST_F(SandboxTool, EachForbiddenThingIsStoppedWithItsReason) {
    const char *const kCall = "made a system call outside the sandbox's allow-list";
    std::vector<Forbidden> cases = {
        {"open", kCall, {}},
        {"create", kCall, {}},
        {"connect", kCall, {}},
        {"run", kCall, {}}, // fork, then exec
        {"exec", kCall, {}},
        {"kill", kCall, {}},
        {"ptrace", kCall, {}},
        {"scribble", "shared memory that it could still write to", {}},
        {"lie", "it said it was done after 0 of 19 rows", {}},
        {"spin", "after the time limit of 1 s", {"--time-limit", "1"}},
    };
#ifndef TGA_SANITIZED_BUILD
    // Under the sanitizers the worker's address space is not capped.
    cases.push_back({"alloc", "the sandbox caps the decoder's memory at 64 MiB", {"--memory-limit", "64"}});
#endif
    for (const Forbidden &c : cases) {
        const ToolRun r = Convert(c.mode, c.extra);
        EXPECT_EQ(r.exitCode, 1) << c.mode << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.mode << ": " << r.err;
        EXPECT_NE(r.err.find("im-rgb24-rle-top.tga"), std::string::npos) << c.mode << ": the file is named: " << r.err;
        EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{}) << c.mode << ": nothing written, nothing leaked";
        EXPECT_EQ(listener_.Accepted(), 0) << c.mode;
    }
}

// The limit is what is under test: five seconds given, thirty allowed.
TEST_F(SandboxTool, SpinningDecoderEndsAtTheTimeLimit) {
    const auto t0 = std::chrono::steady_clock::now();
    const ToolRun r = Convert("spin", {"--time-limit", "5"});
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("time limit of 5 s"), std::string::npos) << r.err;
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{});
}

std::vector<std::string> SortedLines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Batches keep their parallelism and their order of messages: every input
// of a batch is decoded, each in its own worker.
TEST_F(SandboxTool, BatchDecodesEveryFile) {
    std::vector<std::string> args{"convert", "-q", "-j", "4", "--outdir", (dir_ / "out").string()};
    for (const auto &e : fs::directory_iterator(std::string(TGA_SOURCE_DIR) + "/tests/corpus"))
        if (e.path().extension() == ".tga" && e.path().filename().string().rfind("cut-in-header", 0) != 0)
            args.push_back(e.path().string());
    const ToolRun sandboxed = RunTool(args);
    args.push_back("--no-sandbox");
    args[5] = (dir_ / "open").string();
    const ToolRun open = RunTool(args);
    EXPECT_EQ(sandboxed.exitCode, open.exitCode) << sandboxed.err << open.err;
    // The inputs run in parallel: their messages come in any order.
    EXPECT_EQ(SortedLines(sandboxed.err), SortedLines(open.err));
    const std::vector<std::string> names = FilesIn(dir_ / "out");
    EXPECT_EQ(names, FilesIn(dir_ / "open"));
    for (const std::string &n : names) {
        const std::vector<uint8_t> a = ReadBytes(dir_ / "out" / n), b = ReadBytes(dir_ / "open" / n);
        EXPECT_TRUE(a == b) << n;
    }
}

} // namespace
} // namespace hosttest
