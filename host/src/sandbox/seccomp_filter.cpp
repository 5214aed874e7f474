// SPDX-License-Identifier: MIT
#include "seccomp_filter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <linux/net.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace tgahost::sandbox {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "arguments are read low word first");

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr uint32_t kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the decode sandbox knows no seccomp architecture for this processor"
#endif


// One condition on an argument: its value one of `values`, none of them
// (noneOf), or (noBits) none of the bits of values[0] set.
struct ArgCondition {
    unsigned index;
    std::vector<uint64_t> values;
    bool noBits = false;
    bool noneOf = false;
};
struct Rule {
    long nr;
    std::vector<ArgCondition> conditions;
};

ArgCondition OneOf(unsigned index, std::initializer_list<uint64_t> values) { return {index, values, false}; }
ArgCondition NoBits(unsigned index, uint64_t mask) { return {index, {mask}, true}; }
[[maybe_unused]] ArgCondition NoneOf(unsigned index, std::initializer_list<uint64_t> values) { return {index, values, false, true}; }

constexpr uint32_t kArgOffset = offsetof(seccomp_data, args);
uint32_t LowWord(unsigned index) { return kArgOffset + index * 8; }
uint32_t HighWord(unsigned index) { return kArgOffset + index * 8 + 4; }

sock_filter Load(uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter Return(uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
sock_filter Jump(uint16_t op, uint32_t k, uint8_t yes, uint8_t no) {
    return BPF_JUMP(static_cast<uint16_t>(BPF_JMP | op | BPF_K), k, yes, no);
}

std::vector<Rule> Allowed(int pid) {
    const uint64_t self = static_cast<uint64_t>(pid);
    const uint64_t channel = kChannelFd, input = kInputFd;
    std::vector<Rule> rules = {
        {SYS_read, {OneOf(0, {channel, input})}},
        {SYS_pread64, {OneOf(0, {input})}},
#ifdef TGA_SANITIZED_RUNTIME
        // Reports on standard error; and UBSan tells readable memory by
        // writing it to a pipe of its own.
        {SYS_write, {}},
        {SYS_pipe2, {}},
#else
        // The channel, and shared memory of its own making: no descriptor
        // it was given but the channel (standard ones, the input).
        {SYS_write, {NoneOf(0, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, input})}},
#endif
#ifdef SYS_sendmsg
        {SYS_sendmsg, {OneOf(0, {channel})}},
#endif
#ifdef SYS_socketcall
        {SYS_socketcall, {OneOf(0, {SYS_SENDMSG})}},
#endif
#if defined(SYS_mmap) && !defined(__i386__) // i386's old mmap takes a pointer
        {SYS_mmap, {NoBits(2, PROT_EXEC)}},
#endif
#ifdef SYS_mmap2
        {SYS_mmap2, {NoBits(2, PROT_EXEC)}},
#endif
#ifdef TGA_SANITIZED_RUNTIME
        {SYS_mprotect, {}},
        {SYS_sigaltstack, {}},
        {SYS_rt_sigaction, {}},
        {SYS_sched_yield, {}},
        {SYS_futex, {}},
#else
        {SYS_mprotect, {NoBits(2, PROT_EXEC)}},
#endif
        {SYS_munmap, {}},
        {SYS_brk, {}},
        {SYS_mremap, {}},
        {SYS_madvise, {}},
        {SYS_memfd_create, {NoBits(1, ~uint64_t{MFD_CLOEXEC | MFD_ALLOW_SEALING})}},
        {SYS_ftruncate, {}},
#ifdef SYS_ftruncate64
        {SYS_ftruncate64, {}},
#endif
        {SYS_fcntl, {OneOf(1, {F_ADD_SEALS})}},
#ifdef SYS_fcntl64
        {SYS_fcntl64, {OneOf(1, {F_ADD_SEALS})}},
#endif
        {SYS_close, {}},
        {SYS_clock_gettime, {}},
#ifdef SYS_clock_gettime64
        {SYS_clock_gettime64, {}},
#endif
        // abort(): its own signal, to itself alone.
        {SYS_getpid, {}},
        {SYS_gettid, {}},
        {SYS_rt_sigprocmask, {}},
        {SYS_rt_sigreturn, {}},
        {SYS_tgkill, {OneOf(0, {self})}},
        {SYS_kill, {OneOf(0, {self})}},
        {SYS_exit, {}},
        {SYS_exit_group, {}},
    };
    return rules;
}

// Checks one condition on an argument; on failure jumps to killAt, an
// index in `out`.
void AppendCondition(const ArgCondition &c, std::vector<sock_filter> *out, size_t killAt) {
    // From the jump just appended, at out->size() - 1, to `target`.
    auto jumpTo = [&](size_t target) { return static_cast<uint8_t>(target - out->size()); };
    out->push_back(Load(LowWord(c.index)));
    if (c.noBits) {
        // Flags and protections are ints to the kernel: the low word is all.
        const uint32_t mask = static_cast<uint32_t>(c.values[0]);
        out->push_back(Jump(BPF_JSET, mask, 0, 0));
        out->back().jt = jumpTo(killAt);
        return;
    }
    for (size_t i = 0; i < c.values.size(); ++i) {
        // A match jumps past the remaining tests: OneOf past the kill too,
        // to the high word; NoneOf onto the kill.
        const size_t left = c.values.size() - i - 1;
        out->push_back(Jump(BPF_JEQ, static_cast<uint32_t>(c.values[i]), static_cast<uint8_t>(left + 1), 0));
    }
    // NoneOf: no match jumps over the kill.
    if (c.noneOf) out->push_back(BPF_STMT(BPF_JMP | BPF_JA, 1));
    out->push_back(Return(SECCOMP_RET_KILL_PROCESS));
    out->push_back(Load(HighWord(c.index)));
    out->push_back(Jump(BPF_JEQ, 0, 0, 0));
    out->back().jf = jumpTo(killAt);
}

} // namespace

