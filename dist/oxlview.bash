# bash completion for oxlview: its options, the recorder's codecs, the sound
# devices and mixing rates, and file and folder names where an option or the
# pack folder wants one. The options are those of the table in
# driver/options.cpp, the codecs those the recorder takes, the devices and
# rates those --help names: tests/e2e/install.sh holds this file to all three.
_oxlview() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits "--codec=h2" at the '=' (COMP_WORDBREAKS): take the option
  # before it as the one whose value this is.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  case $prev in
    --record | --keys)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --codec)
      mapfile -t COMPREPLY < <(compgen -W 'ffv1 vp9 h264 apng' -- "$cur")
      return
      ;;
    --colours)
      mapfile -t COMPREPLY < <(compgen -W 'direct 256 16 palette' -- "$cur")
      return
      ;;
    --device)
      mapfile -t COMPREPLY < <(compgen -W 'none pc-squeaker lpt-dac sound-blaster sb-pro
        sound-source' -- "$cur")
      return
      ;;
    --rate)
      mapfile -t COMPREPLY < <(compgen -W "$(seq 5000 1000 44000)" -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-h --help -V --version --window --fullscreen
      --record --keys --codec --device --rate --print-keys --colours --no-rep
      --terminal-info' -- "$cur")
    return
  fi
  # The one argument: the pack's folder, or its archive.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  local file
  while IFS= read -r file; do
    [[ -d $file ]] && continue
    case ${file,,} in
      *.zip | *.tar | *.tgz | *.tar.* | *.7z | *.rar | *.lha | *.lzh | *.cab | *.iso | *.cpio)
        COMPREPLY+=("$file")
        ;;
    esac
  done < <(compgen -f -- "$cur")
}
complete -F _oxlview oxlview
