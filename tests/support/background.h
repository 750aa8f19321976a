// A program the test starts and leaves running while it looks on: a server,
// or a command to be stopped or killed part-way.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ruv::testing {

class BackgroundProcess {
 public:
  // Starts argv (argv[0] looked up in PATH) in cwd with an empty standard
  // input, its output to out_path and err_path (thrown away where a path is
  // empty). When the test is done with it, the destructor sends it
  // stop_signal and waits. Throws std::runtime_error when it cannot start.
  BackgroundProcess(std::vector<std::string> argv, const std::filesystem::path& cwd,
                    std::filesystem::path out_path = {}, std::filesystem::path err_path = {},
                    int stop_signal = SIGKILL);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Sends signal, unless the process has been waited for.
  void Signal(int signal) const;
  // Whether the process has ended, without waiting.
  bool Ended();
  // Waits for the process to end: its exit code, -1 when a signal ended it.
  int Wait();
  // Kills the process with SIGKILL and waits: whether that signal ended it.
  bool Kill();
  std::string Out() const;
  std::string Err() const;

 private:
  std::filesystem::path out_path_, err_path_;
  int stop_signal_;
  pid_t pid_ = -1;  // -1 once waited for
  int status_ = 0;  // as waitpid gave it
};

}  // namespace ruv::testing
