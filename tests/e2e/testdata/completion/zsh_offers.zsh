# usage: zsh -f zsh_offers.zsh FUNCTIONS_DIR LINE...
# Types each LINE and a tab into an interactive zsh under a pseudo-terminal
# whose fpath holds FUNCTIONS_DIR, and prints "LINE: WORDS", the words the
# completion system offered for it, each once, in the order offered.
zmodload zsh/zpty
functions_dir=$1
shift
zpty z zsh -f -i
zpty -w z 'PROMPT=; RPROMPT=; fpath=('"${(q)functions_dir}"' $fpath); autoload -Uz compinit; compinit -u -D'
# Every word offered passes through compadd; the calls that only filter or
# collect words (-O, -A, -D) are left alone.
zpty -w z 'compadd() { if (( ${@[(I)-[OAD]*]} )); then builtin compadd "$@"; return; fi; local -a h; builtin compadd -O h "$@"; (( $#h )) && print -rn -- "<<${(j:,:)h}>>"; builtin compadd "$@"; }'
zpty -w z 'zstyle ":completion:*" menu no; LISTMAX=0'
# The tab marks the end of its completion, so that the next keys are typed
# only then: zsh cuts a completion short when keys wait to be read.
zpty -w z '_marked_complete() { _main_complete; print -rn -- "@@com""pleted"; }; zle -C marked-complete complete-word _marked_complete; bindkey "^I" marked-complete'
for line in "$@"; do
  # The marks are typed in two parts, so that only their output matches.
  zpty -w z "print -r -- '@@st''art'"
  zpty -r z out '*@@start*' >/dev/null
  zpty -n -w z "$line"$'\t'
  zpty -r z out '*@@completed*'
  zpty -w z $'\C-u'
  offered=()
  while [[ $out =~ '<<([^>]*)>>' ]]; do
    offered+=(${(s:,:)match[1]})
    out=${out[MEND+1,-1]}
  done
  print -r -- "$line: ${(j: :)${(@u)offered}}"
done
zpty -d z
