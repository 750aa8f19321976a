// File-system faults through the built binary: outputs that fail on write,
// inputs that vanish, cannot be opened or are no plain files, directories
// that cannot be listed or changed. Each case checks the command's own
// messages and exit code, and compares the whole temporary tree before and
// after, names and bytes, so that nothing beyond what the command may remove
// or replace has been touched.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/class_file.h"
#include "support/compare.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

namespace fs = std::filesystem;

// Every run is bounded, so that a command blocking on a file fails its test
// (exit code 124) instead of stopping the suite.
constexpr const char* kTimeout[] = {"timeout", "60"};

// What a tree holds, by path relative to its root: "directory", "link to
// TARGET", "pipe", or "file " followed by the bytes. Links are not followed.
Tree snapshot(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string rel = path.lexically_relative(root).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[rel] = "link to " + fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      tree[rel] = "directory";
    } else if (fs::is_regular_file(status)) {
      tree[rel] = "file " + ReadPath(path);
    } else if (fs::is_fifo(status)) {
      tree[rel] = "pipe";
    } else {
      tree[rel] = "other";
    }
  }
  return tree;
}

// The tree without the given paths.
Tree without(Tree tree, const std::vector<std::string>& removed) {
  for (const std::string& path : removed) EXPECT_EQ(tree.erase(path), 1u) << path << " was not in the tree";
  return tree;
}

// The tree without the files directly in dir: what -clean leaves of a report
// directory whose only files are outputs of an earlier run.
Tree withoutFilesIn(Tree tree, const std::string& dir) {
  std::erase_if(tree, [&](const auto& entry) {
    const auto& [path, what] = entry;
    return path.starts_with(dir + "/") && path.find('/', dir.size() + 1) == std::string::npos &&
           what.starts_with("file ");
  });
  return tree;
}

// A class of package p with one passing method, shown as display_name or
// else as its own name.
std::string classFile(const std::string& class_name, const std::string& display_name = "") {
  return ClassFile("p", class_name)
      .Display(display_name.empty() ? class_name : display_name)
      .Method({.name = "m", .success = true})
      .Text();
}

// Runs ruv under the time bound; as an unprivileged user when asked and the
// tests run as root, so that permission bits apply.
ProcessResult runRuv(const std::vector<std::string>& args, const fs::path& cwd, bool unprivileged = false) {
  std::vector<std::string> argv(std::begin(kTimeout), std::end(kTimeout));
  if (unprivileged && ::geteuid() == 0) {
    argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  argv.push_back(RuvBinary());
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd);
}

std::vector<std::string> withClean(const std::vector<std::string>& args, bool clean) {
  std::vector<std::string> out = {args.front()};
  if (clean) out.push_back("-clean");
  out.insert(out.end(), args.begin() + 1, args.end());
  return out;
}

// What a successful report over the modules of ruv in root writes, by path
// relative to root, from a run in a fresh directory.
Tree successfulOutputs(const fs::path& root) {
  TempDir ref;
  for (const fs::directory_entry& e : fs::directory_iterator(root / "ruv")) {
    if (!e.is_directory()) continue;
    fs::create_directories(ref.path() / "ruv" / e.path().filename());
    fs::copy(e.path(), ref.path() / "ruv" / e.path().filename(), fs::copy_options::recursive);
  }
  EXPECT_EQ(RunRuv({"report"}, ref.path()).exit_code, 0);
  const Tree all = snapshot(ref.path());
  const Tree inputs = withoutFilesIn(all, "ruv");
  Tree outputs;
  std::ranges::copy_if(all, std::inserter(outputs, outputs.end()),
                       [&](const auto& entry) { return !inputs.contains(entry.first); });
  return outputs;
}

class Faults : public ::testing::Test {
 protected:
  // A report directory with two modules, outputs of an earlier run and a
  // file beside it that the command must never touch.
  void writeReport() const {
    tmp_.WriteFile("ruv/python/a.json", classFile("A"));
    tmp_.WriteFile("ruv/shell/b.json", classFile("B"));
    tmp_.WriteFile("ruv/shell/b.events", "METHOD|m\nPASSED|\n");
    for (const char* name : {"data.jsonp", "data.python-tests.jsonp", "data.shell-tests.jsonp", "modules.jsonp",
                             "index.html", "viewer.js", "viewer.css"}) {
      tmp_.WriteFile(std::string("ruv/") + name, std::string("earlier ") + name);
    }
    tmp_.WriteFile("outside.jsonp", "beside the report directory");
  }

  TempDir tmp_;
};

