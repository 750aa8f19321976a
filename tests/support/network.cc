/*
 * Runs a function in a forked child that has its own network namespace with only loopback, and
 * brings its text back to the parent. The child enters the namespace, calls the function and
 * writes one report to a pipe: a verdict byte, then text. The parent reads to the end of the pipe,
 * waits for the child and turns the verdict into a result, a test failure or a reason why no such
 * network could be made.
 */
#include "support/network.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <gtest/gtest.h>
#include <net/if.h>

namespace ruv::testing {
namespace {

// The child's verdict comes first on the pipe, then its text.
constexpr char kOk = '0';
// Leads to an empty optional and a reason in why_not, not to a test failure.
constexpr char kNoNamespace = '1';
constexpr char kThrew = '2';

// A write may take only part of the bytes or be interrupted by a signal, so it repeats until
// nothing is left.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Opens without O_CREAT, so the file must already exist, as the /proc entries do.
bool writeFile(const char* path, std::string_view text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, text);
  return ::close(fd) == 0 && ok;
}

// Reads errno, so call it directly after the failed call, before another one can change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Enters a new user and network namespace, keeping the same user and group
// ids inside, and brings its loopback interface up. Returns "" or why not.
std::string enterPrivateNetwork() {
  // Read before unshare: in the new user namespace the ids are unmapped until the maps are
  // written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return systemError("unshare");
  // The kernel lets an unprivileged process write gid_map only after setgroups is denied.
  if (!writeFile("/proc/self/setgroups", "deny")) return systemError("writing /proc/self/setgroups");
  // Inside id, outside id and count: user 1000 writes "1000 1000 1".
  if (!writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n")) {
    return systemError("writing /proc/self/uid_map");
  }
  if (!writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
    return systemError("writing /proc/self/gid_map");
  }
  // Opened after unshare so that the ioctls reach the new namespace's lo, not the host's.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return systemError("socket");
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  std::string failure;
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
    failure = systemError("reading the flags of lo");
  } else {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) failure = systemError("bringing lo up");
  }
  ::close(fd);
  return failure;
}

}  // namespace

// The body works on the child's copy of memory, so its changes and any GoogleTest failures
// recorded there do not reach the parent. It must report through its returned text or an
// exception.
std::optional<std::string> InPrivateNetwork(const std::function<std::string()>& body, std::string& why_not) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(systemError("pipe"));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error(systemError("fork"));
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    const std::string failure = enterPrivateNetwork();
    if (!failure.empty()) {
      report = kNoNamespace + failure;
    } else {
      try {
        report = kOk + body();
      } catch (const std::exception& e) {
        report = kThrew + std::string(e.what());
      }
    }
    // _exit: the test process's own exit handlers belong to the parent.
    ::_exit(writeAll(fds[1], report) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  // End of file comes once the child has exited, as the parent has closed its own write end.
  // Reading before waitpid matters: a report larger than the pipe's buffer would otherwise block
  // the child while the parent waits for it.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Even an empty result arrives as the single byte kOk, so an empty report means that nothing was
  // sent.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
    ADD_FAILURE() << "the process in the private network ended without a report (wait status " << status << ")";
    return "";
  }
  if (report[0] == kNoNamespace) {
    why_not = "cannot make a private network: " + report.substr(1);
    return std::nullopt;
  }
  // The exception's text is also returned, after the failure is recorded.
  if (report[0] == kThrew) ADD_FAILURE() << "in the private network: " << report.substr(1);
  return report.substr(1);
}

}  // namespace ruv::testing