uint32_t FilterArchitecture() { return kArch; }

std::vector<sock_filter> WorkerFilter(int pid) {
    std::vector<sock_filter> p;
    p.push_back(Load(offsetof(seccomp_data, arch)));
    p.push_back(Jump(BPF_JEQ, kArch, 1, 0));
    p.push_back(Return(SECCOMP_RET_KILL_PROCESS));
    p.push_back(Load(offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    // x32 calls share the architecture; their numbers carry this bit.
    p.push_back(Jump(BPF_JGE, 0x40000000u, 0, 1));
    p.push_back(Return(SECCOMP_RET_KILL_PROCESS));
#endif
    for (const Rule &r : Allowed(pid)) {
        // nr != r.nr: past the block. In it, conditions, allow, kill.
        std::vector<sock_filter> block;
        size_t length = 0;
        for (const ArgCondition &c : r.conditions)
            length += c.noBits ? 2 : c.values.size() + 4 + (c.noneOf ? 1 : 0);
        const size_t killAt = length + 1; // after the conditions and the allow
        for (const ArgCondition &c : r.conditions) AppendCondition(c, &block, killAt);
        block.push_back(Return(SECCOMP_RET_ALLOW));
        if (!r.conditions.empty()) block.push_back(Return(SECCOMP_RET_KILL_PROCESS));
        p.push_back(Jump(BPF_JEQ, static_cast<uint32_t>(r.nr), 0, static_cast<uint8_t>(block.size())));
        p.insert(p.end(), block.begin(), block.end());
    }
    p.push_back(Return(SECCOMP_RET_KILL_PROCESS));
    return p;
}

bool InstallWorkerFilter(int pid, std::string *why) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *why = std::string("no new privileges refused: ") + strerror(errno);
        return false;
    }
    std::vector<sock_filter> program = WorkerFilter(pid);
    sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
#ifdef SYS_seccomp
    // The kernel must be able to end the whole process, not one thread.
    uint32_t action = SECCOMP_RET_KILL_PROCESS;
    if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) != 0) {
        *why = std::string("seccomp cannot end a process here: ") + strerror(errno);
        return false;
    }
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0) return true;
#endif
    *why = std::string("seccomp filters refused: ") + strerror(errno);
    return false;
}

uint32_t RunFilter(const std::vector<sock_filter> &program, uint32_t arch, int nr, const uint64_t (&args)[6]) {
    seccomp_data data{};
    data.nr = nr;
    data.arch = arch;
    for (int i = 0; i < 6; ++i) data.args[i] = args[i];
    uint8_t bytes[sizeof data];
    memcpy(bytes, &data, sizeof data);
    constexpr uint32_t kBadProgram = 0xffffffffu; // neither action: the test fails
    uint32_t a = 0;
    for (size_t pc = 0; pc < program.size(); ++pc) {
        const sock_filter &ins = program[pc];
        switch (ins.code) {
        case BPF_LD | BPF_W | BPF_ABS:
            if (ins.k + 4 > sizeof bytes || ins.k % 4) return kBadProgram;
            memcpy(&a, bytes + ins.k, 4);
            break;
        case BPF_RET | BPF_K: return ins.k;
        case BPF_JMP | BPF_JEQ | BPF_K: pc += a == ins.k ? ins.jt : ins.jf; break;
        case BPF_JMP | BPF_JGE | BPF_K: pc += a >= ins.k ? ins.jt : ins.jf; break;
        case BPF_JMP | BPF_JSET | BPF_K: pc += (a & ins.k) ? ins.jt : ins.jf; break;
        case BPF_JMP | BPF_JA: pc += ins.k; break;
        default: return kBadProgram;
        }
    }
    return kBadProgram; // ran off the end
}

} // namespace tgahost::sandbox
