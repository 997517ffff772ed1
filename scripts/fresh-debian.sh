#!/usr/bin/env bash
# The README's two commands, `make run` and `make test`, on a freshly made
# minimal Debian 12 machine: a chroot that has nothing of this one's packages.
#
# usage: scripts/fresh-debian.sh [--ref REF] [--repo REPO] [--jobs N] [--keep] [DIR]
#
# Makes a Debian 12 root in DIR/root (debootstrap --variant=minbase bookworm,
# plus make, git and sudo) from the Debian mirror, the apt settings and the
# certificate trust of this machine; mounts /proc, /sys, /dev, /dev/pts and
# /dev/shm in it; clones the repository into /root/oxlview there; and runs in
# it, as root, as the README gives them:
#   make run     in an 80x25 tmux pane, with none of the test packages and then
#                with libgtest-dev alone: the device menu must come up, and
#                Ctrl+C must end make quietly (status 0)
#   build/oxlview --record   a short video, by the recorder make run built
#   make test    every stage of it
# It prints each stage's time and result and exits 0 only when all passed. The
# logs stay in DIR: debootstrap.log, make-run-bare.log and make-run-gtest.log
# (the panes), make-run-*-menu.txt (the menus as they came up), record.log
# and make-test.log (each line led by its second).
#
#   DIR          a new or empty folder; default a new /var/tmp/oxlview-fresh.XXXXXX
#   --ref REF    the commit to clone (default HEAD; what is not committed is not in it)
#   --repo REPO  the repository to clone (default the one this script is in)
#   --jobs N     JOBS for make in the root (default the Makefile's: every core)
#   --keep       keep DIR/root after a passing run (a failing one keeps it anyway)
#   --help       this text
#
# Needs root for debootstrap, chroot and mount (it asks sudo otherwise) and
# installs debootstrap and tmux here when either is missing. It takes a quarter
# of an hour or more and some 5 GB of disk under DIR. It is not part of `make test`.
set -euo pipefail

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; }
die() {
  echo "fresh-debian: $*" >&2
  exit 1
}

args=("$@")
ref=HEAD repo="" jobs="" keep=0 dir=""
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --ref | --repo | --jobs)
      [ $# -ge 2 ] || { echo "fresh-debian: $1 needs a value (see --help)" >&2; exit 2; }
      case $1 in --ref) ref=$2 ;; --repo) repo=$2 ;; --jobs) jobs=$2 ;; esac
      shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -*) echo "fresh-debian: unknown option $1 (see --help)" >&2; exit 2 ;;
    *)
      [ -z "$dir" ] || { echo "fresh-debian: one DIR only (see --help)" >&2; exit 2; }
      dir=$1; shift ;;
  esac
