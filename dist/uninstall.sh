#!/usr/bin/env bash
# Takes away what dist/install.sh put in place, as its MANIFEST folder lists
# it (`make uninstall` passes the one of its PREFIX): every listed file, then
# every folder that install made, deepest first, once nothing is left in it.
# A file the user put in one of them stays, and so does its folder; a folder
# that was there before the install (bin, man1) is never removed. DESTDIR, as
# given to that install, goes before every path (the lists hold them without
# it). The MANIFEST folder goes too when everything in it went.
#   dist/uninstall.sh MANIFEST
set -euo pipefail
manifest=${1:?usage: uninstall.sh MANIFEST}
[[ -f $manifest/files ]] || {
  echo "uninstall: no $manifest/files: nothing was installed there from this build (make install)" >&2
  exit 1
}
while IFS= read -r path || [[ -n $path ]]; do
  [[ -n $path ]] || continue
  path=${DESTDIR:-}$path
  if [[ -f $path || -L $path ]]; then
    rm -f -- "$path"
    echo "removed $path"
  fi
done <"$manifest/files"
kept=0
# Longest path first, so a folder is tried after everything inside it.
while IFS= read -r folder; do
  [[ -n $folder ]] || continue
  folder=${DESTDIR:-}$folder
  [[ -d $folder ]] || continue
  if rmdir -- "$folder" 2>/dev/null; then
    echo "removed $folder/"
  else
    kept=1
    # Said where the user's own files are, not for every folder above them.
    [[ -n $(find "$folder" -mindepth 1 -maxdepth 1 ! -type d -print -quit) ]] &&
      echo "kept $folder/: something of yours is in it"
  fi
done < <(awk '{ print length, $0 }' "${manifest}/folders" 2>/dev/null | sort -rn | cut -d' ' -f2-)
if [[ $kept == 0 ]]; then
  rm -f -- "$manifest/files" "$manifest/folders"
  rmdir -- "$manifest" 2>/dev/null || true
fi
exit 0
