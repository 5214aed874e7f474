// SPDX-License-Identifier: MIT
#include "run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

// Runs the program at TGAVIEW_PATH and turns its end into an exit number and two strings, with
// small file helpers beside it. Each run has a temporary folder of its own, where the child's
// output goes to files, so it cannot stall on a full pipe while the parent waits. The files are
// read only after the child has been reaped, and then the folder is removed.
extern char **environ;

namespace hosttest {

namespace {
std::string Slurp(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

std::filesystem::path TempFolder(const std::string &tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("tgahost-" + tag + "-XXXXXX")).string();
    // mkdtemp writes the name it chose over the X's in place, so pattern is the real path
    // afterwards. On failure the path returned is empty.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

namespace {
int Spawn(const std::vector<std::string> &args, const std::string &outPath, const std::string &errPath) {
    std::vector<char *> argv;
    std::string tool = TGAVIEW_PATH;
    argv.push_back(tool.data());
    // argv needs writable strings. The copy is complete before pointers into it are taken, and it
    // outlives the spawn.
    std::vector<std::string> copy = args;
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}
} // namespace

int WaitTool(int pid) {
    int status = 0;
    // A failed spawn arrives as -1, which waitpid would take to mean any child, so it is turned
    // away first.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ToolRun RunTool(const std::vector<std::string> &args) {
    const std::filesystem::path dir = TempFolder("run");
    const std::string outPath = (dir / "stdout").string(), errPath = (dir / "stderr").string();
    ToolRun run;
    run.exitCode = WaitTool(Spawn(args, outPath, errPath));
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    std::filesystem::remove_all(dir);
    return run;
}

void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FilesIn(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace hosttest
