// SPDX-License-Identifier: MIT
// tgaview where its bytes go and come from: devices, FIFOs, symlinks, modes,
// full disks, the input itself, pipes on both ends, a terminal for the
// progress line; and its messages, per-command options, info fields, man
// page and completion.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "host_fixture.h"
#include "pixels.h"
#include "run_tool.h"
#include "tga_builder.h"

extern char **environ;

namespace {

using namespace hosttest;
namespace fs = std::filesystem;
using tgatest::TgaBuilder;

const std::string kSample = std::string(TGA_SOURCE_DIR) + "/examples/gradient.tga";

std::string ReadAll(int fd) {
    std::string s;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
}

// Runs what follows it as the user nobody (the test runs as root).
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// As root, a tool that replaced what it was given would replace /dev/full
// or /dev/stdout for the whole machine. The cases that must name those paths
// run as nobody then (who may not write in /dev); empty when not root.
std::vector<std::string> Unprivileged() {
    return geteuid() == 0 && access(kAsNobody[0].c_str(), X_OK) == 0 ? kAsNobody : std::vector<std::string>{};
}

std::string Joined(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &w : words) line += w + " ";
    return line;
}

// Whether the cases that name /dev paths may run: not as root, or as root
// with a nobody who can reach the build (a clone in a private folder has none).
bool MayNameDevices() {
    static const bool may =
        Unprivileged().empty() ? geteuid() != 0
                               : std::system((Joined(kAsNobody) + TGAVIEW_PATH + " --version >/dev/null 2>&1").c_str()) == 0;
    return may;
}

// tgaview with real pipes on stdin, stdout and stderr. keepOpen: stdin is
// not closed after `in` until the tool has exited. prefix: a program that
// runs tgaview (kAsNobody).
ToolRun RunPiped(const std::vector<std::string> &args, const std::string &in, bool keepOpen = false,
                 const std::vector<std::string> &prefix = {}) {
    int pin[2], pout[2], perr[2];
    if (pipe(pin) || pipe(pout) || pipe(perr)) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pin[0], 0);
        dup2(pout[1], 1);
        dup2(perr[1], 2);
        for (int fd : {pin[0], pin[1], pout[0], pout[1], perr[0], perr[1]}) close(fd);
        std::vector<char *> argv;
        for (const std::string &a : prefix) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(const_cast<char *>(TGAVIEW_PATH));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pin[0]);
    close(pout[1]);
    close(perr[1]);
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        for (size_t at = 0; at < in.size();) {
            const ssize_t n = write(pin[1], in.data() + at, in.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        if (!keepOpen) close(pin[1]);
    });
    ToolRun run;
    std::thread errReader([&] { run.err = ReadAll(perr[0]); });
    run.out = ReadAll(pout[0]);
    errReader.join();
    writer.join();
    run.exitCode = WaitTool(pid);
    if (keepOpen) close(pin[1]);
    close(pout[0]);
    close(perr[0]);
    return run;
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A wait on the tool's own output instead of on time: once the terminal
// shows `text`, `then` runs (it lets a held tool go on).
struct Cue {
    std::string text;
    std::function<void()> then;
};

// Only a guard against a cue that never comes: the tool waits for the test.
constexpr int kCueGuardMs = 120 * 1000;

// What a terminal shows of tgaview's stderr; stdout goes to /dev/null
// unless it is to go to the terminal too.
std::string RunOnTerminal(const std::vector<std::string> &args, int *exitCode, bool stdoutToo = false,
                          const Cue &cue = {}) {
    int master = -1;
    struct winsize size{};
    size.ws_col = 200;
    size.ws_row = 24;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (!stdoutToo) dup2(open("/dev/null", O_WRONLY), 1);
        std::vector<char *> argv = {const_cast<char *>(TGAVIEW_PATH)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TGAVIEW_PATH, argv.data());
        _exit(127);
    }
    std::string seen;
    bool cued = cue.text.empty();
    auto go_on = [&] {
        cued = true;
        cue.then();
    };
    char buf[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (!cued && poll(&p, 1, kCueGuardMs) == 0) {
            ADD_FAILURE() << "the terminal did not show \"" << cue.text << "\" in " << kCueGuardMs / 1000
                          << " s: " << seen;
            go_on();
        }
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break; // EIO once the tool has gone
        seen.append(buf, static_cast<size_t>(n));
        if (!cued && Has(seen, cue.text)) go_on();
    }
    if (!cued) go_on();
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return seen;
}

