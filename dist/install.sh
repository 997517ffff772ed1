#!/usr/bin/env bash
# Installs a build (`cmake --install BUILD`, to its CMAKE_INSTALL_PREFIX under
# DESTDIR as given) and keeps what it put in place in the folder MANIFEST, for
# dist/uninstall.sh: `files`, every file installed, and `folders`, every
# folder the install made (those that were not there before it). `make
# install` keeps one MANIFEST for each place it installs to, so installs into
# two prefixes are taken away one by one. Installing again into the same place
# adds to what MANIFEST holds: a folder an earlier install made stays its own.
#   dist/install.sh BUILD MANIFEST
set -euo pipefail
build=${1:?usage: install.sh BUILD MANIFEST}
manifest=${2:?usage: install.sh BUILD MANIFEST}
destdir=${DESTDIR:-}

# The folders the install will make: those it stages that are not there yet.
stage=$(mktemp -d "${TMPDIR:-/tmp}/oxl-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null
made=()
while IFS= read -r -d '' folder; do
  folder=${folder#"$stage"}
  [[ -d $destdir$folder ]] || made+=("$folder")
done < <(find "$stage" -mindepth 1 -type d -print0)

cmake --install "$build"

mkdir -p "$manifest"
touch "$manifest/files" "$manifest/folders"
sort -u -o "$manifest/files" "$manifest/files" "$build/install_manifest.txt"
if ((${#made[@]})); then
  printf '%s\n' "${made[@]}" | sort -u -o "$manifest/folders" "$manifest/folders" -
fi
echo "make uninstall with the same PREFIX takes it away again (the list: $manifest)"
