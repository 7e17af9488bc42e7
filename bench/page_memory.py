#!/usr/bin/env python3
"""Peak memory and time of one whole page comparison, per MB of page.

Each shape is generated into a temporary folder (an old and a new revision) by a child process
and compared by `compare_pages` as a fresh process; its peak resident set comes from the kernel
(wait4), its time from the wall clock. The kernel starts a child's peak at its parent's size, so
the script itself stays small (about 10 MiB): figures below that are not the tool's. The shapes: a documentation page with scattered edits, and the
hostile ones a download can be within its 32 MiB cap (deeply nested elements, one tag with
millions of attributes, one very long line of text).

  page_memory.py --tool build/tests/tools/compare_pages [--scale F] [--only NAME] [--goals]

--scale multiplies every page size (0.1 for a quick look). With --goals the exit status is 1
when a page needs more than its goal: 5 MiB per MB beyond a 4 MiB base for the documentation
page (and 0.5 s for 5 MB), 10 MiB per MB for every other shape.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

MB = 1024 * 1024
BASE_MIB = 4.0

WORDS = ("the of and to in a is that for it as was with be by on not this are or from at which but "
         "have an they you were there one all we their function parameter returns value object "
         "string index buffer option default").split()


def documentation(size, edits, rnd):
    """A manual page: headings, paragraphs, code, tables and link lists; `edits` blocks edited."""
    blocks, total, i = [], 0, 0
    while total < size:
        text = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(5, 40)))
        kind = rnd.randrange(6)
        if kind == 0:
            b = '<h2 id="s%d"><a name="s%d"></a>Section %d: %s</h2>\n' % (i, i, i, text[:40])
        elif kind == 1:
            b = '<pre class="programlisting">if (a &lt; b &amp;&amp; %s)\n%s</pre>\n' % (text, text[::-1])
        elif kind == 2:
            b = '<table class="params"><tr><td class="name"><code>%s</code></td><td>%s</td></tr></table>\n' % (
                text[:12], text)
        elif kind == 3:
            b = '<ul><li><a href="ch%d.html#x%d">%s</a></li><li>%s</li></ul>\n' % (i, i, text[:30], text)
        else:
            b = '<p class="para">%s <code class="literal">%s</code> %s.</p>\n' % (text, rnd.choice(WORDS), text[:50])
        blocks.append(b)
        total += len(b)
        i += 1
    edited = list(blocks)
    for k in rnd.sample(range(len(blocks)), min(edits, len(blocks))):
        edited[k] = edited[k].replace("</", " an edited word</", 1)
    head = '<!DOCTYPE html><html><head><title>Manual</title><style>body{font:12px sans-serif}</style></head><body>\n'
    tail = "</body></html>\n"
    return head + "".join(blocks) + tail, head + "".join(edited) + tail


def nested(size, rnd):
    """Elements nested as deep as the page allows, never closed."""
    depth = (size - 40) // 5
    page = "<html><body>" + "<div>" * depth + "%s</body></html>"
    return page % "before", page % "after"


def attributes(size, rnd):
    """One tag holding millions of short attributes."""
    parts, total, i = [], 0, 0
    while total < size - 60:
        a = "a%d=%d" % (i % 100000, i % 10)
        parts.append(a)
        total += len(a) + 1
        i += 1
    page = "<html><body><p " + " ".join(parts) + ">%s</p></body></html>"
    return page % "before", page % "after"


def long_line(size, rnd):
    """The whole page one line of text, one word changed in its middle."""
    words, total = [], 0
    while total < size - 40:
        w = rnd.choice(WORDS)
        words.append(w)
        total += len(w) + 1
    old = "<html><body>" + " ".join(words) + "</body></html>"
    words[len(words) // 2] = "changed"
    return old, "<html><body>" + " ".join(words) + "</body></html>"


SHAPES = [
    # name, MB, maker, goal in MiB per MB beyond the base, time goal in seconds (or None)
    ("documentation, 250 edits", 5, lambda size, rnd: documentation(size, 250, rnd), 5.0, 0.5),
    ("nested <div>, never closed", 32, nested, 10.0, None),
    ("one tag, many attributes", 32, attributes, 10.0, None),
    ("one line of text", 30, long_line, 10.0, None),
]


def write_pages(make, size, old_path, new_path):
    """Generates a shape in a child process: a child's peak resident set starts from its parent's
    (the kernel carries it over fork and exec), so the generator's memory must never be ours."""
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            old, new = make(size, random.Random(7))
            with open(old_path, "w", encoding="utf-8") as f:
                f.write(old)
            with open(new_path, "w", encoding="utf-8") as f:
                f.write(new)
            status = 0
        finally:
            os._exit(status)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("generating the pages failed")


def run(tool, old_path, new_path):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen([tool, "http://example.com/page.html", new_path, old_path], stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_maxrss / 1024.0, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="path of compare_pages")
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every page size")
    parser.add_argument("--only", default=None, help="run only shapes whose name contains this")
    parser.add_argument("--repeat", type=int, default=3, help="runs per shape (best time, highest peak)")
    parser.add_argument("--goals", action="store_true", help="exit 1 when a goal is missed")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="hw-page-memory-")
    failed = False
    try:
        header = "%-30s %7s %10s %12s %9s %9s" % ("shape", "MB", "peak MiB", "MiB/MB", "seconds", "s/MB")
        print(header)
        print("-" * len(header))
        for name, mb, make, goal, seconds_goal in SHAPES:
            if args.only and args.only not in name:
                continue
            size = int(mb * MB * args.scale)
            old_path, new_path = os.path.join(folder, "old.html"), os.path.join(folder, "new.html")
            write_pages(make, size, old_path, new_path)
            page_mb = os.path.getsize(new_path) / MB
            peak, best, status = 0.0, None, 0
            for _ in range(args.repeat):
                status, mib, seconds = run(args.tool, old_path, new_path)
                peak = max(peak, mib)
                best = seconds if best is None else min(best, seconds)
            per_mb = max(0.0, peak - BASE_MIB) / page_mb
            missed = status != 0 or per_mb > goal or (seconds_goal is not None and best > seconds_goal * page_mb / mb)
            failed |= missed
            print("%-30s %7.1f %10.1f %12.2f %9.3f %9.3f%s" % (
                name, page_mb, peak, per_mb, best, best / page_mb,
                "  (exit %d)" % status if status else ("  (goal missed)" if missed else "")))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if (args.goals and failed) else 0


if __name__ == "__main__":
    sys.exit(main())
