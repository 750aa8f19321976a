// The completion command through the built binary, and its scripts loaded
// into the real shells.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

const std::string kBash =
    "_ruv_completions() {\n"
    "\tlocal cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
    "\tCOMPREPLY=($(compgen -W \"convert import report serve completion help -dir -clean -addr -module\" -- \"$cur\"))\n"
    "}\n"
    "complete -F _ruv_completions ruv\n";

const std::string kZsh =
    "#compdef ruv\n"
    "_arguments \\\n"
    "  '1:command:(convert import report serve completion help)' \\\n"
    "  '-dir[report/serve directory]' \\\n"
    "  '-clean[remove existing output files before regenerating]' \\\n"
    "  '-addr[listen address (host:port)]' \\\n"
    "  '-module[import module directory]'\n";

TEST(Completion, PrintsTheScriptsByteForByte) {
  ASSERT_EQ(kBash.size(), 204u);
  ASSERT_EQ(kZsh.size(), 263u);
  for (const auto& [shell, script] : {std::pair{"bash", kBash}, std::pair{"zsh", kZsh}}) {
    SCOPED_TRACE(shell);
    ProcessResult result = RunRuv({"completion", shell});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, script);
    EXPECT_EQ(result.err, "");
  }
}

TEST(Completion, RejectsAnythingButOneKnownShell) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, "ruv completion: expected bash or zsh\n"},
      {{"bash", "zsh"}, "ruv completion: expected bash or zsh\n"},
      {{"bash", ""}, "ruv completion: expected bash or zsh\n"},
      {{"Bash"}, "ruv completion: unknown shell \"Bash\" (use bash or zsh)\n"},
      {{"ZSH"}, "ruv completion: unknown shell \"ZSH\" (use bash or zsh)\n"},
      {{"fish"}, "ruv completion: unknown shell \"fish\" (use bash or zsh)\n"},
      {{"-h"}, "ruv completion: unknown shell \"-h\" (use bash or zsh)\n"},
      {{"--help"}, "ruv completion: unknown shell \"--help\" (use bash or zsh)\n"},
      {{""}, "ruv completion: unknown shell \"\" (use bash or zsh)\n"},
      {{"a\tb\"c"}, "ruv completion: unknown shell \"a\\tb\\\"c\" (use bash or zsh)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"completion"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunRuv(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(Completion, BashOffersTheWordsThatBeginWithTheCurrentOne) {
  // Loads the script as a user would, then asks the completer as bash does:
  // COMP_WORDS holds the line, COMP_CWORD the word being completed.
  const std::string script = "eval \"$(\"$0\" completion bash)\"\ncomplete -p ruv\n"
                             "for line in \"ruv|\" \"ruv co\" \"ruv -\" \"ruv r\" \"ruv x\" \"ruv serve -a\" \"ruv report -dir s\" \"ruv i\" \"ruv import -m\"; do\n"
                             "  read -ra COMP_WORDS <<< \"${line%|}\"\n"
                             "  [[ $line == *'|' ]] && COMP_WORDS+=(\"\")\n"
                             "  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                             "  _ruv_completions\n"
                             "  echo \"${line%|}: ${COMPREPLY[*]}\"\n"
                             "done\n";
  ProcessResult result = RunProgram({"bash", "--norc", "--noprofile", "-c", script, RuvBinary()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "complete -F _ruv_completions ruv\n"
            "ruv: convert import report serve completion help -dir -clean -addr -module\n"
            "ruv co: convert completion\n"
            "ruv -: -dir -clean -addr -module\n"
            "ruv r: report\n"
            "ruv x: \n"
            "ruv serve -a: -addr\n"
            "ruv report -dir s: serve\n"
            "ruv i: import\n"
            "ruv import -m: -module\n");
  EXPECT_EQ(result.err, "");
}

TEST(Completion, ZshAcceptsTheScriptAsTheCompleterOfRuv) {
  TempDir tmp;
  tmp.WriteFile("functions/_ruv", RunRuv({"completion", "zsh"}).out);
  ProcessResult syntax = RunProgram({"zsh", "-n", (tmp.path() / "functions/_ruv").string()});
  EXPECT_EQ(syntax.exit_code, 0) << syntax.err;
  // compinit reads the "#compdef" line of every function on fpath and binds
  // the function to the command it names.
  ProcessResult loaded = RunProgram(
      {"zsh", "-f", "-c", "fpath=(\"$1\" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- \"${_comps[ruv]}\"",
       "zsh", (tmp.path() / "functions").string()});
  EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "_ruv\n");
}

}  // namespace
}  // namespace ruv::testing