class TgaviewIo : public ::testing::Test {
protected:
    void SetUp() override { dir = TempFolder("tgaview-io"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string At(const std::string &name) const { return (dir / name).string(); }
    std::string SamplePng() {
        if (!fs::exists(At("sample.png"))) {
            EXPECT_EQ(RunTool({"convert", kSample, "-o", At("sample.png")}).exitCode, 0);
        }
        return At("sample.png");
    }
    fs::path dir;
};

TEST_F(TgaviewIo, OutputsThatAreNotPlainFilesAreWrittenAsWhatTheyAre) {
    const std::vector<uint8_t> png = ReadBytes(SamplePng());
    // A symlink: followed, the target replaced, the link kept.
    WriteBytes(At("target.png"), {1, 2, 3});
    fs::create_symlink("target.png", At("link.png"));
    ToolRun run = RunTool({"convert", kSample, "-o", At("link.png")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(At("link.png")));
    EXPECT_EQ(ReadBytes(At("target.png")), png);

    // An existing file keeps its mode, and (as root) its owner.
    WriteBytes(At("ro.png"), {1});
    chmod(At("ro.png").c_str(), 0444);
    const bool root = geteuid() == 0 && chown(At("ro.png").c_str(), 65534, 65534) == 0;
    EXPECT_EQ(RunTool({"convert", kSample, "-o", At("ro.png")}).exitCode, 0);
    EXPECT_EQ(fs::status(At("ro.png")).permissions(), fs::perms(0444));
    EXPECT_EQ(ReadBytes(At("ro.png")), png);
    struct stat st{};
    stat(At("ro.png").c_str(), &st);
    EXPECT_TRUE(!root || st.st_uid == 65534u) << st.st_uid;

    // A FIFO: written straight through to its reader, and still a FIFO.
    // Opened before the tool runs and read without blocking, so a tool that
    // replaced the FIFO instead fails the test rather than hanging it.
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    const int fifo = open(At("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    std::string fromFifo;
    std::atomic<bool> toolDone{false};
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            struct pollfd p = {fifo, POLLIN, 0};
            poll(&p, 1, 50);
            // Known before the read: an empty read after the tool has gone
            // is the end, one before it may come before the tool opened.
            const bool gone = toolDone;
            const ssize_t n = read(fifo, buf, sizeof buf);
            if (n > 0) fromFifo.append(buf, static_cast<size_t>(n));
            else if (gone && (n == 0 || errno != EAGAIN)) break;
        }
    });
    run = RunTool({"convert", kSample, "-o", At("fifo"), "--format", "png"});
    toolDone = true;
    reader.join();
    close(fifo);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(At("fifo")));
    EXPECT_EQ(std::vector<uint8_t>(fromFifo.begin(), fromFifo.end()), png);

    // Character devices (copies of /dev/null and /dev/full): written as
    // devices, PNG without an extension, and still devices afterwards.
    if (mknod(At("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(At("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here (not root?)";
    run = RunTool({"convert", kSample, "-o", At("null")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = RunTool({"convert", kSample, "-o", At("full"), "--format", "png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "full: No space left on device")) << run.err;
    EXPECT_TRUE(fs::is_character_file(At("null")) && fs::is_character_file(At("full")));
}

// The input is never the output, whatever its name.
TEST_F(TgaviewIo, TheInputIsNeverOverwritten) {
    const std::vector<uint8_t> tga = ReadBytes(kSample);
    WriteBytes(At("same.tga"), tga);
    WriteBytes(At("pic.png"), tga);
    fs::create_hard_link(At("same.tga"), At("alias.png"));
    const std::vector<std::vector<std::string>> cases = {
        {"convert", At("same.tga"), "-o", At("same.tga"), "--format", "png"},
        {"convert", At("pic.png")}, // beside itself under its own name
        {"convert", At("same.tga"), "-o", At("alias.png")},
    };
    for (const auto &args : cases) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 1) << args[1];
        EXPECT_TRUE(Has(run.err, "it is the input file; not overwritten")) << run.err;
    }
    // Standard output opened by the shell on the input itself.
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(At("same.tga"), fs::perms(0644));
    const std::string line = Joined(Unprivileged()) + TGAVIEW_PATH + " convert " + At("same.tga") +
                             " -o /dev/stdout 1<>" + At("same.tga") + " 2>/dev/null";
    if (MayNameDevices())
        EXPECT_EQ(WEXITSTATUS(std::system(line.c_str())), 1);
    else
        std::cout << "not run: /dev/stdout as root only through nobody, who cannot reach the build\n";
    EXPECT_EQ(ReadBytes(At("same.tga")), tga);
    EXPECT_EQ(ReadBytes(At("pic.png")), tga);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"alias.png", "pic.png", "same.tga"}));
}

TEST_F(TgaviewIo, NoClobberRefusesExistingOutputsOnly) {
    WriteBytes(At("old.png"), {7});
    ToolRun run = RunTool({"convert", kSample, "-n", "-o", At("old.png")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "old.png: it exists; not replaced")) << run.err;
    EXPECT_EQ(ReadBytes(At("old.png")), std::vector<uint8_t>{7});
    run = RunTool({"convert", kSample, "--no-clobber", "-o", At("new.png")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(At("new.png")), ReadBytes(SamplePng()));
}

// The system's reason reaches the message, and nothing is left behind.
TEST_F(TgaviewIo, AFullDiskIsReportedWithItsReason) {
    // A copy of /dev/full where a device can be made: a tool that replaced
    // devices would replace only the copy.
    const std::string full = mknod(At("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 ? At("full") : "/dev/full";
    for (const char *format : {"png", "ppm"}) {
        const ToolRun run = RunTool({"convert", kSample, "-o", full, "--format", format});
        EXPECT_EQ(run.exitCode, 1) << format;
        EXPECT_TRUE(Has(run.err, "cannot write output: " + full + ": No space left on device")) << run.err;
    }
    EXPECT_TRUE(fs::is_character_file(full));
    const int pid = fork();
    if (pid == 0) { // info > /dev/full
        dup2(open(full.c_str(), O_WRONLY), 1);
        execl(TGAVIEW_PATH, TGAVIEW_PATH, "info", kSample.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    EXPECT_EQ(WaitTool(pid), 1);
    for (const char *args : {"--help", "help convert", "--version"}) {
        const std::string err = At("err.txt");
        const std::string line = std::string(TGAVIEW_PATH) + " " + args + " > " + full + " 2> " + err;
        EXPECT_EQ(WEXITSTATUS(std::system(line.c_str())), 1) << args;
        const std::vector<uint8_t> said = ReadBytes(err);
        EXPECT_EQ(std::string(said.begin(), said.end()), "tgaview: standard output: No space left on device\n") << args;
    }

    // A small file system that fills up part-way through the picture.
    const fs::path small = dir / "small";
    fs::create_directory(small);
    if (mount("tgaview-test", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    const ToolRun run = RunTool({"convert", kSample, "-o", (small / "out.ppm").string()});
    const std::vector<std::string> left = FilesIn(small);
    umount(small.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "out.ppm: No space left on device")) << run.err;
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(TgaviewIo, StandardInputAndOutputThroughPipes) {
    const std::string tga(reinterpret_cast<const char *>(ReadBytes(kSample).data()), ReadBytes(kSample).size());
    const std::vector<uint8_t> png = ReadBytes(SamplePng());
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"convert", "-"}, {"convert", "-", "-o", "-"}, {"convert", "/dev/stdin", "-o", "/dev/stdout", "--format", "png"}}) {
        const bool namesDev = args[1] != "-";
        if (namesDev && !MayNameDevices()) {
            std::cout << "not run: " << args[1] << " as root only through nobody, who cannot reach the build\n";
            continue;
        }
        const ToolRun run = RunPiped(args, tga, false, namesDev ? Unprivileged() : std::vector<std::string>{});
        EXPECT_EQ(run.exitCode, 0) << args[1] << ": " << run.err;
        EXPECT_EQ(std::vector<uint8_t>(run.out.begin(), run.out.end()), png) << args[1];
    }
    ToolRun run = RunPiped({"convert", "-", "-o", "-", "--format", "ppm"}, tga);
    EXPECT_EQ(run.out.rfind("P6\n256 128\n255\n", 0), 0u);
    // Not a picture onto a terminal.
    int code = -1;
    EXPECT_TRUE(Has(RunOnTerminal({"convert", kSample, "-o", "-"}, &code, true), "standard output is a terminal"));
    EXPECT_EQ(code, 2);
    run = RunPiped({"info", "--json", "-"}, tga);
    EXPECT_TRUE(Has(run.out, "\"file\": \"standard input\"")) << run.out;
    EXPECT_TRUE(Has(run.out, "\"width\": 256")) << run.out;

    // The limit is checked on the header, before the rest would be read:
    // the tool answers while the pipe is still open.
    const std::vector<uint8_t> huge = TgaBuilder().type(2).depth(24).size(65535, 65535).header();
    run = RunPiped({"convert", "-", "-o", At("x.png")}, std::string(huge.begin(), huge.end()), true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run.err, "standard input: too many pixels")) << run.err;
    EXPECT_FALSE(fs::exists(At("x.png")));
}

// Another user writes to and reads from the descriptors it was given, by
// name too: a pipe made by root cannot be opened again through /proc, and
// a file the shell opened for it need not be in a folder it may write.
TEST_F(TgaviewIo, AnotherUserUsesTheDescriptorsItWasGiven) {
    if (geteuid() != 0 || access(kAsNobody[0].c_str(), X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    fs::permissions(dir, fs::perms(0755));
    const std::string sample = At("in.tga");
    fs::copy_file(kSample, sample);
    fs::permissions(sample, fs::perms(0644));
    if (RunPiped({"--version"}, "", false, kAsNobody).exitCode != 0) GTEST_SKIP() << "nobody cannot run the build";
    const std::vector<uint8_t> png = ReadBytes(SamplePng());
    const std::vector<uint8_t> tga = ReadBytes(kSample);
    struct Case {
        std::vector<std::string> args;
        bool pngOut;
    } cases[] = {
        {{"convert", sample, "-o", "/dev/stdout"}, true}, // PNG: a pipe has no extension
        {{"convert", "/dev/stdin", "-o", "/dev/fd/1"}, true},
        {{"convert", "/dev/stdin", "-o", "/dev/null"}, false},
        {{"info", "/dev/stdin"}, false},
    };
    for (const Case &c : cases) {
        const ToolRun run = RunPiped(c.args, std::string(tga.begin(), tga.end()), false, kAsNobody);
        EXPECT_EQ(run.exitCode, 0) << c.args[1] << " " << c.args.back() << ": " << run.err;
        if (c.pngOut) {
            EXPECT_EQ(std::vector<uint8_t>(run.out.begin(), run.out.end()), png) << c.args.back();
        }
    }
    // Standard output on root's file in root's folder.
    const std::string line = kAsNobody[0] + " --reuid=65534 --regid=65534 --clear-groups " + TGAVIEW_PATH +
                             " convert " + sample + " -o /dev/stdout > " + At("root.png");
    EXPECT_EQ(WEXITSTATUS(std::system(line.c_str())), 0);
    EXPECT_EQ(ReadBytes(At("root.png")), png);
}

// The tool is held by its FIFOs until the terminal has shown what is
// wanted, so the line is seen however fast the machine.
TEST_F(TgaviewIo, ProgressOnATerminalOnly) {
    signal(SIGPIPE, SIG_IGN); // a FIFO whose tool has gone
    // One file: the rows done. Its output is a FIFO that takes only part
    // of the picture (over 1 %, for the time left) until the test drains it,
    // once the rate and the time left are shown; they need half a second.
    constexpr unsigned kWidth = 16, kHeight = 60000;
    constexpr size_t kRowBytes = 3 * kWidth;
    const std::string rows = At("rows.tga"), fifo = At("rows.fifo");
    ASSERT_EQ(std::system((std::string(MAKE_RLE_TGA_PATH) + " " + std::to_string(kWidth) + " " +
                           std::to_string(kHeight) + " 16 " + rows).c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int output = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(output, 0);
    const size_t held = static_cast<size_t>(fcntl(output, F_GETPIPE_SZ));
    ASSERT_TRUE(held > kHeight * kRowBytes / 100 && held + (1 << 20) < kHeight * kRowBytes) << held;
    std::string drained;
    int code = -1;
    std::string seen = RunOnTerminal({"convert", rows, "-o", fifo, "--format", "ppm"}, &code, false, {" left", [&] {
        fcntl(output, F_SETFL, 0);
        drained = ReadAll(output);
    }});
    close(output);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(drained.size(), std::string("P6\n16 60000\n255\n").size() + kHeight * kRowBytes);
    EXPECT_TRUE(Has(seen, "rows.tga: ") && Has(seen, " of 60000 rows (")) << seen;
    EXPECT_TRUE(Has(seen, " rows/s") && Has(seen, " left")) << "a rate and the time left: " << seen;
    const std::string clear = "\r\033[K";
    ASSERT_GE(seen.size(), clear.size());
    EXPECT_EQ(seen.substr(seen.size() - clear.size()), clear) << "cleared at the end";

    // Several files: files done of the total, while the first, a FIFO,
    // waits for its bytes. Held open here for writing, it does not wait
    // for a writer; the test writes the file (less than the pipe holds)
    // and closes it when the terminal has shown the line.
    const std::vector<uint8_t> tga = ReadBytes(kSample);
    const std::string first = At("b0.tga");
    ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
    std::vector<std::string> args = {"convert", "-j", "1", "--outdir", At("out"), first};
    for (int i = 1; i < 4; ++i) {
        args.push_back(At("b" + std::to_string(i) + ".tga"));
        fs::copy_file(kSample, args.back());
    }
    auto holdFirst = [&] {
        const int fd = open(first.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fcntl(fd, F_GETPIPE_SZ), static_cast<int>(tga.size()));
        return fd;
    };
    auto feedFirst = [&](int fd) {
        EXPECT_EQ(write(fd, tga.data(), tga.size()), static_cast<ssize_t>(tga.size()));
        close(fd);
    };
    int fd = holdFirst();
    seen = RunOnTerminal(args, &code, false, {" of 4 files (", [&] { feedFirst(fd); }});
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Has(seen, "tgaview: 0 of 4 files (0%)")) << seen;
    EXPECT_EQ(seen.substr(seen.size() - clear.size()), clear) << "cleared at the end";
    EXPECT_EQ(FilesIn(At("out")), (std::vector<std::string>{"b0.png", "b1.png", "b2.png", "b3.png"}));

    // With -q, or not on a terminal, nothing. The first file is held back
    // for a second, time for a faulty tool to draw; a right one passes
    // however long the wait.
    auto feedLater = [&](int held) {
        return std::thread([&feedFirst, held] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            feedFirst(held);
        });
    };
    std::vector<std::string> quiet = args;
    quiet.push_back("-q");
    std::thread feeder = feedLater(holdFirst());
    EXPECT_EQ(RunOnTerminal(quiet, &code), "");
    feeder.join();
    EXPECT_EQ(code, 0);
    feeder = feedLater(holdFirst());
    const ToolRun piped = RunTool(args);
    feeder.join();
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
}

// Each message names the file and the reason; no output is left.
TEST_F(TgaviewIo, MessagesSayWhatIsWrong) {
    const std::vector<uint8_t> cutMap =
        TgaBuilder().type(1).depth(8).size(2, 2).colorMap(1, 0, 256, 24).mapBytes({1, 2, 3}).build();
    WriteBytes(At("cutmap.tga"), cutMap);
    fs::copy_file(SamplePng(), At("renamed.tga"));
    WriteBytes(At("notlib.so"), {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"convert", At("cutmap.tga"), "--outdir", At("out")}, 1,
         "cutmap.tga: colour map cut short: the file has 21 bytes, its colour map of 256 entries ends at byte 786"},
        {{"convert", At("renamed.tga"), "--outdir", At("out")}, 1, "renamed.tga: not a TGA file: it looks like a PNG image"},
        {{"convert", kSample, "--outdir", At("out"), "--filter", At("notlib.so")}, 1,
         "not a filter library: " + At("notlib.so") + ": "},
        {{"convert", kSample, "--outdir", At("out"), "--rows", "100:500"}, 2,
         "--rows 100:500 is outside the picture, which has 128 rows (0 to 127)"},
        {{"convert", kSample, "--outdir", At("out"), "--rows", "500:"}, 2, "--rows 500: is outside the picture"},
    };
    for (const Case &c : cases) {
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE(Has(run.err, c.message)) << "have: " << run.err << "want: " << c.message;
        EXPECT_TRUE(!fs::exists(At("out")) || FilesIn(At("out")).empty()) << c.message;
    }
}

TEST_F(TgaviewIo, EachCommandHasItsOwnHelpAndOptions) {
    const ToolRun convertHelp = RunTool({"convert", "--help"}), infoHelp = RunTool({"info", "--help"});
    EXPECT_EQ(RunTool({"help", "convert"}).out, convertHelp.out);
    EXPECT_EQ(RunTool({"help", "info"}).out, infoHelp.out);
    EXPECT_TRUE(Has(convertHelp.out, "--no-clobber") && !Has(convertHelp.out, "--json"));
    EXPECT_TRUE(Has(infoHelp.out, "--json") && !Has(infoHelp.out, "--outdir"));
    EXPECT_TRUE(Has(convertHelp.out, "PPM and PGM carry the colour alone")) << convertHelp.out;
    EXPECT_TRUE(Has(RunTool({"help"}).out, "tgaview help COMMAND"));
    // On a copy in the test's folder: a tool that took these would write
    // beside its input.
    const std::string in = At("in.tga");
    fs::copy_file(kSample, in);
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"info", "-o", At("x.png"), in}, {"info", "--rows", "0:1", in}, {"info", "-j", "2", in},
             {"convert", "--json", in}, {"help", "paint"}, {"convert", "-", "-"},
             {"-o", At("x.png"), "info", in}, {"--json"}}) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2) << args[1];
        EXPECT_EQ(run.err.rfind("tgaview: ", 0), 0u) << run.err;
    }
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"in.tga"}) << "a refused command line writes nothing";
    // Options may come before the command too, as scripts wrote them before.
    ToolRun early = RunTool({"-q", "--max-pixels=1000000", "convert", in, "-o", At("early.png")});
    EXPECT_EQ(early.exitCode, 0) << early.err;
    EXPECT_TRUE(fs::exists(At("early.png")));
    // --outdir is made when missing, parents too.
    const ToolRun run = RunTool({"convert", kSample, "--outdir", At("a/b/")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FilesIn(At("a/b")), std::vector<std::string>{"gradient.png"});
}

TEST_F(TgaviewIo, InfoSaysWhatTheFilterDeliversAndIsValidJsonForAnyName) {
    const std::string name = At("caf\xe9-\xff.tga"); // Latin-1, not UTF-8
    WriteBytes(name, TgaBuilder().type(10).depth(32).descriptor(0x28).size(1, 1).id({'h', 'i', '\n'}).rleRun(1, {1, 2, 3, 4}).build());
    ToolRun run = RunTool({"info", name});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char *line : {"compression  run-length", "depth        32 bits per pixel, 8 alpha bits",
                             "ID           \"hi\\x0a\" (3 bytes)",
                             "delivers     32-bit blue, green, red, alpha pixels, top row first",
                             "flags 32 (true colour)", "caf\\xe9-\\xff.tga"})
        EXPECT_TRUE(Has(run.out, line)) << line << " in " << run.out;
    run = RunTool({"info", "--json", name, At("missing.tga")});
    EXPECT_EQ(run.exitCode, 1);
    for (const char *field : {"\"compression\": \"run-length\"", "\"alphaBits\": 8", "\"id\": \"hi\\n\"",
                              "caf\\udce9-\\udcff.tga"})
        EXPECT_TRUE(Has(run.out, field)) << field << " in " << run.out;
    // Python reads it, and the name comes back byte for byte.
    std::ofstream(At("info.json")) << run.out;
    const std::string check = "/usr/bin/python3 -c \"import json,os,sys; d=json.load(open(sys.argv[1])); "
                              "sys.exit(os.fsencode(d[0]['file']) != os.fsencode(sys.argv[2]))\" " +
                              At("info.json") + " '" + (dir.string() + "/caf\xe9-\xff.tga") + "'";
    if (access("/usr/bin/python3", X_OK) == 0) {
        EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
    }
}

} // namespace

