// Runs the built ruv binary, or any program, and captures what it does.
#pragma once

#include <filesystem>
#include <map>
#include <source_location>
#include <string>
#include <vector>

namespace ruv::testing {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// The ruv binary under test: $RUV_BINARY when set, else the one this build made.
std::string RuvBinary();

// Runs the ruv binary under test with args in the directory cwd and waits
// for it. Standard input is empty.
ProcessResult RunRuv(const std::vector<std::string>& args, const std::filesystem::path& cwd = ".");

// Runs the ruv binary like RunRuv, but as the unprivileged user nobody when
// the tests run as root, so that permission bits apply.
ProcessResult RunRuvUnprivileged(const std::vector<std::string>& args, const std::filesystem::path& cwd = ".");
// Whether RunRuvUnprivileged can drop root here (it needs setpriv).
bool CanRunUnprivileged();
// Runs the ruv binary like RunRuv with RUV_THREADS set to threads, or unset
// when threads is empty (one thread per processor).
ProcessResult RunRuvOnThreads(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                              const std::string& threads);
// Expects got, a run in dir, to be the run want was in every way a caller
// sees: exit code, both streams and every file left behind (want_files, as
// ReadTree reads them), naming each file that differs. For runs of one
// command on several thread counts.
void ExpectSameRun(const ProcessResult& got, const std::filesystem::path& dir, const ProcessResult& want,
                   const std::map<std::string, std::string>& want_files,
                   std::source_location where = std::source_location::current());
// Runs any program (argv[0] looked up in PATH) the same way.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd = ".");

}  // namespace ruv::testing
