#!/usr/bin/env python3
"""Runs one program and prints its wall time and peak memory.

    measure.py OUTFILE PROGRAM ARGS...

The program's output goes to OUTFILE. Printed: "MEASURE wall_ms=... maxrss_kb=... status=...",
where maxrss_kb is the peak resident size of the program (this process has no other child).
"""

import resource
import subprocess
import sys
import time


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "wb") as out:
        start = time.monotonic()
        status = subprocess.call(argv[2:], stdout=out, stderr=subprocess.STDOUT)
        wall = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(f"MEASURE wall_ms={wall * 1000:.1f} maxrss_kb={peak} status={status}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
