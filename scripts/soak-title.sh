#!/usr/bin/env bash
# The title show with music on a real terminal (a tmux pane), sampled for its
# resident memory and processor time; not part of make test.
#   scripts/soak-title.sh [BINARY] [SECONDS] [INTERVAL]
# Prints one line per sample (seconds, RSS in KiB, CPU % over the interval)
# and a summary: RSS first/last/max and the CPU average. SDL_AUDIODRIVER
# defaults to "dummy", which plays at real time without a sound card.
set -u
bin=$(realpath "${1:-build/oxlview}")
seconds=${2:-600}
interval=${3:-10}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/oxl-soak.XXXXXX")
socket="oxl-soak-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
cp -R "$source_dir/pack/." "$tmp/"
tmux -L "$socket" -f /dev/null new-session -d -s soak -x 80 -y 25 \
  "cd '$tmp' && SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} exec '$bin'"
sleep 1
pid=$(tmux -L "$socket" display -p -t soak '#{pane_pid}')
# Sound Blaster (fourth item), then the title runs until the end.
tmux -L "$socket" send-keys -t soak Down Down Down Enter
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
sleep 5  # past the reveal
first_rss=$(rss) max_rss=$first_rss start_ticks=$(ticks) last_ticks=$start_ticks
printf '%8s %10s %8s\n' seconds rss_kib cpu_%
for ((t = interval; t <= seconds; t += interval)); do
  sleep "$interval"
  kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; exit 1; }
  now_rss=$(rss) now_ticks=$(ticks)
  ((now_rss > max_rss)) && max_rss=$now_rss
  awk -v t="$t" -v r="$now_rss" -v d=$((now_ticks - last_ticks)) -v hz="$hz" -v i="$interval" \
    'BEGIN { printf "%8d %10d %8.1f\n", t, r, 100 * d / hz / i }'
  last_ticks=$now_ticks
done
awk -v f="$first_rss" -v l="$now_rss" -v m="$max_rss" -v d=$((now_ticks - start_ticks)) \
  -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "RSS KiB first %d last %d max %d (growth %d); CPU average %.1f%%\n", f, l, m, l - f, 100 * d / hz / s }'
