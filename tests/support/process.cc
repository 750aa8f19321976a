/*
 * Starts a child with its standard output and error on two pipes, reads both to their end and then
 * waits for its exit status. Every ruv runner ends in RunProgram and differs in the argv or
 * environment it prepares. RunRuvOnThreads changes the environment of the test process itself, so
 * no other thread may use the environment meanwhile.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/compare.h"
#include "support/temp_dir.h"

extern char** environ;

namespace ruv::testing {
namespace {

// Reads both pipes until they close, so a child filling one cannot block.
void drain(int out_fd, int err_fd, ProcessResult& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents, so a pipe closed without data is still read and found at its
      // end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // An interrupted read leaves the pipe open for the next poll; any other error ends it as end
      // of file does.
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the slot stays and i still matches its sink.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

ProcessResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  int out_pipe[2], err_pipe[2];
  // The child's exec closes these descriptors; the copies dup2 makes on 1 and 2 lack the flag and
  // survive.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Changes the directory in the child alone; the test process keeps its own.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  // The parent gives up its write ends next: while it held them, drain would never see end of
  // file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProcessResult result;
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // Must come before waitpid, as a child blocked on a full pipe never exits.
  drain(out_pipe[0], err_pipe[0], result);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string RuvBinary() {
  const char* binary = std::getenv("RUV_BINARY");
  // A variable set to an empty string still counts as set.
  return binary != nullptr ? binary : RUV_BINARY;
}

ProcessResult RunRuv(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::vector<std::string> argv = {RuvBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd);
}

ProcessResult RunRuvUnprivileged(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::vector<std::string> argv;
  // setpriv replaces itself with the command that follows, so the exit code and output are those
  // of ruv.
  if (::geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.push_back(RuvBinary());
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd);
}

bool CanRunUnprivileged() { return ::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) == 0; }

ProcessResult RunRuvOnThreads(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                              const std::string& threads) {
  // The child inherits this through environ. Afterwards the variable is unset, whatever it held
  // before the call.
  if (threads.empty()) {
    ::unsetenv("RUV_THREADS");
  } else {
    ::setenv("RUV_THREADS", threads.c_str(), 1);
  }
  ProcessResult result = RunRuv(args, cwd);
  ::unsetenv("RUV_THREADS");
  return result;
}

void ExpectSameRun(const ProcessResult& got, const std::filesystem::path& dir, const ProcessResult& want,
                   const std::map<std::string, std::string>& want_files, std::source_location where) {
  // Adds the caller's line to each failure below.
  const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "the run compared");
  EXPECT_EQ(got.exit_code, want.exit_code);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  ExpectTree(ReadTree(dir), want_files, where);
}

}  // namespace ruv::testing
