/*
 * Prints the script that gives ruv its tab completion in bash or zsh. Both scripts are
 * compile-time constants, so nothing is computed here: runCompletion checks its one argument,
 * picks the text by exact match and writes it to standard output, ready to be sourced or saved.
 * Messages go to standard error instead, so they do not end up in a captured script. Because the
 * scripts repeat the command words, flags and value lists, a change to a command's flags needs the
 * same change in both of them, or the shell goes on offering the old set.
 */
#include <string_view>

#include "base/quote.h"
#include "cli/commands.h"

namespace ruv::cli {
namespace {

// Fixed texts that list the words by hand rather than from the command
// table. Each command offers its own flags, and the values of -format and
// of completion; anywhere else the shell offers names of files.
constexpr std::string_view kBashScript =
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

// Works both from a directory on fpath and sourced after compinit.
constexpr std::string_view kZshScript =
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

}  // namespace

// Returns 0 once the script is handed to Print and 2 for bad use; Print drops write failures, so a
// closed pipe still ends in 0. No FlagSet is involved, so "-h" is taken for a shell name and
// refused.
int runCompletion(std::span<const std::string> args, Console& console) {
  // Must come first: the front() calls below are undefined on an empty span. Two words are refused
  // as well, so "completion bash zsh" prints neither script.
  if (args.size() != 1) {
    Print(console.err, "ruv completion: expected bash or zsh\n");
    return 2;
  }
  if (args.front() == "bash") {
    // The script walks the words from index 2 to find what the cursor is on. In "ruv summary
    // -format m" the cursor is on word 3 and -format, which takes a value, sits just before it, so
    // text and markdown are matched against "m". By default bash splits "-dir=x" at the "=" into
    // three words, hence the step of 3. For "--cl" one dash is cut to match -clean and put back by
    // -P, giving "--clean".
    Print(console.out, kBashScript);
    return 0;
  }
  if (args.front() == "zsh") {
    // Autoloaded from fpath, the text is the body of _ruv itself, so funcstack[1] is _ruv and the
    // closing test calls the function just defined; when sourced, it registers _ruv with compdef
    // instead.
    Print(console.out, kZshScript);
    return 0;
  }
  Print(console.err, "ruv completion: unknown shell " + base::Quote(args.front()) + " (use bash or zsh)\n");
  return 2;
}

}  // namespace ruv::cli