namespace {

// The options a command's help lists, one a line: "-o", "--output", ...
std::set<std::string> OptionsInHelp(const std::string &command) {
    std::set<std::string> names;
    std::istringstream lines(RunTool({"help", command}).out);
    const std::regex option("^  (-[a-z]), (--[a-z-]+)|^      (--[a-z-]+)");
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, option))
            for (size_t i = 1; i < m.size(); ++i)
                if (m[i].matched) names.insert(m[i]);
    return names;
}

TEST(TgaviewDocs, ManPageAndCompletionKnowEveryOption) {
    std::ifstream in(std::string(TGA_SOURCE_DIR) + "/tools/tgaview/tgaview.1");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char *command : {"convert", "info"}) {
        const std::set<std::string> options = OptionsInHelp(command);
        EXPECT_GE(options.size(), 5u) << command;
        std::string words;
        for (const std::string &o : options) {
            // roff writes a hyphen as \-
            const std::string roff = std::regex_replace(o, std::regex("-"), "\\-");
            EXPECT_TRUE(Has(page, roff)) << o << " is not in tgaview.1";
            words += o + "\n";
        }
        const std::string script = "source " + std::string(TGA_SOURCE_DIR) +
                                   "/tools/tgaview/tgaview.bash; COMP_WORDS=(" TGAVIEW_PATH " " +
                                   command + " -); COMP_CWORD=2; _tgaview; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
        FILE *p = popen(("bash -c '" + std::regex_replace(script, std::regex("'"), "'\\''") + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        const std::string completed = ReadAll(fileno(p));
        pclose(p);
        EXPECT_EQ(completed, words) << command;
    }
}

} // namespace
