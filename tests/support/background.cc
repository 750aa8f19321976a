/*
 * Starts a child with posix_spawnp and reaps it with waitpid. A positive pid_ means the child is
 * still to be reaped; Ended and Wait set it to -1 and keep the raw status in status_, from which
 * later calls answer. Out and Err read the output files afresh on each call.
 */
#include "support/background.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/temp_dir.h"

extern char** environ;

namespace ruv::testing {

BackgroundProcess::BackgroundProcess(std::vector<std::string> argv, const std::filesystem::path& cwd,
                                     std::filesystem::path out_path, std::filesystem::path err_path, int stop_signal)
    : out_path_(std::move(out_path)), err_path_(std::move(err_path)), stop_signal_(stop_signal) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const auto output = [&](int fd, const std::filesystem::path& path) {
    if (path.empty()) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  };
  // File actions run in the order added, so a relative output path is opened before the directory
  // change and resolves against the test's own directory, not cwd.
  output(1, out_path_);
  output(2, err_path_);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ <= 0) return;
  Signal(stop_signal_);
  (void)Wait();
}

void BackgroundProcess::Signal(int signal) const {
  // Given -1, kill would signal every process the user may signal, so a reaped child must stop
  // here.
  if (pid_ > 0) ::kill(pid_, signal);
}

bool BackgroundProcess::Ended() {
  if (pid_ <= 0) return true;
  int status = 0;
  // With WNOHANG waitpid gives 0 while the child runs, and status_ is then left alone.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  status_ = status;
  return true;
}

int BackgroundProcess::Wait() {
  if (pid_ > 0) {
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool BackgroundProcess::Kill() {
  Signal(SIGKILL);
  (void)Wait();
  // False when the child had already exited by itself.
  return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
}

std::string BackgroundProcess::Out() const { return out_path_.empty() ? "" : ReadPath(out_path_); }
std::string BackgroundProcess::Err() const { return err_path_.empty() ? "" : ReadPath(err_path_); }

}  // namespace ruv::testing
