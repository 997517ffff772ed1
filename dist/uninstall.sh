#!/usr/bin/env bash
# Removes what `cmake --install` put in place, as its install manifest lists
# it (`make uninstall` passes the release build's). Only the listed files go,
# then the folders of our own (share/oxlview with the sample pack,
# share/doc/oxlview) once nothing is left in them: a file the user put there
# stays, and so does its folder. Shared folders (bin, man1, the icon theme's)
# are never removed. DESTDIR, as given to that install, goes before every
# path (the manifest lists them without it).
set -euo pipefail
manifest=${1:?usage: uninstall.sh install_manifest.txt}
[[ -f $manifest ]] || {
  echo "uninstall: no $manifest: nothing was installed from this build (make install)" >&2
  exit 1
}
folders=()
while IFS= read -r path || [[ -n $path ]]; do
  [[ -n $path ]] || continue
  path=${DESTDIR:-}$path
  if [[ -f $path || -L $path ]]; then
    rm -f -- "$path"
    echo "removed $path"
  fi
  # Every folder of ours above it, deepest first.
  folder=$(dirname -- "$path")
  while [[ $folder =~ /share(/doc)?/oxlview(/.*)?$ ]]; do
    folders+=("$folder")
    folder=$(dirname -- "$folder")
  done
done <"$manifest"
if ((${#folders[@]})); then
  # Longest path first, so a folder is tried after everything inside it.
  while IFS= read -r folder; do
    rmdir -- "$folder" 2>/dev/null && echo "removed $folder/"
  done < <(printf '%s\n' "${folders[@]}" | sort -u | awk '{ print length, $0 }' | sort -rn | cut -d' ' -f2-)
fi
exit 0
