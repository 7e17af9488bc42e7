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
  run_urlwatch() {
    $py "$here/measure.py" "$uw/out-$1.txt" urlwatch --urls "$work/pages/urls.yaml" --config "$uw/urlwatch.yaml" \
      --hooks "$uw/hooks.py" --cache "$uw/cache.db" > "$uw/run-$1.measure"
  }
  # Its start-up (interpreter, modules, configuration) with no job at all, measured apart: the
  # harness's own figures start at the queue's first hand-out, after its start-up.
  : > "$uw/empty.yaml"
  $py "$here/measure.py" "$uw/out-0.txt" urlwatch --urls "$uw/empty.yaml" --config "$uw/urlwatch.yaml" \
    --hooks "$uw/hooks.py" --cache "$uw/empty-cache.db" > "$uw/run-0.measure"
  run_urlwatch 1
  sleep 1.1 # the changed pages get a later modification second than the first run's checks
  $py "$here/pages.py" change "$work/pages"
  run_urlwatch 2
  run_urlwatch 3
  sleep 1.1
  $py "$here/pages.py" change3 "$work/pages"
  run_urlwatch 4
  echo "urlwatch: start-up alone $(cat "$uw/run-0.measure"), runs $(cat "$uw/run-1.measure"); $(cat "$uw/run-2.measure"); $(cat "$uw/run-3.measure"); $(cat "$uw/run-4.measure")"
done
uptime

$py - "$work" "$repeats" "$pages" <<'EOF'
import re, statistics, sys
work, repeats, pages = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def fields(text, prefix):
    out = []
    for line in text.splitlines():
        if line.startswith(prefix):
            out.append({k: float(v) for k, v in re.findall(r"(\w+)=([-\d.]+)", line)})
    return out

rows = {k: [] for k in ("r1", "r2", "r3", "r4", "p50", "p95", "c95", "hwm", "u1", "u2", "u3", "u4", "urss", "uch",
                        "uch3", "uch4", "uwch", "uwch3", "uwch4")}
for r in range(1, repeats + 1):
    ours = open(f"{work}/ours-{r}.txt").read()
    rounds = fields(ours, "RESULT round=")
    rows["r1"].append(rounds[0]["pages_per_s"])
    rows["r2"].append(rounds[1]["pages_per_s"])
    rows["r3"].append(rounds[2]["pages_per_s"])
    rows["r4"].append(rounds[3]["pages_per_s"])
    rows["uch3"].append(rounds[2]["changes"])
    rows["uch4"].append(rounds[3]["changes"])
    rows["p50"].append(rounds[1]["done_p50_ms"])
    rows["p95"].append(rounds[1]["done_p95_ms"])
    rows["c95"].append(rounds[1]["commit_p95_ms"])
    rows["hwm"].append(fields(ours, "RESULT vmhwm_kb")[0]["vmhwm_kb"] / 1024)
    rows["uch"].append(rounds[1]["changes"])
    m1 = fields(open(f"{work}/urlwatch-{r}/run-1.measure").read(), "MEASURE")[0]
    m2 = fields(open(f"{work}/urlwatch-{r}/run-2.measure").read(), "MEASURE")[0]
    m3 = fields(open(f"{work}/urlwatch-{r}/run-3.measure").read(), "MEASURE")[0]
    m4 = fields(open(f"{work}/urlwatch-{r}/run-4.measure").read(), "MEASURE")[0]
    m0 = fields(open(f"{work}/urlwatch-{r}/run-0.measure").read(), "MEASURE")[0]
    rows["u1"].append(pages * 1000 / (m1["wall_ms"] - m0["wall_ms"]))
    rows["u2"].append(pages * 1000 / (m2["wall_ms"] - m0["wall_ms"]))
    rows["u3"].append(pages * 1000 / (m3["wall_ms"] - m0["wall_ms"]))
    rows["u4"].append(pages * 1000 / (m4["wall_ms"] - m0["wall_ms"]))
    rows["urss"].append(max(m["maxrss_kb"] for m in (m1, m2, m3, m4)) / 1024)
    report = open(f"{work}/urlwatch-{r}/out-2.txt", errors="replace").read()
    rows["uwch"].append(len(re.findall(r"^\d+\. CHANGED: ", report, re.M)))
    report = open(f"{work}/urlwatch-{r}/out-3.txt", errors="replace").read()
    rows["uwch3"].append(len(re.findall(r"^\d+\. CHANGED: ", report, re.M)))
    report = open(f"{work}/urlwatch-{r}/out-4.txt", errors="replace").read()
    rows["uwch4"].append(len(re.findall(r"^\d+\. CHANGED: ", report, re.M)))
med = {k: statistics.median(v) for k, v in rows.items()}
print()
print(f"Median of {repeats} repeats, {pages} pages; changes found in rounds 2 / 3 / 4: hw_round_bench "
      f"{med['uch']:.0f} / {med['uch3']:.0f} / {med['uch4']:.0f}, "
      f"urlwatch {med['uwch']:.0f} / {med['uwch3']:.0f} / {med['uwch4']:.0f}")
print("Both without start-up: hw_round_bench from the queue's first hand-out, urlwatch's wall time less")
print("that of a run with no job.")
print(f"{'':34}{'hw_round_bench':>16}{'urlwatch':>12}{'ratio':>9}")
print(f"{'round 1 (first check), pages/s':34}{med['r1']:16.0f}{med['u1']:12.0f}{med['r1'] / med['u1']:8.1f}x")
print(f"{'round 2 (10% changed), pages/s':34}{med['r2']:16.0f}{med['u2']:12.0f}{med['r2'] / med['u2']:8.1f}x")
print(f"{'round 3 (nothing changed), pages/s':34}{med['r3']:16.0f}{med['u3']:12.0f}{med['r3'] / med['u3']:8.1f}x")
print(f"{'round 4 (10% changed again), pages/s':34}{med['r4']:16.0f}{med['u4']:12.0f}{med['r4'] / med['u4']:8.1f}x")
print(f"{'CHECK_DONE handling p50 / p95, ms':34}{med['p50']:8.2f} / {med['p95']:.2f}")
print(f"{'result commits p95, ms':34}{med['c95']:16.2f}")
print(f"{'peak memory, MB':34}{med['hwm']:16.1f}{med['urss']:12.1f}{med['hwm'] / med['urss']:8.2f}x")
EOF
