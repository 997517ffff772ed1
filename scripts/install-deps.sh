#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it uses apt-get directly, otherwise sudo.
set -euo pipefail
if ! command -v dpkg-query >/dev/null 2>&1; then
  # Not a Debian system (macOS with Homebrew, say): the packages are the user's to install.
  exit 0
fi
packages=(python3 cmake ninja-build g++ make pkg-config libopenmpt-dev libsdl2-dev libgtest-dev libgmock-dev
  libbenchmark-dev libpng-dev zlib1g-dev tmux console-data clang-format)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
