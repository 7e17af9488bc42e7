#!/usr/bin/env python3
"""Times the page differ against `git diff --no-index --histogram` and Python's difflib on the
same generated pages and prints the ratios.

hw_bench writes the pages of each differ case into a folder (HW_DIFFER_DUMP_DIR) and reports
its own times; this script then times git (with --word-diff for the one-line case) and difflib
on those files in the same run. Each tool's time is the best of --repeat runs (for hw_bench, of
whole runs over every case, each giving the mean of its iterations).

  compare_differ.py --bench build/bench/hw_bench [--short] [--filter REGEX] [--repeat N]

Exits with status 1 when a comparison failed or a case spent the differ's work budget (both
are counted, not timed, so they do not depend on the machine's load); with --goals it also
fails when a timed goal is missed.
"""

import argparse
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SHORT_FILTER = r"Differ/(identical/(100KB|20000lines)|scattered_edits/1MB|repeated_labels|long_line|" \
               r"reordered_blocks/1MB|replaced/1MB)"


def run_bench(bench, folder, bench_filter, min_time, repeat):
    """Harrowick's time per case: the best of `repeat` runs of hw_bench, each the mean of its
    iterations, so that it is taken like git's and difflib's (the best of their runs)."""
    env = dict(os.environ, HW_DIFFER_DUMP_DIR=folder)
    results = {}
    for run in range(repeat):
        out = subprocess.run(
            [bench, "--benchmark_filter=" + bench_filter, "--benchmark_format=json",
             "--benchmark_min_time=%g" % min_time],
            env=env, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        # The pages are written once.
        env.pop("HW_DIFFER_DUMP_DIR", None)
        for b in json.loads(out)["benchmarks"]:
            name = b["name"].replace("/real_time", "")
            r = {
                "ms": b["real_time"],
                "error": b.get("error_occurred", False),
                "budget": b.get("budget_spent", 0),
                "lines": b.get("lines", 0),
                "kb": b.get("KB", 0),
            }
            if name in results:
                r["ms"] = min(r["ms"], results[name]["ms"])
                r["error"] = r["error"] or results[name]["error"]
                r["budget"] = max(r["budget"], results[name]["budget"])
            results[name] = r
    return results


def best_of(repeat, action, give_up_after=5.0):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        if elapsed > give_up_after:
            break
    return best * 1000.0


def time_git(old, new, words, repeat):
    args = ["git", "diff", "--no-index", "--histogram"]
    if words:
        args.append("--word-diff")
    args += [old, new]
    # git diff exits with 1 when the files differ.
    return best_of(repeat, lambda: subprocess.run(args, stdout=subprocess.DEVNULL, check=False))


def read_lines(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return f.read().split("\n")


def time_difflib(old, new, words, repeat):
    a, b = read_lines(old), read_lines(new)
    if words:
        a = [w for line in a for w in re.split(r"(\s+)", line)]
        b = [w for line in b for w in re.split(r"(\s+)", line)]
    return best_of(repeat, lambda: difflib.SequenceMatcher(None, a, b).get_opcodes())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True, help="path of hw_bench")
    parser.add_argument("--filter", default=None, help="benchmark filter (default: every differ case)")
    parser.add_argument("--short", action="store_true", help="a few cases, short runs (for CI)")
    parser.add_argument("--repeat", type=int, default=None, help="runs of git and difflib per case")
    parser.add_argument("--goals", action="store_true", help="fail when a timed goal is missed")
    args = parser.parse_args()

    bench_filter = args.filter or (SHORT_FILTER if args.short else "Differ/")
    repeat = args.repeat or (2 if args.short else 5)
    min_time = 0.01 if args.short else 0.2
    have_git = shutil.which("git") is not None

    folder = tempfile.mkdtemp(prefix="hw-differ-")
    try:
        ours = run_bench(args.bench, folder, bench_filter, min_time, repeat)
        cases = []
        with open(os.path.join(folder, "cases.txt"), encoding="utf-8") as f:
            for row in f:
                name, stem, kind = row.rstrip("\n").split("\t")
                if name in ours and all(c[0] != name for c in cases):
                    cases.append((name, stem, kind == "words"))

        failures = []
        header = "%-40s %8s %10s %10s %8s %10s %8s" % ("case", "KB", "Harrowick", "git", "ratio", "difflib", "ratio")
        print(header)
        print("-" * len(header))
        for name, stem, words in cases:
            old = os.path.join(folder, stem + ".old")
            new = os.path.join(folder, stem + ".new")
            r = ours[name]
            git_ms = time_git(old, new, words, repeat) if have_git else float("nan")
            difflib_ms = time_difflib(old, new, words, repeat)
            print("%-40s %8.0f %8.2fms %8.2fms %7.2fx %8.1fms %7.3fx%s" % (
                name, r["kb"], r["ms"], git_ms, r["ms"] / git_ms, difflib_ms, r["ms"] / difflib_ms,
                "  (budget spent)" if r["budget"] else ""))
            if r["error"]:
                failures.append(name + ": the comparison failed")
            if r["budget"]:
                failures.append(name + ": the work budget was spent")
            if args.goals:
                if r["ms"] > 1000:
                    failures.append(name + ": over 1 s")
                if name.endswith("identical/20000lines") and r["ms"] > 20:
                    failures.append(name + ": identical 20,000 lines over 20 ms")
                if have_git and r["ms"] > git_ms:
                    failures.append(name + ": slower than git diff --histogram")
        for f in failures:
            print("FAILED: " + f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
