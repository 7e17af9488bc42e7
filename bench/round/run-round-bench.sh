#!/usr/bin/env bash
# The round benchmark: check rounds over local pages of about 50 KB by hw_round_bench --once and,
# for comparison, by urlwatch, each with 10 workers and each run as a whole process per round
# (start-up, data-file load and the queue's first hand-out included for Harrowick, interpreter
# start-up for urlwatch). The rounds: the first check, a round after a tenth of the pages
# changed, one with nothing changed and one after the same tenth changed again. Beside them the
# floor that curl sets over the same servers with 10 parallel transfers, once with a new
# connection for every page and once with connections kept. Prints one table (median and best
# of the repeats) with the date and the load average, ready for the README.
#
#   bench/round/run-round-bench.sh [BUILD_DIR]
#
# Settings from the environment: PAGES (1000), SERVERS (8 static servers, one process each),
# PORT (first port, 18700), REPEATS (3), WORKERS (10), CONDITIONAL (0: every request gets the
# whole page; 1: the servers answer If-Modified-Since with 304, as static servers do), KEEP_DIR
# (a folder to keep the pages and outputs in; a temporary one otherwise).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
bench=$build/bench/hw_round_bench
pages=${PAGES:-1000}
servers=${SERVERS:-8}
port=${PORT:-18700}
repeats=${REPEATS:-3}
workers=${WORKERS:-10}
conditional=${CONDITIONAL:-0}
py=/usr/bin/python3

[ -x "$bench" ] || { echo "no $bench: build with HW_BUILD_BENCH=ON" >&2; exit 2; }
command -v urlwatch >/dev/null || { echo "urlwatch is not installed" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }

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

load() { sed 's/ .*//' /proc/loadavg; }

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

# curl's lists: every page to /dev/null, in parallel.
curl_list=$work/curl.conf
: > "$curl_list"
while read -r url; do
  printf 'url = "%s"\noutput = "/dev/null"\n' "$url" >> "$curl_list"
done < "$work/pages/urls.txt"

load_start=$(load)
uptime
for ((r = 1; r <= repeats; r++)); do
  echo "== repeat $r of $repeats (load $(load))"
  $py "$here/pages.py" reset "$work/pages"

  # curl's floor over the same servers: a new connection for every page, then connections kept.
  $py "$here/measure.py" "$work/curl-new-$r.txt" curl -sS -Z --parallel-max "$workers" -H "Connection: close" \
    -K "$curl_list" > "$work/curl-new-$r.measure"
  $py "$here/measure.py" "$work/curl-kept-$r.txt" curl -sS -Z --parallel-max "$workers" \
    -K "$curl_list" > "$work/curl-kept-$r.measure"
  cat "$work/curl-new-$r.measure" "$work/curl-kept-$r.measure"

  # Harrowick: one process per round over the same data folder.
  hw=$work/harrowick-$r
  rm -rf "$hw"
  run_harrowick() {
    $py "$here/measure.py" "$hw-$1.txt" "$bench" --once --urls "$work/pages/urls.txt" --data "$hw" \
      --workers "$workers" > "$hw-$1.measure"
    tail -n 1 "$hw-$1.txt" | cut -c1-160
  }
  run_harrowick 1
  sleep 1.1 # the changed pages get a later modification second than the first round's checks
  $py "$here/pages.py" change "$work/pages"
  run_harrowick 2
  run_harrowick 3
  sleep 1.1
  $py "$here/pages.py" change3 "$work/pages"
  run_harrowick 4
  cat "$hw"-{1..4}.measure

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
  # Its start-up (interpreter, modules, configuration) with no job at all, for the column
  # without start-up.
  : > "$uw/empty.yaml"
  run_urlwatch 0 "$uw/empty.yaml" "$uw/empty-cache.db"
  run_urlwatch 1
  sleep 1.1
  $py "$here/pages.py" change "$work/pages"
  run_urlwatch 2
  run_urlwatch 3
  sleep 1.1
  $py "$here/pages.py" change3 "$work/pages"
  run_urlwatch 4
  echo "urlwatch, start-up alone and runs 1-4:"
  cat "$uw"/run-{0..4}.measure
done
load_end=$(load)
uptime

$py - "$work" "$repeats" "$pages" "$servers" "$workers" "$conditional" "$load_start" "$load_end" <<'EOF'
import datetime, json, re, statistics, sys
work, repeats, pages, servers, workers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
conditional, load_start, load_end = sys.argv[6] == "1", sys.argv[7], sys.argv[8]

def measure(path):
    line = next(l for l in open(path) if l.startswith("MEASURE"))
    return {k: float(v) for k, v in re.findall(r"(\w+)=([-\d.]+)", line)}

def last_json(path):
    return json.loads(open(path).read().strip().splitlines()[-1])

