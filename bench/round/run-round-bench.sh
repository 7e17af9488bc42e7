#!/usr/bin/env bash
# The round benchmark: check rounds over local pages of about 50 KB: the first check, a round
# after a tenth of them changed, one with nothing changed and one after the same tenth changed
# again, by hw_round_bench and, for comparison, by urlwatch, each with 10 workers. Prints one
# table with the median of the repeats.
#
#   bench/round/run-round-bench.sh [BUILD_DIR]
#
# Settings from the environment: PAGES (1000), SERVERS (8 static servers, one process each),
# PORT (first port, 18700), REPEATS (3), WORKERS (10), CONDITIONAL (1: the servers answer
# If-Modified-Since with 304, as static servers do; 0: every request gets the whole page),
# KEEP_DIR (a folder to keep the pages and outputs in; a temporary one otherwise).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
bench=$build/bench/hw_round_bench
pages=${PAGES:-1000}
servers=${SERVERS:-8}
port=${PORT:-18700}
repeats=${REPEATS:-3}
workers=${WORKERS:-10}
conditional=${CONDITIONAL:-1}
py=/usr/bin/python3

[ -x "$bench" ] || { echo "no $bench: build with HW_BUILD_BENCH=ON" >&2; exit 2; }
command -v urlwatch >/dev/null || { echo "urlwatch is not installed" >&2; exit 2; }

# Everything talks to 127.0.0.1 directly.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

if [ -n "${KEEP_DIR:-}" ]; then
  work=$KEEP_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/round-bench.XXXXXX)
fi
server_pids=()
cleanup() {
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

echo "== pages in $work"
$py "$here/pages.py" make "$work/pages" "$pages" "$port" "$servers"

serve_args=()
[ "$conditional" = 1 ] || serve_args=(--no-conditional)
for ((i = 0; i < servers; i++)); do
  $py "$here/serve.py" "$work/pages/www" $((port + i)) "${serve_args[@]}" &
  server_pids+=($!)
done
for ((i = 0; i < servers; i++)); do
  for ((t = 0; t < 50; t++)); do
    curl -fs -o /dev/null "http://127.0.0.1:$((port + i))/page-0000.html" && break
    sleep 0.1
  done
done

uptime
for ((r = 1; r <= repeats; r++)); do
  echo "== repeat $r of $repeats ($(uptime | sed 's/.*load average/load average/'))"
  $py "$here/pages.py" reset "$work/pages"
  $py "$here/measure.py" "$work/ours-$r.txt" "$bench" --urls "$work/pages/urls.txt" --workers "$workers" \
    --rounds 4 --between $py "$here/pages.py" next "$work/pages" > "$work/ours-$r.measure"
  grep -h "^round" "$work/ours-$r.txt" || { cat "$work/ours-$r.txt"; exit 1; }

  $py "$here/pages.py" reset "$work/pages"
  uw=$work/urlwatch-$r
  rm -rf "$uw" && mkdir -p "$uw"
  cat > "$uw/urlwatch.yaml" <<'EOF'
display:
  new: true
  error: true
  unchanged: false
  empty-diff: true
report:
  stdout:
    enabled: true
    color: false
EOF
  # run_urlwatch N [URLS CACHE]: one run, its output and measure numbered N.
  run_urlwatch() {
    $py "$here/measure.py" "$uw/out-$1.txt" urlwatch --urls "${2:-$work/pages/urls.yaml}" --config "$uw/urlwatch.yaml" \
      --hooks "$uw/hooks.py" --cache "${3:-$uw/cache.db}" > "$uw/run-$1.measure"
  }
  # Its start-up (interpreter, modules, configuration) with no job at all, measured apart: the
  # harness's own figures start at the queue's first hand-out, after its start-up.
  : > "$uw/empty.yaml"
  run_urlwatch 0 "$uw/empty.yaml" "$uw/empty-cache.db"
  run_urlwatch 1
  sleep 1.1 # the changed pages get a later modification second than the first run's checks
  $py "$here/pages.py" change "$work/pages"
  run_urlwatch 2
  run_urlwatch 3
  sleep 1.1
  $py "$here/pages.py" change3 "$work/pages"
  run_urlwatch 4
  echo "urlwatch, start-up alone and runs 1-4:"
  cat "$uw"/run-{0..4}.measure
done
uptime

$py - "$work" "$repeats" "$pages" <<'EOF'
import collections, re, statistics, sys
work, repeats, pages = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def fields(text, prefix):
    out = []
    for line in text.splitlines():
        if line.startswith(prefix):
            out.append({k: float(v) for k, v in re.findall(r"(\w+)=([-\d.]+)", line)})
    return out

LABELS = ("round 1 (first check)", "round 2 (10% changed)", "round 3 (nothing changed)",
          "round 4 (10% changed again)")
rows = collections.defaultdict(list)
for r in range(1, repeats + 1):
    ours = open(f"{work}/ours-{r}.txt").read()
    rounds = fields(ours, "RESULT round=")
    # run 0 is urlwatch's start-up alone; runs 1-4 check the pages as rounds 1-4 do
    runs = [fields(open(f"{work}/urlwatch-{r}/run-{k}.measure").read(), "MEASURE")[0] for k in range(5)]
    for k in range(4):
        rows[f"ours{k}"].append(rounds[k]["pages_per_s"])
        rows[f"theirs{k}"].append(pages * 1000 / (runs[k + 1]["wall_ms"] - runs[0]["wall_ms"]))
        if k > 0:
            rows[f"ours_changes{k}"].append(rounds[k]["changes"])
            report = open(f"{work}/urlwatch-{r}/out-{k + 1}.txt", errors="replace").read()
            rows[f"theirs_changes{k}"].append(len(re.findall(r"^\d+\. CHANGED: ", report, re.M)))
    rows["p50"].append(rounds[1]["done_p50_ms"])
    rows["p95"].append(rounds[1]["done_p95_ms"])
    rows["c95"].append(rounds[1]["commit_p95_ms"])
    rows["hwm"].append(fields(ours, "RESULT vmhwm_kb")[0]["vmhwm_kb"] / 1024)
    rows["urss"].append(max(m["maxrss_kb"] for m in runs[1:]) / 1024)
med = {k: statistics.median(v) for k, v in rows.items()}
print()
changes = lambda who: " / ".join(f"{med[f'{who}_changes{k}']:.0f}" for k in (1, 2, 3))
print(f"Median of {repeats} repeats, {pages} pages; changes found in rounds 2 / 3 / 4: hw_round_bench "
      f"{changes('ours')}, urlwatch {changes('theirs')}")
print("Both without start-up: hw_round_bench from the queue's first hand-out, urlwatch's wall time less")
print("that of a run with no job.")
print(f"{'':34}{'hw_round_bench':>16}{'urlwatch':>12}{'ratio':>9}")
for k, label in enumerate(LABELS):
    print(f"{label + ', pages/s':34}{med[f'ours{k}']:16.0f}{med[f'theirs{k}']:12.0f}"
          f"{med[f'ours{k}'] / med[f'theirs{k}']:8.1f}x")
print(f"{'CHECK_DONE handling p50 / p95, ms':34}{med['p50']:8.2f} / {med['p95']:.2f}")
print(f"{'result commits p95, ms':34}{med['c95']:16.2f}")
print(f"{'peak memory, MB':34}{med['hwm']:16.1f}{med['urss']:12.1f}{med['hwm'] / med['urss']:8.2f}x")
EOF