done
if [ $# -gt 0 ]; then
  if [ -n "$dir" ] || [ $# -gt 1 ]; then
    echo "fresh-debian: one DIR only (see --help)" >&2
    exit 2
  fi
  dir=$1
fi
if [ -n "$jobs" ] && ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "fresh-debian: --jobs takes a positive number" >&2
  exit 2
fi

# What this machine sets for reaching the registries goes along through sudo.
passed_vars=(NODE_EXTRA_CA_CERTS http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY)
if [ "$(id -u)" -ne 0 ]; then
  keep_env=()
  for v in "${passed_vars[@]}"; do [ -n "${!v:-}" ] && keep_env+=("$v=${!v}"); done
  exec sudo env "${keep_env[@]}" bash "$(realpath "$0")" "${args[@]}"
fi

# The repository and the commit, read as root from a tree that may be a user's.
git_src() { git -c safe.directory='*' "$@"; }
[ -n "$repo" ] || repo=$(dirname "$(realpath "$0")")/..
repo=$(git_src -C "$repo" rev-parse --show-toplevel) || die "$repo is not a git repository"
commit=$(git_src -C "$repo" rev-parse --verify --quiet "$ref^{commit}") || die "no commit $ref in $repo"

if [ -z "$dir" ]; then
  dir=$(mktemp -d /var/tmp/oxlview-fresh.XXXXXX)
elif [ -e "$dir" ]; then
  if [ ! -d "$dir" ] || [ -n "$(ls -A "$dir")" ]; then die "$dir is not a new or empty folder"; fi
else
  mkdir -p "$dir"
fi
dir=$(realpath "$dir")
root=$dir/root
case $(findmnt -n -o OPTIONS -T "$dir" 2>/dev/null) in
  *noexec* | *nodev*) die "$dir is on a file system mounted noexec or nodev: no root can live there" ;;
esac

# ---- stages, their times, and the clean-up every exit goes through ----
stage_names=() stage_times=() stage_results=()
stage="" stage_start=0 all_passed=0 mounts=() tmux_socket="" waiting_for=""

begin() {
  finish passed
  stage=$1 stage_start=$SECONDS
  echo "== $stage"
}
finish() {
  [ -n "$stage" ] || return 0
  stage_names+=("$stage") stage_times+=($((SECONDS - stage_start))) stage_results+=("$1")
  stage=""
}

# Processes still running inside the root (a daemon a package started, a test's
# leftover): ours, since the root is; ended by id before the unmounting.
end_root_processes() {
  local signal=$1 p comm pids=()
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
  done
  [ ${#pids[@]} -eq 0 ] && return 1
  for p in "${pids[@]}"; do
    comm=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    echo "fresh-debian: ending $p ($comm), left running in the root"
    kill "-$signal" "$p" 2>/dev/null
  done
  return 0
}

# run_waiting COMMAND...: in the background, so that a signal to this script
# is acted on at once and not after the command has ended.
run_waiting() {
  local status=0
  "$@" &
  waiting_for=$!
  wait "$waiting_for" || status=$?
  waiting_for=""
  return "$status"
}

mounted_under_root() {
  awk -v r="$root" '$5 == r || index($5, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo
}

cleanup() {
  local status=$? i
  set +e
  trap - INT TERM HUP
  [ -n "$stage" ] && finish "FAILED"
  if [ -n "$waiting_for" ]; then
    kill "$waiting_for" 2>/dev/null
    wait "$waiting_for" 2>/dev/null
  fi
  [ -n "$tmux_socket" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null
  if [ -d "$root" ]; then
    end_root_processes TERM && sleep 2 && end_root_processes KILL && sleep 1
  fi
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" ||
      echo "fresh-debian: could not unmount ${mounts[i]}" >&2
  done
  if [ ${#stage_names[@]} -gt 0 ]; then
    echo
    echo "stage                 time      result"
    for i in "${!stage_names[@]}"; do
      printf '%-20s %6ds    %s\n' "${stage_names[i]}" "${stage_times[i]}" "${stage_results[i]}"
    done
    printf '%-20s %6ds\n' "all" "$SECONDS"
    echo "commit $commit, logs in $dir"
  fi
  if [ -d "$root" ]; then
    if mounted_under_root; then
      echo "fresh-debian: something is still mounted under $root: it stays" >&2
    elif [ "$all_passed" = 1 ] && [ "$keep" = 0 ]; then
      echo "the root took $(du -sxh "$root" | cut -f1); removing it"
      rm -rf --one-file-system "$root"
    else
      echo "the root stays in $root"
    fi
  fi
  [ "$status" -eq 0 ] && [ "$all_passed" != 1 ] && status=1
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "fresh-debian: commit $commit of $repo, in $dir"

# ---- this machine's Debian mirror, apt settings and certificates ----
# The URI of the first enabled "deb" source of SUITE in this machine's sources,
# in the one-line form or deb822.
source_uri() {
  local suite=$1 f
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v s="$suite" '$1 == "deb" {
          i = 2
          if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
          if ($(i + 1) == s) print $i
        }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v s="$suite" 'BEGIN { RS = "" }
        {
          types = ""; uris = ""; suites = ""; enabled = "yes"
          n = split($0, lines, "\n")
          for (k = 1; k <= n; k++) {
            line = lines[k]
            if (line ~ /^#/ || !match(line, /^[A-Za-z-]+:/)) continue
            key = tolower(substr(line, 1, RLENGTH - 1)); value = substr(line, RLENGTH + 1)
            gsub(/[ \t]+/, " ", value)
            if (key == "types") types = value
            else if (key == "uris") uris = value
            else if (key == "suites") suites = value
            else if (key == "enabled") enabled = tolower(value)
          }
          if (enabled ~ /no/ || (" " types " ") !~ / deb /) next
          if (index(" " suites " ", " " s " ")) { split(uris, u, " "); print u[1] }
        }' "$f"
    done
  } | head -n 1
}
mirror=$(source_uri bookworm)
security=$(source_uri bookworm-security)
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

# An apt proxy of this machine's reaches debootstrap's downloads too.
if [ -z "${http_proxy:-}" ]; then
  apt_proxy=""
  eval "$(apt-config shell apt_proxy Acquire::http::Proxy)"
  [ -n "$apt_proxy" ] && [ "$apt_proxy" != DIRECT ] && export http_proxy=$apt_proxy
fi
if [ -z "${https_proxy:-}" ]; then
  apt_proxy=""
  eval "$(apt-config shell apt_proxy Acquire::https::Proxy)"
  [ -n "$apt_proxy" ] && [ "$apt_proxy" != DIRECT ] && export https_proxy=$apt_proxy
fi

# node's own trust: what this machine gives it, else npm's cafile, else the
# bundle when this machine trusts certificates of its own.
node_ca=${NODE_EXTRA_CA_CERTS:-}
if [ -z "$node_ca" ] && command -v npm >/dev/null 2>&1; then
  node_ca=$(npm config get cafile 2>/dev/null) || node_ca=""
  [ -f "$node_ca" ] || node_ca=""
fi
if [ -z "$node_ca" ] && compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  node_ca=/etc/ssl/certs/ca-certificates.crt
fi

# What the root gets from the environment: a clean login's, and the above.
root_env=(env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
[ -n "$jobs" ] && root_env+=("JOBS=$jobs")
[ -n "$node_ca" ] && root_env+=("NODE_EXTRA_CA_CERTS=$node_ca")
for v in "${passed_vars[@]:1}"; do [ -n "${!v:-}" ] && root_env+=("$v=${!v}"); done

# ---- the root ----
begin debootstrap
missing=()
command -v debootstrap >/dev/null 2>&1 || missing+=(debootstrap)
command -v tmux >/dev/null 2>&1 || missing+=(tmux)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing here: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
echo "debootstrap of bookworm from $mirror into $root"
if ! run_waiting debootstrap --variant=minbase --include=make,git,sudo bookworm "$root" "$mirror" \
  >"$dir/debootstrap.log" 2>&1; then
  tail -n 30 "$dir/debootstrap.log"
  die "debootstrap failed (all of it in $dir/debootstrap.log)"
fi

begin set-up
# The sources a Debian 12 install has: the release, its updates and security.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
# This machine's settings of how apt reaches the archive (proxies, validity).
for f in /etc/apt/apt.conf.d/*; do
  [ -f "$f" ] && grep -qi 'acquire' "$f" && cp "$f" "$root/etc/apt/apt.conf.d/"
done
# The certificates this machine trusts. The bundle stands until a package brings
# ca-certificates, whose update-ca-certificates then adds the local ones again.
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  install -D -m 644 /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
fi
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -R /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
if [ -n "$node_ca" ] && [ ! -e "$root$node_ca" ]; then
  install -D -m 644 "$node_ca" "$root$node_ca"
fi
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/hosts "$root/etc/hosts"
# No init owns daemons in a chroot: packages install without starting any.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

mount_in() { # mount_in WHERE MOUNT-ARGUMENTS...
  local where=$root$1
  shift
  mount "$@" "$where"
  mounts+=("$where")
}
mount_in /proc -t proc proc
mount_in /sys --bind /sys
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm --bind /dev/shm

# A local clone copies every object, so any commit of the repository is there;
# its upload-pack is told the tree may be a user's too.
git_src clone -q --no-hardlinks --no-checkout -u "git -c safe.directory='*' upload-pack" \
  "$repo" "$root/root/oxlview"
git -C "$root/root/oxlview" checkout -q --detach "$commit"

in_root() { chroot "$root" "${root_env[@]}" "$@"; }

# ---- make run: in a pseudo-terminal, up to the device menu, then Ctrl+C ----
# make_run NAME: make run in an 80x25 tmux pane, its pane kept in
# DIR/make-run-NAME.log and the menu in DIR/make-run-NAME-menu.txt.
make_run() {
  local name=$1 log=$dir/make-run-$1.log menu=0 deadline tmux_dir
  tmux_dir=$(mktemp -d)
  tmux_socket=$tmux_dir/socket
  printf '%s\n' 'set -g status off' 'set -g default-terminal tmux-256color' \
    'set -g history-limit 100000' 'set -g remain-on-exit on' >"$tmux_dir/tmux.conf"
  pane_command=$(printf '%q ' chroot "$root" "${root_env[@]}" TERM=tmux-256color /bin/bash -c \
    'cd /root/oxlview && make run; echo "make run: exit status $?"')
  tm() { tmux -S "$tmux_socket" "$@"; }
  tm -f "$tmux_dir/tmux.conf" new-session -d -s run -x 80 -y 25 "$pane_command"
  pane_dead() { [ "$(tm display-message -p -t run '#{pane_dead}')" = 1 ]; }
  save_pane() { tm capture-pane -p -J -S - -E - -t run >"$log"; }
  deadline=$((SECONDS + 3600))
  while [ $SECONDS -lt $deadline ]; do
    if tm capture-pane -p -t run | grep -qF 'Select your device/speed:'; then
      menu=1
      break
    fi
    pane_dead && break
    sleep 2
  done
  if [ $menu = 0 ]; then
    save_pane
    tail -n 40 "$log"
    die "make run did not bring up the device menu (the pane is in $log)"
  fi
  tm capture-pane -p -t run >"$dir/make-run-$name-menu.txt"
  echo "the device menu came up after $((SECONDS - stage_start)) s"
  sleep 1
  tm send-keys -t run C-c
  deadline=$((SECONDS + 60))
  until pane_dead; do
    [ $SECONDS -lt $deadline ] || { save_pane; die "make run did not end after Ctrl+C"; }
    sleep 1
  done
  save_pane
  # Ctrl+C is the user's way out: make ends quietly, with status 0.
  ! grep -qF 'make: ***' "$log" || { tail -n 20 "$log"; die "make run ended with an error line after Ctrl+C"; }
  grep -qxF 'make run: exit status 0' "$log" ||
    { tail -n 20 "$log"; die "make run did not end with status 0 after Ctrl+C"; }
  echo "Ctrl+C ended make run quietly"
  tm kill-server
  rm -rf "$tmux_dir"
  tmux_socket=""
}

# With none of the test packages, then with GoogleTest alone (as many a
# developer's machine has it): the program builds and runs all the same.
begin "make run"
make_run bare
begin "make run, gtest"
in_root apt-get install -y -q --no-install-recommends libgtest-dev >"$dir/libgtest-dev.log" 2>&1 ||
  { tail -n 20 "$dir/libgtest-dev.log"; die "libgtest-dev did not install"; }
make_run gtest

# The recorder that make run built beside the program records at once.
begin "--record"
in_root /bin/bash -c 'cd /root/oxlview && printf "key Enter\nwait 2s\n" |
  build/oxlview --record /tmp/fresh.mkv --keys - pack' >"$dir/record.log" 2>&1 ||
  { cat "$dir/record.log"; die "build/oxlview --record failed after make run"; }
[ -s "$root/tmp/fresh.mkv" ] || die "build/oxlview --record wrote no video"
echo "build/oxlview --record wrote $(stat -c %s "$root/tmp/fresh.mkv") bytes"

# ---- make test ----
begin "make test"
echo "the log: $dir/make-test.log"
stamp() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%5d %s\n' $((SECONDS - stage_start)) "$line"
  done
}
make_test() {
  in_root /bin/bash -c 'cd /root/oxlview && make test' </dev/null 2>&1 | stamp >"$dir/make-test.log"
}
status=0
run_waiting make_test || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$dir/make-test.log"
  die "make test failed with exit status $status (all of it in $dir/make-test.log)"
fi
finish passed
all_passed=1