LABELS = ("first check", "10 % changed", "nothing changed", "10 % changed again")
rows = {key: [] for key in ("ours", "theirs", "ours_inner", "theirs_inner", "ours_changes", "theirs_changes",
                            "ours_errors", "ours_mem", "theirs_mem", "curl_new", "curl_kept")}
for key in list(rows):
    if key not in ("ours_mem", "theirs_mem", "curl_new", "curl_kept"):
        rows[key] = [[] for _ in LABELS]
for r in range(1, repeats + 1):
    rows["curl_new"].append(pages * 1000 / measure(f"{work}/curl-new-{r}.measure")["wall_ms"])
    rows["curl_kept"].append(pages * 1000 / measure(f"{work}/curl-kept-{r}.measure")["wall_ms"])
    empty = measure(f"{work}/urlwatch-{r}/run-0.measure")["wall_ms"]
    ours_mem, theirs_mem = 0, 0
    for k in range(4):
        m = measure(f"{work}/harrowick-{r}-{k + 1}.measure")
        result = last_json(f"{work}/harrowick-{r}-{k + 1}.txt")
        if m["status"] != 0 or result["pages"] != pages:
            sys.exit(f"Harrowick round {k + 1} of repeat {r} failed: {result}")
        rows["ours"][k].append(pages * 1000 / m["wall_ms"])
        rows["ours_inner"][k].append(pages / result["seconds"])
        rows["ours_changes"][k].append(result["changed"])
        rows["ours_errors"][k].append(result["errors"])
        ours_mem = max(ours_mem, m["maxrss_kb"])
        u = measure(f"{work}/urlwatch-{r}/run-{k + 1}.measure")
        rows["theirs"][k].append(pages * 1000 / u["wall_ms"])
        rows["theirs_inner"][k].append(pages * 1000 / (u["wall_ms"] - empty))
        report = open(f"{work}/urlwatch-{r}/out-{k + 1}.txt", errors="replace").read()
        rows["theirs_changes"][k].append(len(re.findall(r"^\d+\. CHANGED: ", report, re.M)))
        theirs_mem = max(theirs_mem, u["maxrss_kb"])
    rows["ours_mem"].append(ours_mem / 1024)
    rows["theirs_mem"].append(theirs_mem / 1024)

med, best = statistics.median, max
def cell(values):
    return f"{med(values):,.0f} ({best(values):,.0f})"

now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
answered = "If-Modified-Since answered with 304" if conditional else "every request answered with the whole page"
print()
print(f"Round benchmark, {now}: {pages} pages of about 50 KB on {servers} local servers, {workers} workers,")
print(f"{answered}; median (best) of {repeats} repeats; load average {load_start} at the start, {load_end} at the end.")
print("Whole process per round: start-up, data-file load and the first hand-out included for Harrowick,")
print("interpreter start-up for urlwatch. Without start-up: Harrowick by its own clock from queueing")
print("the sites to the last commit; urlwatch's wall time less that of a run with no job.")
print()
print("| round | Harrowick, pages/s | urlwatch, pages/s | ratio | without start-up: Harrowick | urlwatch | ratio |")
print("|---|---|---|---|---|---|---|")
for k, label in enumerate(LABELS):
    print(f"| {label} | {cell(rows['ours'][k])} | {cell(rows['theirs'][k])} | "
          f"{med(rows['ours'][k]) / med(rows['theirs'][k]):.1f}× | {cell(rows['ours_inner'][k])} | "
          f"{cell(rows['theirs_inner'][k])} | {med(rows['ours_inner'][k]) / med(rows['theirs_inner'][k]):.1f}× |")
print(f"| peak memory, MB | {med(rows['ours_mem']):.0f} | {med(rows['theirs_mem']):.0f} | "
      f"{med(rows['ours_mem']) / med(rows['theirs_mem']):.2f}× | | | |")
kept = med(rows["curl_kept"])
share = " / ".join(f"{med(rows['ours'][k]) / kept * 100:.0f} %" for k in range(4))
print(f"| curl, {workers} parallel transfers: new connection each / connections kept | "
      f"{cell(rows['curl_new'])} / {cell(rows['curl_kept'])} | | Harrowick at {share} of kept | | | |")
print()
print("Changes found in the rounds 2 / 3 / 4: Harrowick "
      + " / ".join(f"{med(rows['ours_changes'][k]):.0f}" for k in (1, 2, 3))
      + ", urlwatch " + " / ".join(f"{med(rows['theirs_changes'][k]):.0f}" for k in (1, 2, 3))
      + "; sites in error after each Harrowick round: "
      + " / ".join(f"{med(rows['ours_errors'][k]):.0f}" for k in range(4)) + ".")
EOF
