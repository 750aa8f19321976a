// The completion command through the built binary, and its scripts loaded
// into the real shells.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ruv::testing {
namespace {

// The script is expected whole. i starts at 2, the first word after the command, and the loop
// steps over the flags already typed: by 1 for a plain flag, by 2 for one listed in values, and by
// 3 where bash has split -dir=x at the equals sign into three words. In that last case i passes
// COMP_CWORD while the value is being typed, and the function returns with nothing. Stripping and
// restoring a dash turns --format and -format into the same name. An empty COMPREPLY hands over to
// file names through -o default.
const std::string kBash =
    "_ruv_completions() {\n"
    "\tlocal cur=\"${COMP_WORDS[COMP_CWORD]}\" flags=\"\" values=\"\" files=\"\" word name i=2\n"
    "\tCOMPREPLY=()\n"
    "\tif ((COMP_CWORD == 1)); then\n"
    "\t\tCOMPREPLY=($(compgen -W \"convert import report summary serve completion version help\" -- \"$cur\"))\n"
    "\t\treturn\n"
    "\tfi\n"
    "\tcase ${COMP_WORDS[1]} in\n"
    "\tconvert) flags=\"-clean -strict\" files=1 ;;\n"
    "\timport) flags=\"-dir -module -clean -replace\" values=\"-dir -module\" files=1 ;;\n"
    "\treport) flags=\"-dir -clean -history -history-runs -label -history-reset -split\" values=\"-dir -history "
    "-history-runs "
    "-label\" ;;\n"
    "\tsummary) flags=\"-dir -format -strict -history -strict-new\" values=\"-dir -format -history\" ;;\n"
    "\tserve) flags=\"-dir -addr\" values=\"-dir -addr\" ;;\n"
    "\tcompletion)\n"
    "\t\t((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W \"bash zsh\" -- \"$cur\"))\n"
    "\t\treturn\n"
    "\t\t;;\n"
    "\t*) return ;;\n"
    "\tesac\n"
    "\t# Flags come before the arguments; past them bash offers file names.\n"
    "\twhile ((i < COMP_CWORD)); do\n"
    "\t\tword=${COMP_WORDS[i]}\n"
    "\t\t[[ $word == -- || $word != -?* ]] && return\n"
    "\t\tname=${word#-}\n"
    "\t\tname=-${name#-}\n"
    "\t\tif [[ ${COMP_WORDS[i + 1]} == = ]]; then\n"
    "\t\t\t((i += 3))\n"
    "\t\telif [[ \" $values \" == *\" $name \"* ]]; then\n"
    "\t\t\tif ((i + 1 == COMP_CWORD)); then\n"
    "\t\t\t\t[[ $name == -format ]] && COMPREPLY=($(compgen -W \"text markdown\" -- \"$cur\"))\n"
    "\t\t\t\treturn\n"
    "\t\t\tfi\n"
    "\t\t\t((i += 2))\n"
    "\t\telse\n"
    "\t\t\t((i += 1))\n"
    "\t\tfi\n"
    "\tdone\n"
    "\t((i > COMP_CWORD)) && return\n"
    "\tif [[ $cur == --* ]]; then\n"
    "\t\tCOMPREPLY=($(compgen -P - -W \"$flags\" -- \"${cur#-}\"))\n"
    "\telif [[ $cur == -* || ( -z $cur && -z $files ) ]]; then\n"
    "\t\tCOMPREPLY=($(compgen -W \"$flags\" -- \"$cur\"))\n"
    "\tfi\n"
    "}\n"
    "complete -o default -F _ruv_completions ruv\n";

// The outer _arguments -C takes the command word and puts the rest in the args state, and the
// double colon in '*::argument' narrows the words to that rest, so the inner calls count their
// arguments from the command. In them -S ends the flags at -- and -A '-*' ends them at the first
// argument. The closing test tells the two ways of loading apart: autoloaded, the file's body runs
// as the function _ruv and must call the definition it has just made; sourced, it has no
// completion to answer and binds itself with compdef.
const std::string kZsh =
    "#compdef ruv\n"
    "_ruv() {\n"
    "  local curcontext=\"$curcontext\" state line\n"
    "  _arguments -C '1:command:(convert import report summary serve completion version help)' '*::argument:->args'\n"
    "  [[ $state == args ]] || return\n"
    "  local dir='-dir[report directory (contains <module>/ subdirs)]:report directory:_files -/'\n"
    "  case $line[1] in\n"
    "    convert) _arguments -S -A '-*' \\\n"
    "      '-clean[delete .events files after a successful conversion]' \\\n"
    "      '-strict[exit non-zero if any .events file fails to convert]' \\\n"
    "      '*:directory:_files -/' ;;\n"
    "    import) _arguments -S -A '-*' \"$dir\" \\\n"
    "      '-module[module directory to write the per-class .json files into]:module:_files' \\\n"
    "      '-clean[delete XML files after a successful import]' \\\n"
    "      '-replace[remove the class files of the module this import did not write]' \\\n"
    "      '*:JUnit XML file:_files' ;;\n"
    "    report) _arguments -S -A '-*' \"$dir\" \\\n"
    "      '-clean[remove existing output files before regenerating]' \\\n"
    "      '-history[history file: read, then rewritten with this run]:history file:_files' \\\n"
    "      '-history-runs[runs the history keeps, this one included]:runs:' \\\n"
    "      '-label[label of this run in the history]:label:' \\\n"
    "      '-history-reset[start a new history, ignoring what the history file holds]' \\\n"
    "      '-split[write data the viewer loads as views need it (for large reports)]' \\\n"
    "      '*:file:_files' ;;\n"
    "    summary) _arguments -S -A '-*' \"$dir\" \\\n"
    "      '-format[output format]:format:(text markdown)' \\\n"
    "      '-strict[exit 1 when any method failed]' \\\n"
    "      '-history[history file that report -history keeps]:history file:_files' \\\n"
    "      '-strict-new[exit 1 only when a failure is new]' \\\n"
    "      ':report directory:_files -/' ;;\n"
    "    serve) _arguments -S -A '-*' '-dir[report directory to serve]:report directory:_files -/' \\\n"
    "      '-addr[listen address (host:port)]:address:' \\\n"
    "      '*:file:_files' ;;\n"
    "    completion) _arguments '1:shell:(bash zsh)' ;;\n"
    "    *) _files ;;\n"
    "  esac\n"
    "}\n"
    "if [[ $funcstack[1] == _ruv ]]; then\n"
    "  _ruv \"$@\"\n"
    "else\n"
    "  compdef _ruv ruv\n"
    "fi\n";

// Because the whole output is compared, a command or flag added to either script has to be added
// to its constant here, and to the offers expected by the tests that load it into a shell.
TEST(Completion, PrintsTheScriptsByteForByte) {
  for (const auto& [shell, script] : {std::pair{"bash", kBash}, std::pair{"zsh", kZsh}}) {
    SCOPED_TRACE(shell);
    ProcessResult result = RunRuv({"completion", shell});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, script);
    EXPECT_EQ(result.err, "");
  }
}

