#pragma once
// Boards on ptys for the command line's tests: a vadra-sim serving one, and
// a pty with nothing on its other end (a port where no board answers).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace vadra::testing {

// One vadra-sim of `kind` with `extra` options; the path it prints first is
// Path(). Stopped (SIGTERM) and waited for when it goes.
class PtyBoard {
 public:
  PtyBoard(const char* program, int kind, std::filesystem::path errPath, std::vector<std::string> extra = {})
      : errPath_(std::move(errPath)) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {program, "--kind", std::to_string(kind)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char c = 0;
    while (pid_ != 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(pipeFds[0]);
  }
  ~PtyBoard() { Stop(); }
  PtyBoard(const PtyBoard&) = delete;
  PtyBoard& operator=(const PtyBoard&) = delete;

  void Stop() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  const std::string& Path() const { return path_; }
  std::string Log() const { return Slurp(errPath_); }

 private:
  std::filesystem::path errPath_;
  pid_t pid_ = 0;
  std::string path_;
};

// A pty whose other end is held open and never read: what the loader sends
// there goes nowhere and nothing answers.
class SilentPty {
 public:
  SilentPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    if (const char* name = ptsname(master_)) path_ = name;
  }
  ~SilentPty() {
    if (master_ >= 0) close(master_);
  }
  SilentPty(const SilentPty&) = delete;
  SilentPty& operator=(const SilentPty&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace vadra::testing
