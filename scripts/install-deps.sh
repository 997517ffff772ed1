#!/usr/bin/env bash
# Installs the Debian packages of the named lists (scripts/packages/<name>.txt),
# when any is missing; with no names, every list. As root it uses apt-get
# directly, otherwise sudo. A name in brackets, [npm], is a command: its
# package of the same name is installed only when no such command is on PATH.
set -euo pipefail
if ! command -v dpkg-query >/dev/null 2>&1; then
  # Not a Debian system (macOS with Homebrew, say): the packages are the user's to install.
  exit 0
fi
here=$(dirname "$0")
lists=()
if [ $# -eq 0 ]; then
  lists=("$here"/packages/*.txt)
else
  for name in "$@"; do lists+=("$here/packages/$name.txt"); done
fi
packages=()
for list in "${lists[@]}"; do
  # One or more names a line; '#' starts a comment.
  read -r -a words <<<"$(sed 's/#.*//' "$list" | tr '\n' ' ')"
  packages+=("${words[@]}")
done
# The packages installed of those named, in one query (every make target asks).
names=()
for p in "${packages[@]}"; do
  [[ $p == \[*\] ]] && p=${p:1:${#p}-2}
  names+=("$p")
done
installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' "${names[@]}" 2>/dev/null || true; } |
  awk '$NF == "installed" { printf "%s ", $1 }') "
missing=()
for p in "${packages[@]}"; do
  if [[ $p == \[*\] ]]; then
    p=${p:1:${#p}-2}
    command -v "$p" >/dev/null 2>&1 && continue
  fi
  [[ $installed == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another install may hold dpkg's lock (a second make target, a package
# manager of the desktop): wait for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=600)
$sudo "${apt[@]}" update
$sudo "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