// A rejected call leaves stdout empty, so a shell that evals the output runs nothing, and the
// message goes to stderr with exit code 2.
TEST(Completion, RejectsAnythingButOneKnownShell) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The number of arguments is checked before their values: "bash" followed by an empty word fails
  // on the count, while a single empty word is one argument and is reported as an unknown shell.
  // Names match by exact case, -h and --help are taken as shell names, and the message escapes a
  // tab and a quote in what it repeats.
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
    // The first case adds nothing here and so runs the command with no shell at all.
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunRuv(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// A directory to complete in: one file and one directory.
void writeCompletionDir(const TempDir& tmp) {
  tmp.WriteFile("a.xml", "");
  // Writing this file also makes the logs directory. The two entries start with different letters,
  // so a single letter and a tab have one match each.
  tmp.WriteFile("logs/b.events", "");
}

// A bar at the end of a line stands for a cursor after a space. read drops trailing blanks, so the
// empty word being completed has to be appended by hand: "ruv import |" becomes ruv, import and an
// empty word, with COMP_CWORD 2, whereas "ruv s" ends in the word s with COMP_CWORD 1.
TEST(Completion, BashOffersEachCommandItsOwnWords) {
  // Loads bash-completion and the script as a user's shell would, then asks
  // the completer as bash does: COMP_WORDS holds the line, COMP_CWORD the
  // word being completed. An empty answer leaves it to bash's file names.
  const std::string script =
      "source /usr/share/bash-completion/bash_completion\n"
      "eval \"$(\"$0\" completion bash)\"\n"
      "complete -p ruv\n"
      "for line in \"ruv |\" \"ruv s\" \"ruv x -\" \"ruv convert -\" \"ruv convert -- -\" \"ruv import -\" "
      "\"ruv import |\" \"ruv import a.xml -\" \"ruv import -dir |\" \"ruv import -dir -m\" \"ruv report -\" "
      "\"ruv report --c\" \"ruv report -history |\" \"ruv summary |\" \"ruv summary -format |\" \"ruv summary --format "
      "m\" "
      "\"ruv summary -dir -format |\" \"ruv serve -addr :80 -\" \"ruv completion |\" \"ruv completion bash |\" "
      "\"ruv version |\"; do\n"
      "  read -ra COMP_WORDS <<< \"${line%|}\"\n"
      "  [[ $line == *'|' ]] && COMP_WORDS+=(\"\")\n"
      "  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "  _ruv_completions\n"
      "  echo \"${line%|}: ${COMPREPLY[*]}\"\n"
      "done\n";
  // With -c, the argument after the script becomes $0, which is how the script finds the built
  // binary. The two options keep the startup files of whoever runs the test from changing the
  // completions.
  ProcessResult result = RunProgram({"bash", "--norc", "--noprofile", "-c", script, RuvBinary()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The first line is complete -p confirming the binding. In "ruv summary -dir -format |" the loop
  // sees -dir at 2, takes -format as its value and moves to 4, which is COMP_CWORD, so the flags
  // are offered and not the formats. An empty word after import gets nothing because that command
  // sets files, while summary does not and lists its flags. For --c one dash is removed to match
  // -clean, and compgen -P puts it back.
  EXPECT_EQ(result.out,
            "complete -o default -F _ruv_completions ruv\n"
            "ruv : convert import report summary serve completion version help\n"
            "ruv s: summary serve\n"
            "ruv x -: \n"
            "ruv convert -: -clean -strict\n"
            "ruv convert -- -: \n"
            "ruv import -: -dir -module -clean -replace\n"
            "ruv import : \n"
            "ruv import a.xml -: \n"
            "ruv import -dir : \n"
            "ruv import -dir -m: \n"
            "ruv report -: -dir -clean -history -history-runs -label -history-reset -split\n"
            "ruv report --c: --clean\n"
            "ruv report -history : \n"
            "ruv summary : -dir -format -strict -history -strict-new\n"
            "ruv summary -format : text markdown\n"
            "ruv summary --format m: markdown\n"
            "ruv summary -dir -format : -dir -format -strict -history -strict-new\n"
            "ruv serve -addr :80 -: -dir -addr\n"
            "ruv completion : bash zsh\n"
            "ruv completion bash : \n"
            "ruv version : \n");
  EXPECT_EQ(result.err, "");
}

TEST(Completion, BashCompletesALineTypedAtItsPrompt) {
  // An interactive bash under a terminal that script(1) gives it: each line
  // is typed with a tab and run, and ruv there is a function that prints the
  // arguments the completion left on the line. All is typed at once: the
  // terminal holds what bash has not read yet.
  TempDir tmp;
  writeCompletionDir(tmp);
  // The empty PS1 keeps prompts out of the output. Completion is bound to the name ruv, so it
  // works the same for the function that stands in for the binary, and the binary itself is
  // reached through the variable RUV. A space that completion adds after a finished word vanishes
  // when bash splits the line into arguments. The final exit ends the shell, and with it script.
  const std::string typed =
      "PS1=; source /usr/share/bash-completion/bash_completion; eval \"$(\"$RUV\" completion bash)\"; "
      "ruv() { printf '%s%s%s\\n' '<''<' \"$*\" '>''>'; }\n"
      "ruv sum\t\n"
      "ruv summary -format m\t\n"
      "ruv import a\t\n"
      "ruv import -dir l\t\n"
      "ruv import a.xml -m\t\n"
      "ruv convert -s\t\n"
      "ruv report --c\t\n"
      "ruv completion z\t\n"
      "ruv version a\t\n"
      "exit\n";
  // The timeout turns a shell that waits for more input into a failure instead of a hang. The
  // outer bash receives the typed text as $1 and the binary as $2, so neither needs quoting inside
  // the command, and printf '%s' passes backslashes and percent signs on unchanged. The e in -qfec
  // makes script return the inner shell's exit code, which the next check relies on. The working
  // directory supplies the file names to complete.
  ProcessResult result =
      RunProgram({"timeout", "60", "bash", "-c",
                  "printf '%s' \"$1\" | RUV=\"$2\" script -qfec 'bash --norc --noprofile -i' /dev/null", "bash", typed,
                  RuvBinary()},
                 tmp.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The typed text holds the marks apart, so only the function's output has them.
  std::string got;
  // The terminal ends lines with a carriage return and a newline; excluding both keeps a match
  // within one line.
  const std::regex printed("<<([^\r\n]*)>>");
  // The iterator refers to the regex and the output without copying them, so both must be named
  // objects that outlive the loop.
  for (std::sregex_iterator it(result.out.begin(), result.out.end(), printed), end; it != end; ++it) {
    got += (*it)[1].str() + "\n";
  }
  // After a.xml the -m stays as typed, since flags are no longer offered there. The version line
  // is completed by bash's own file names, as the function returns nothing for that command.
  EXPECT_EQ(got,
            "summary\n"
            "summary -format markdown\n"
            "import a.xml\n"
            "import -dir logs/\n"
            "import a.xml -m\n"
            "convert -strict\n"
            "report --clean\n"
            "completion zsh\n"
            "version a.xml\n")
      << result.out;
}

TEST(Completion, ZshAcceptsTheScriptAsTheCompleterOfRuv) {
  TempDir tmp;
  // Autoloading takes the function's name from the file's name, so the file must be called _ruv.
  tmp.WriteFile("functions/_ruv", RunRuv({"completion", "zsh"}).out);
  // The -n option parses the script without running it, so a syntax error shows here by itself
  // before compinit is involved.
  ProcessResult syntax = RunProgram({"zsh", "-n", (tmp.path() / "functions/_ruv").string()});
  EXPECT_EQ(syntax.exit_code, 0) << syntax.err;
  // compinit reads the "#compdef" line of every function on fpath and binds
  // the function to the command it names; sourced after compinit, the
  // script binds itself.
  for (const std::string& load : {std::string("fpath=(\"$1\" $fpath); autoload -Uz compinit; compinit -u -D"),
                                  std::string("autoload -Uz compinit; compinit -u -D; source \"$1/_ruv\"")}) {
    SCOPED_TRACE(load);
    // The word "zsh" fills $0 and leaves the functions directory as $1 for the load line. -f skips
    // the user's startup files, -u stops compinit from asking about directory permissions, and -D
    // stops it from writing a dump file. _comps maps a command to its completer, so the printed
    // value is the binding itself.
    ProcessResult loaded = RunProgram(
        {"zsh", "-f", "-c", load + "; print -r -- \"${_comps[ruv]}\"", "zsh", (tmp.path() / "functions").string()},
        tmp.path());
    EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "_ruv\n");
  }
}

TEST(Completion, ZshOffersEachCommandItsOwnWords) {
  TempDir tmp;
  writeCompletionDir(tmp);
  // The functions directory sits inside the directory being completed, which is why it appears
  // next to logs in the expected file offers.
  tmp.WriteFile("functions/_ruv", RunRuv({"completion", "zsh"}).out);
  // After the functions directory come the lines to complete. The output answers them one line
  // each in the same order, so a line added here needs its answer at the same place below.
  ProcessResult result = RunProgram({"timeout",
                                     "60",
                                     "zsh",
                                     "-f",
                                     std::string(RUV_SOURCE_DIR) + "/tests/e2e/testdata/completion/zsh_offers.zsh",
                                     (tmp.path() / "functions").string(),
                                     "ruv ",
                                     "ruv su",
                                     "ruv x ",
                                     "ruv convert -",
                                     "ruv convert ",
                                     "ruv import -",
                                     "ruv import ",
                                     "ruv import a.xml -",
                                     "ruv import -dir ",
                                     "ruv report -",
                                     "ruv summary -",
                                     "ruv summary -format ",
                                     "ruv summary ",
                                     "ruv serve -",
                                     "ruv serve -addr ",
                                     "ruv completion ",
                                     "ruv completion bash ",
                                     "ruv version "},
                                    tmp.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Where the script uses _files -/, as for convert, directories are offered without a.xml; plain
  // _files, as for import and for the unknown command x, offers both. A flag is not offered after
  // a.xml because -A has ended them. The address has an empty action and completion declares a
  // single argument, so those two lines get no offers.
  EXPECT_EQ(result.out,
            "ruv : convert import report summary serve completion version help\n"
            "ruv su: summary\n"
            "ruv x : a.xml functions logs\n"
            "ruv convert -: -clean -strict\n"
            "ruv convert : functions logs\n"
            "ruv import -: -dir -module -clean -replace\n"
            "ruv import : a.xml functions logs\n"
            "ruv import a.xml -: \n"
            "ruv import -dir : functions logs\n"
            "ruv report -: -dir -clean -history -history-runs -label -history-reset -split\n"
            "ruv summary -: -dir -format -strict -history -strict-new\n"
            "ruv summary -format : text markdown\n"
            "ruv summary : functions logs\n"
            "ruv serve -: -dir -addr\n"
            "ruv serve -addr : \n"
            "ruv completion : bash zsh\n"
            "ruv completion bash : \n"
            "ruv version : a.xml functions logs\n");
}

}  // namespace
}  // namespace ruv::testing