// A link at an output's name is never written through: the command ends at
// that file, the data scripts before it are written, the link and what it
// leads to stay as they were, and later files keep their earlier content.
TEST_F(Faults, ReportOutputThatIsALinkIsNotWrittenThrough) {
  const std::string wrote =
      "ruv report: wrote module 'python-tests' (1 classes)\nruv report: wrote module 'shell-tests' (1 classes)\n";
  struct Case {
    std::string link;  // the output, a link to /dev/full
    std::string err;
    std::string out;
    std::vector<std::string> written;  // outputs with their new content
    bool link_stays;
  };
  const Case cases[] = {
      {"data.python-tests.jsonp",
       "ruv report: creating ruv/data.python-tests.jsonp: open ruv/data.python-tests.jsonp: a symbolic link, which is "
       "not written through\n",
       "",
       {},
       true},
      {"data.shell-tests.jsonp",
       "ruv report: creating ruv/data.shell-tests.jsonp: open ruv/data.shell-tests.jsonp: a symbolic link, which is "
       "not written through\n",
       "ruv report: wrote module 'python-tests' (1 classes)\n",
       {"data.python-tests.jsonp"},
       true},
      {"data.jsonp",
       "ruv report: creating ruv/data.jsonp: open ruv/data.jsonp: a symbolic link, which is not written through\n",
       wrote,
       {"data.python-tests.jsonp", "data.shell-tests.jsonp"},
       true},
      {"modules.jsonp",
       "ruv report: creating ruv/modules.jsonp: open ruv/modules.jsonp: a symbolic link, which is not written "
       "through\n",
       wrote,
       {"data.python-tests.jsonp", "data.shell-tests.jsonp", "data.jsonp"},
       true},
      {"index.html",
       "ruv report: copying viewer: write viewer file ruv/index.html: open ruv/index.html: a symbolic link, which is "
       "not written "
       "through\n",
       wrote,
       {"data.python-tests.jsonp", "data.shell-tests.jsonp", "data.jsonp", "modules.jsonp"},
       true},
      {"viewer.css",
       "ruv report: copying viewer: write viewer file ruv/viewer.css: open ruv/viewer.css: a symbolic link, which is "
       "not written "
       "through\n",
       wrote,
       {"data.python-tests.jsonp", "data.shell-tests.jsonp", "data.jsonp", "modules.jsonp", "index.html", "viewer.js"},
       true},
  };
  writeReport();
  const Tree outputs = successfulOutputs(tmp_.path());
  ASSERT_EQ(outputs.size(), 7u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TempDir tmp;
    fs::copy(tmp_.path(), tmp.path(), fs::copy_options::recursive);
    fs::remove(tmp.path() / "ruv" / c.link);
    fs::create_symlink("/dev/full", tmp.path() / "ruv" / c.link);
    Tree want = snapshot(tmp.path());
    for (const std::string& name : c.written) want["ruv/" + name] = outputs.at("ruv/" + name);
    if (!c.link_stays) want.erase("ruv/" + c.link);

    const ProcessResult r = runRuv({"report"}, tmp.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    ExpectTree(snapshot(tmp.path()), want);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A pipe has no reader while the command writes: opening it fails instead of
// waiting for a reader or filling the pipe's buffer; the pipe stays.
TEST_F(Faults, ReportOutputThatIsAPipe) {
  struct Case {
    std::string pipe;
    std::string err;
    std::vector<std::string> written;
    bool pipe_stays;
  };
  const Case cases[] = {
      {"data.jsonp",
       "ruv report: creating ruv/data.jsonp: open ruv/data.jsonp: no such device or address\n",
       {"data.m.jsonp"},
       true},
      {"index.html",
       "ruv report: copying viewer: write viewer file ruv/index.html: open ruv/index.html: no such device or address\n",
       {"data.m.jsonp", "data.jsonp", "modules.jsonp"},
       true},
  };
  tmp_.WriteFile("ruv/m/big.json", classFile("Big", std::string(1 << 20, 'x')));
  const Tree outputs = successfulOutputs(tmp_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe);
    TempDir tmp;
    fs::copy(tmp_.path(), tmp.path(), fs::copy_options::recursive);
    ASSERT_EQ(::mkfifo((tmp.path() / "ruv" / c.pipe).c_str(), 0644), 0);
    Tree want = snapshot(tmp.path());
    for (const std::string& name : c.written) want["ruv/" + name] = outputs.at("ruv/" + name);
    if (!c.pipe_stays) want.erase("ruv/" + c.pipe);

    const ProcessResult r = runRuv({"report"}, tmp.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "ruv report: wrote module 'm' (1 classes)\n");
    EXPECT_EQ(r.err, c.err);
    ExpectTree(snapshot(tmp.path()), want);
  }
}

// A per-class file that the listing shows but that cannot be read as a file
// fails the command before anything is written; -clean has removed the
// earlier outputs by then, and nothing else.
TEST_F(Faults, ReportModuleFileThatCannotBeRead) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& shell)> setup;
    std::string err;
  };
  const Case cases[] = {
      {"removed after listing (a dangling link)",
       [](const fs::path& shell) { fs::create_symlink("gone.json", shell / "c.json"); },
       "ruv report: reading ruv/shell/c.json: open ruv/shell/c.json: no such file or directory\n"},
      {"a link to itself", [](const fs::path& shell) { fs::create_symlink("c.json", shell / "c.json"); },
       "ruv report: reading ruv/shell/c.json: open ruv/shell/c.json: too many levels of symbolic links\n"},
      {"a link to a directory", [](const fs::path& shell) { fs::create_directory_symlink("..", shell / "c.json"); },
       "ruv report: reading ruv/shell/c.json: read ruv/shell/c.json: is a directory\n"},
      {"a pipe without a writer",
       [](const fs::path& shell) { ASSERT_EQ(::mkfifo((shell / "c.json").c_str(), 0644), 0); },
       "ruv report: reading ruv/shell/c.json: EOF\n"},
  };
  writeReport();
  for (const Case& c : cases) {
    for (const bool clean : {false, true}) {
      SCOPED_TRACE(c.name + (clean ? ", with -clean" : ""));
      TempDir tmp;
      fs::copy(tmp_.path(), tmp.path(), fs::copy_options::recursive);
      c.setup(tmp.path() / "ruv/shell");
      const Tree before = snapshot(tmp.path());
      const Tree want = clean ? withoutFilesIn(before, "ruv") : before;

      const ProcessResult r = runRuv(withClean({"report"}, clean), tmp.path());
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      ExpectTree(snapshot(tmp.path()), want);
    }
  }
}

