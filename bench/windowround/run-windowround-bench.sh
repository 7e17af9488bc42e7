#!/usr/bin/env bash
# The window's round beside the engine's: the same local pages of about 50 KB checked by
# hw_round_bench --once (the download queue, its workers and the take-in, no window) and by
# hw_windowround_bench (the real main window, its check-all command and its handlers, the window
# shown or minimised), each as one process per round over its own data folder. Round 1 is the
# first check of every page, round 2 follows with nothing changed. The pages are served on
# 127.0.0.1 by SERVERS static servers (bench/round/serve.py), enough that they are not the limit.
# Prints one table (median and best of the repeats) with the window thread's busy share and
# redraws, ready for the README.
#
#   bench/windowround/run-windowround-bench.sh [BUILD_DIR]
#
# Settings from the environment: PAGES (2000), SERVERS (8), PORT (first port, 18800), REPEATS (3),
# WORKERS (10), WINDOW_BENCH (another hw_windowround_bench to time, an earlier build's, say; the
# data files are made by this build's), DISPLAY_MODE (offscreen: Qt's offscreen platform, which paints into memory;
# xvfb: an X server of its own through xvfb-run), KEEP_DIR (a folder to keep the pages and
# outputs in; a temporary one otherwise).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
round=$here/../round
build=${1:-$here/../../build}
engine=$build/bench/hw_round_bench
prepare=$build/bench/hw_windowround_bench
window=${WINDOW_BENCH:-$prepare}
pages=${PAGES:-2000}
servers=${SERVERS:-8}
port=${PORT:-18800}
repeats=${REPEATS:-3}
workers=${WORKERS:-10}
mode=${DISPLAY_MODE:-offscreen}
py=/usr/bin/python3

for program in "$engine" "$prepare" "$window"; do
  [ -x "$program" ] || { echo "no $program: build with HW_BUILD_BENCH=ON" >&2; exit 2; }
done

# Everything talks to 127.0.0.1 directly.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export QTWEBENGINE_DISABLE_SANDBOX=1

if [ -n "${KEEP_DIR:-}" ]; then
  work=$KEEP_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/windowround-bench.XXXXXX)
fi
server_pids=()
cleanup() {
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

load() { sed 's/ .*//' /proc/loadavg; }

echo "== pages in $work"
$py "$round/pages.py" make "$work/pages" "$pages" "$port" "$servers"
for ((i = 0; i < servers; i++)); do
  $py "$round/serve.py" "$work/pages/www" $((port + i)) --no-conditional &
  server_pids+=($!)
done
for ((i = 0; i < servers; i++)); do
  for ((t = 0; t < 50; t++)); do
    curl -fs -o /dev/null "http://127.0.0.1:$((port + i))/page-0000.html" && break
    sleep 0.1
  done
done

run_window() { # run_window OUT DATA [--minimized]
  if [ "$mode" = xvfb ]; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$window" --urls "$work/pages/urls.txt" \
      --data "$2" --workers "$workers" ${3:-} > "$1"
  else
    QT_QPA_PLATFORM=offscreen "$window" --urls "$work/pages/urls.txt" --data "$2" --workers "$workers" \
      ${3:-} > "$1"
  fi
}

load_start=$(load)
for ((r = 1; r <= repeats; r++)); do
  echo "== repeat $r of $repeats (load $(load))"
  for kind in engine shown minimised; do
    data=$work/$kind-$r
    rm -rf "$data"
    [ "$kind" = engine ] || "$prepare" --prepare --urls "$work/pages/urls.txt" --data "$data" --workers "$workers"
    for round_no in 1 2; do
      out=$work/$kind-$r-$round_no.txt
      case $kind in
        engine) "$engine" --once --urls "$work/pages/urls.txt" --data "$data" --workers "$workers" > "$out" ;;
        shown) run_window "$out" "$data" ;;
        minimised) run_window "$out" "$data" --minimized ;;
      esac
      echo "$kind round $round_no: $(tail -n 1 "$out" | cut -c1-150)"
    done
  done
done
load_end=$(load)

$py - "$work" "$repeats" "$pages" "$servers" "$workers" "$mode" "$load_start" "$load_end" <<'EOF'
import datetime, json, re, statistics, sys
work, repeats, pages, servers, workers, mode, load_start, load_end = sys.argv[1:9]
repeats, pages = int(repeats), int(pages)

def result(kind, r, n):
    text = open(f"{work}/{kind}-{r}-{n}.txt").read()
    run = json.loads(text.strip().splitlines()[-1])
    if kind == "engine":  # its first hand-out is in its summary line
        run["first_handout_seconds"] = float(re.search(r"first hand-out (\d+) ms", text).group(1)) / 1000
    return run

med = statistics.median
now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
print()
print(f"Window round benchmark, {now}: {pages} pages of about 50 KB on {servers} local servers, {workers} workers,")
print(f"display {mode}; median (best) of {repeats} repeats; load average {load_start} at the start, {load_end} at the end.")
print()
print("| round | program | pages/s | first hand-out, ms | pages/s from it | window thread busy | its CPU per page, ms | redraws/s | paints/s (grid, status) | row updates/s |")
print("|---|---|---|---|---|---|---|---|---|---|")
for n, label in ((1, "first check"), (2, "nothing changed")):
    for kind, name in (("engine", "hw_round_bench --once"), ("shown", "window shown"), ("minimised", "window minimised")):
        runs = [result(kind, r, n) for r in range(1, repeats + 1)]
        for run in runs:
            if run["pages"] != pages:
                sys.exit(f"{kind} round {n} did not check every page: {run}")
        rates = [run["pages"] / run["seconds"] for run in runs]
        cells = f"{med(rates):,.0f} ({max(rates):,.0f})"
        if all("first_handout_seconds" in run for run in runs):  # an earlier build does not say
            handout = med(run["first_handout_seconds"] * 1000 for run in runs)
            after = [run["pages"] / (run["seconds"] - run["first_handout_seconds"]) for run in runs]
            cells += f" | {handout:,.0f} | {med(after):,.0f} ({max(after):,.0f})"
        else:
            cells += " | | "
        if kind == "engine":
            print(f"| {label} | {name} | {cells} | | | | | |")
            continue
        busy = med(run["main_busy"] for run in runs) * 100
        per_page = med(run["main_cpu_seconds"] * 1000 / run["pages"] for run in runs)
        paints = (f"{med(run['paints_per_s'] for run in runs):.0f} ({med(run['grid_paints_per_s'] for run in runs):.0f}, "
                  f"{med(run['status_paints_per_s'] for run in runs):.0f})")
        print(f"| {label} | {name} | {cells} | {busy:.0f} % | {per_page:.2f} | "
              f"{med(run['redraws_per_s'] for run in runs):.0f} | {paints} | {med(run['row_updates_per_s'] for run in runs):.0f} |")
print()
keys = ("take_in", "stages", "queue_states", "other_messages", "gathered", "timers", "redraws", "queued_calls",
        "other_events", "between_events")
names = ("take-in", "check stages", "queue counts", "other messages", "gathered rows and counts", "other timers",
         "redraws", "queued calls", "other events", "between events")
for n, label in ((1, "first check"), (2, "nothing changed")):
    runs = [result("shown", r, n) for r in range(1, repeats + 1)]
    total = med(run["main_cpu_seconds"] for run in runs)
    parts = ", ".join(f"{name} {med(run.get(k + '_seconds', 0) for run in runs) / total * 100:.0f} %"
                      for k, name in zip(keys, names))
    print(f"Window thread's CPU, window shown, {label}: {parts}.")
EOF
