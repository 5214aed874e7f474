// SPDX-License-Identifier: MIT
#include "held_tool.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "run_tool.h"

extern char **environ;

namespace hosttest {

namespace {

// Only a guard against a tool that never gets there or never ends: a test
// that passes waits on the tool itself, not on this.
constexpr int kGuardMs = 120 * 1000;

// The calls that put a file in place. The numbers are those of the ABI the
// tool is built for, which is this test's own, so the filter needs no
// architecture check.
std::vector<sock_filter> PlacingCallsFilter() {
    std::vector<unsigned> calls = {
#ifdef SYS_link
        SYS_link,
#endif
#ifdef SYS_rename
        SYS_rename,
#endif
#ifdef SYS_renameat
        SYS_renameat,
#endif
        SYS_linkat, SYS_renameat2};
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    const size_t n = calls.size();
    for (size_t i = 0; i < n; ++i) // equal: jump to the last instruction, the hold
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], static_cast<unsigned char>(n - i), 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    return f;
}

// The child's answer: 0 and the listener, or the errno of the refusal.
bool SendListener(int sock, int listener, int error) {
    struct iovec iov = {&error, sizeof error};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (listener >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &listener, sizeof(int));
    }
    return sendmsg(sock, &msg, 0) == static_cast<ssize_t>(sizeof error);
}

int ReceiveListener(int sock, int *error) {
    struct iovec iov = {error, sizeof *error};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (recvmsg(sock, &msg, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof *error)) {
        *error = EPIPE;
        return -1;
    }
    struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
    if (*error != 0 || !c || c->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return fd;
}

// Whether the process ended within the guard (false: it may be running).
bool EndsWithinGuard(int pid) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return true; // no pidfd: wait as long as it takes
    struct pollfd p = {pidfd, POLLIN, 0};
    const int r = poll(&p, 1, kGuardMs);
    close(pidfd);
    return r > 0;
}

} // namespace

HeldTool::HeldTool(const std::vector<std::string> &args, int passes) : passes_(passes) {
    // Everything the child needs is made before the fork.
    std::vector<sock_filter> filter = PlacingCallsFilter();
    struct sock_fprog prog = {static_cast<unsigned short>(filter.size()), filter.data()};
    std::vector<std::string> words = {TGAVIEW_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        unsupported_ = std::string("socketpair: ") + strerror(errno);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
        int listener = -1;
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
            listener = static_cast<int>(
                syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog));
        const bool sent = SendListener(sv[1], listener, listener < 0 ? errno : 0);
        if (listener < 0 || !sent) _exit(126);
        close(listener);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    close(sv[1]);
    if (pid_ < 0) {
        unsupported_ = std::string("fork: ") + strerror(errno);
        close(sv[0]);
        return;
    }
    int error = 0;
    listener_ = ReceiveListener(sv[0], &error);
    close(sv[0]);
    if (listener_ < 0) {
        unsupported_ = std::string("cannot hold a process's calls here (seccomp listener): ") + strerror(error);
        WaitTool(pid_);
        pid_ = -1;
    }
}

HeldTool::~HeldTool() {
    if (listener_ >= 0) close(listener_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        WaitTool(pid_);
    }
}

bool HeldTool::Supported(std::string *why) const {
    *why = unsupported_;
    return unsupported_.empty();
}

bool HeldTool::Held(std::string *why) {
    if (!Supported(why)) return false;
    struct seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        *why = std::string("SECCOMP_GET_NOTIF_SIZES: ") + strerror(errno);
        return false;
    }
    // The kernel's records may be larger than this header's.
    std::vector<unsigned char> req(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<unsigned char> resp(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    for (;;) {
        struct pollfd p = {listener_, POLLIN, 0};
        const int r = poll(&p, 1, kGuardMs);
        if (r == 0) {
            *why = "the tool was not at a link or rename after " + std::to_string(kGuardMs / 1000) + " s";
            return false;
        }
        if (r < 0 || !(p.revents & POLLIN)) {
            *why = "the tool ended before it put a file in place";
            return false;
        }
        std::fill(req.begin(), req.end(), 0);
        if (ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, req.data()) != 0) {
            if (errno == EINTR || errno == ENOENT) continue; // the call went away meanwhile
            *why = std::string("SECCOMP_IOCTL_NOTIF_RECV: ") + strerror(errno);
            return false;
        }
        if (passes_ == 0) return true;
        --passes_;
        std::fill(resp.begin(), resp.end(), 0);
        auto *answer = reinterpret_cast<seccomp_notif_resp *>(resp.data());
        answer->id = reinterpret_cast<seccomp_notif *>(req.data())->id;
        answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, resp.data());
    }
}

int HeldTool::Wait() {
    if (pid_ <= 0) return -1;
    if (!EndsWithinGuard(pid_)) {
        close(listener_); // the held call fails; the tool goes on to its error
        listener_ = -1;
        if (!EndsWithinGuard(pid_)) kill(pid_, SIGKILL);
    }
    const int status = WaitTool(pid_);
    pid_ = -1;
    return status;
}

} // namespace hosttest