// A report directory that is no directory is never cleaned, not even when its
// own name matches a clean pattern, and the message names it as given.
TEST_F(Faults, ReportDirectoryThatIsNoDirectory) {
  struct Case {
    std::string dir;
    std::string err;
  };
  const Case cases[] = {
      {"page.html", "ruv report: reading page.html: open page.html: not a directory\n"},
      {"./page.html/", "ruv report: reading ./page.html/: open ./page.html/: not a directory\n"},
      {"page.html/ruv", "ruv report: reading page.html/ruv: open page.html/ruv: not a directory\n"},
      {"gone.css", "ruv report: reading gone.css: open gone.css: no such file or directory\n"},
  };
  tmp_.WriteFile("page.html", "a file where the report directory should be");
  fs::create_symlink("vanished", tmp_.path() / "gone.css");
  tmp_.WriteFile("ruv/m/a.json", classFile("A"));
  tmp_.WriteFile("ruv/data.jsonp", "earlier");
  const Tree before = snapshot(tmp_.path());
  for (const Case& c : cases) {
    for (const bool clean : {false, true}) {
      SCOPED_TRACE(c.dir + (clean ? " with -clean" : ""));
      const ProcessResult r = runRuv(withClean({"report", "-dir", c.dir}, clean), tmp_.path());
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      ExpectTree(snapshot(tmp_.path()), before);
    }
  }
}

// -clean removes links by name without following them, never empties a
// directory, and stops at the first directory that is not empty.
TEST_F(Faults, ReportCleanRemovesNamesNotWhatTheyHold) {
  tmp_.WriteFile("kept/index.html", "a directory a link points to");
  tmp_.WriteFile("kept.html", "a file a link points to");
  fs::create_directories(tmp_.path() / "ruv");
  fs::create_directory_symlink("../kept", tmp_.path() / "ruv/a.html");
  fs::create_symlink("../kept.html", tmp_.path() / "ruv/b.html");
  tmp_.WriteFile("ruv/c.js/index.html", "inside a directory named like an output");
  tmp_.WriteFile("ruv/c.js/empty.css/x", "deeper");
  tmp_.WriteFile("ruv/d.css", "after the directory");
  tmp_.WriteFile("ruv/m/a.json", classFile("A"));
  const Tree before = snapshot(tmp_.path());

  const ProcessResult r = runRuv({"report", "-clean"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ruv report: clean ruv/c.js: remove ruv/c.js: directory not empty\n");
  ExpectTree(snapshot(tmp_.path()), without(before, {"ruv/a.html", "ruv/b.html"}));
}

// A pipe named like an event log has no writer: it reads as an empty log
// instead of blocking the command.
TEST_F(Faults, ConvertLogThatIsAPipe) {
  fs::create_directories(tmp_.path() / "logs");
  ASSERT_EQ(::mkfifo((tmp_.path() / "logs/p.events").c_str(), 0644), 0);
  const ProcessResult r = runRuv({"convert", "logs"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ruv convert: p.events -> p.json\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tmp_.ReadFile("logs/p.json"),
            "{\n  \"packageName\": \"shell-tests\",\n  \"className\": \"p\",\n  \"displayName\": \"p\",\n"
            "  \"methods\": null\n}\n");
}

// Whatever step fails for a log, -clean keeps it; only the converted log goes.
TEST_F(Faults, ConvertCleanKeepsEveryLogThatFailed) {
  fs::create_directories(tmp_.path() / "logs");
  fs::create_symlink("vanished.txt", tmp_.path() / "logs/a.events");  // removed after listing
  fs::create_symlink("b.events", tmp_.path() / "logs/b.events");      // cannot be opened
  tmp_.WriteFile("logs/c.events", "METHOD|m\nPASSED|\n");
  tmp_.WriteFile("logs/c.json/keep", "a directory where the output goes");
  tmp_.WriteFile("logs/d.events", "METHOD|m\nPASSED|\n");
  tmp_.WriteFile("logs/e.events", "METHOD|m\n" + std::string(70000, 'x') + "\n");
  const Tree before = snapshot(tmp_.path());

  const ProcessResult r = runRuv({"convert", "-clean", "logs"}, tmp_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ruv convert: d.events -> d.json\n");
  const std::string err_head =
      "ruv convert: logs/a.events: open logs/a.events: open logs/a.events: no such file or directory\n"
      "ruv convert: logs/b.events: open logs/b.events: open logs/b.events: too many levels of symbolic links\n"
      "ruv convert: creating logs/c.json: open logs/c.json: is a directory\n"
      "ruv convert: logs/e.events: scan logs/e.events: ";
  EXPECT_TRUE(r.err.starts_with(err_head)) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;

  Tree want = without(before, {"logs/d.events"});
  want["logs/d.json"] = R"(file {
  "packageName": "shell-tests",
  "className": "d",
  "displayName": "d",
  "methods": [
    {
      "methodName": "m",
      "displayName": "m",
      "success": true
    }
  ]
}
)";
  ExpectTree(snapshot(tmp_.path()), want);
}

// Permission cases run the binary as an unprivileged user. Directories the
// command has to change are open to everyone; the restricted entries get
// their bits back before the tree is compared.
class Permissions : public Faults {
 protected:
  void SetUp() override {
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop root";
    fs::permissions(tmp_.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  }

  struct Restriction {
    std::string path;
    fs::perms perms;
  };

  // Runs ruv unprivileged with the restrictions in place and returns what the
  // tree holds afterwards.
  ProcessResult runRestricted(const std::vector<std::string>& args, const std::vector<Restriction>& restrictions,
                              Tree& after) const {
    std::vector<fs::perms> saved;
    for (const Restriction& r : restrictions) {
      saved.push_back(fs::status(tmp_.path() / r.path).permissions());
      fs::permissions(tmp_.path() / r.path, r.perms);
    }
    ProcessResult result = runRuv(args, tmp_.path(), true);
    for (size_t i = restrictions.size(); i-- > 0;) fs::permissions(tmp_.path() / restrictions[i].path, saved[i]);
    after = snapshot(tmp_.path());
    return result;
  }
};

constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kReadAndSearch = kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// A module or file the user may not read fails the command before anything is
// written; with -clean the earlier outputs are gone, and nothing else.
TEST_F(Permissions, ReportModuleThatCannotBeRead) {
  struct Case {
    std::string name;
    std::vector<Restriction> restrictions;
    std::string err;
  };
  const Case cases[] = {
      {"unreadable file",
       {{"ruv/shell/b.json", fs::perms::none}},
       "ruv report: reading ruv/shell/b.json: open ruv/shell/b.json: permission denied\n"},
      {"module that cannot be listed",
       {{"ruv/shell", fs::perms::none}},
       "ruv report: reading ruv/shell: open ruv/shell: permission denied\n"},
      {"module that can be listed but not entered",
       {{"ruv/shell", kReadOnly}},
       "ruv report: reading ruv/shell/b.json: open ruv/shell/b.json: permission denied\n"},
  };
  writeReport();
  fs::permissions(tmp_.path() / "ruv", fs::perms::all);
  const Tree before = snapshot(tmp_.path());
  const Tree cleaned = withoutFilesIn(before, "ruv");
  for (const Case& c : cases) {
    for (const bool clean : {false, true}) {
      SCOPED_TRACE(c.name + (clean ? ", with -clean" : ""));
      Tree after;
      const ProcessResult r = runRestricted(withClean({"report"}, clean), c.restrictions, after);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      ExpectTree(after, clean ? cleaned : before);
      // Put the earlier outputs back for the next run.
      for (const auto& [path, what] : before) {
        if (!cleaned.contains(path)) tmp_.WriteFile(path, what.substr(5));
      }
    }
  }
}

// The listing of the report directory itself fails: -clean removes nothing,
// and the message names the directory as given.
TEST_F(Permissions, ReportDirectoryThatCannotBeListed) {
  writeReport();
  fs::permissions(tmp_.path() / "ruv", fs::perms::all);
  const Tree before = snapshot(tmp_.path());
  for (const bool clean : {false, true}) {
    SCOPED_TRACE(clean ? "with -clean" : "without -clean");
    Tree after;
    const ProcessResult r =
        runRestricted(withClean({"report", "-dir", "./ruv/"}, clean), {{"ruv", fs::perms::owner_write}}, after);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ruv report: reading ./ruv/: open ./ruv/: permission denied\n");
    ExpectTree(after, before);
  }
}

// In a report directory the user may read but not change, -clean fails at
// its first removal and a run without it at its first data script, which is
// a new file; every file is still there.
TEST_F(Permissions, ReadOnlyReportDirectory) {
  writeReport();
  fs::remove(tmp_.path() / "ruv/data.python-tests.jsonp");
  const Tree before = snapshot(tmp_.path());
  struct Case {
    bool clean;
    std::string err;
  };
  const Case cases[] = {
      {true, "ruv report: clean ruv/data.jsonp: remove ruv/data.jsonp: permission denied\n"},
      {false,
       "ruv report: creating ruv/data.python-tests.jsonp: open ruv/data.python-tests.jsonp: permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clean ? "with -clean" : "without -clean");
    Tree after;
    const ProcessResult r = runRestricted(withClean({"report"}, c.clean), {{"ruv", kReadAndSearch}}, after);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    ExpectTree(after, before);
  }
}

// convert on a directory it cannot list touches nothing, -clean or not.
TEST_F(Permissions, ConvertDirectoryThatCannotBeListed) {
  tmp_.WriteFile("logs/a.events", "METHOD|m\nPASSED|\n");
  fs::create_directories(tmp_.path() / "moved");
  fs::create_symlink("moved/away", tmp_.path() / "vanished");
  fs::permissions(tmp_.path() / "logs", fs::perms::all);
  const Tree before = snapshot(tmp_.path());
  struct Case {
    std::string dir;
    fs::perms perms;
    std::string err;
  };
  const Case cases[] = {
      {"logs", fs::perms::owner_write | fs::perms::others_exec,
       "ruv convert: reading logs: open logs: permission denied\n"},
      {"./logs/", fs::perms::none, "ruv convert: reading ./logs/: open ./logs/: permission denied\n"},
      {"vanished", fs::perms::all, "ruv convert: reading vanished: open vanished: no such file or directory\n"},
  };
  for (const Case& c : cases) {
    for (const bool clean : {false, true}) {
      SCOPED_TRACE(c.dir + (clean ? " with -clean" : ""));
      Tree after;
      const ProcessResult r = runRestricted(withClean({"convert", c.dir}, clean), {{"logs", c.perms}}, after);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      ExpectTree(after, before);
    }
  }
}

// A directory that can be listed but not entered: every log fails at opening
// and stays, -clean or not.
TEST_F(Permissions, ConvertDirectoryThatCannotBeEntered) {
  tmp_.WriteFile("logs/a.events", "METHOD|m\nPASSED|\n");
  tmp_.WriteFile("logs/b.events", "METHOD|m\nPASSED|\n");
  const Tree before = snapshot(tmp_.path());
  for (const bool clean : {false, true}) {
    SCOPED_TRACE(clean ? "with -clean" : "without -clean");
    Tree after;
    const ProcessResult r = runRestricted(withClean({"convert", "logs"}, clean), {{"logs", kReadOnly}}, after);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "ruv convert: logs/a.events: open logs/a.events: open logs/a.events: permission denied\n"
              "ruv convert: logs/b.events: open logs/b.events: open logs/b.events: permission denied\n"
              "ruv convert: 2 .events file(s) found, none converted\n");
    ExpectTree(after, before);
  }
}

}  // namespace
}  // namespace ruv::testing
