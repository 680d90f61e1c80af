"""The cost of judging with tervalo-run, printed beside its floor.

One run of a trivial solution (it writes TERVALO.OUT and exits) with
--jobs 1, beside bench/judge_floor.c doing the least the same run needs;
then 100 tests by 8 such solutions with --jobs set to the physical cores
this process may use (up to 8), beside the single-job cost divided by the
jobs. Figures only: each the median of a few rounds, the two sides of a
comparison taken in turn.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

TESTS = 100
SOLUTIONS = 8


def physical_cores():
    cores = set()
    for cpu in os.sched_getaffinity(0):
        topology = f"/sys/devices/system/cpu/cpu{cpu}/topology/"
        try:
            with open(topology + "physical_package_id") as package, open(topology + "core_id") as core:
                cores.add((package.read().strip(), core.read().strip()))
        except OSError:
            cores.add(("cpu", str(cpu)))
    return max(1, len(cores))


def seconds(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--prepare", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--solution", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tervalo-bench-judging-")
    try:
        scratch = os.path.join(work, "tmp")
        os.mkdir(scratch)
        subprocess.run([args.prepare, "-q", "--from-tick", "7000", str(TESTS), "tests"], cwd=work, check=True)
        names = []
        for i in range(1, SOLUTIONS + 1):
            name = os.path.join(work, f"trivial{i}")
            shutil.copy(args.solution, name)
            names.append(name)
        subprocess.run([args.run, "-q", "--answers", names[0], "tests"], cwd=work, check=True)
        inputs = sorted(os.path.join(work, "tests", n) for n in os.listdir(os.path.join(work, "tests"))
                        if n.endswith(".in"))
        os.environ["TMPDIR"] = scratch
        tool, floor = [], []
        for _ in range(args.rounds):
            tool.append(seconds([args.run, "-q", "-j", "1", "tests", names[0]], work) / TESTS)
            floor.append(seconds([args.floor, args.solution, scratch] + inputs, work) / TESTS)
        one, least = statistics.median(tool), statistics.median(floor)
        print(f"one run of a trivial solution, --jobs 1, {TESTS} tests, median of {args.rounds} rounds:")
        print(f"  tervalo-run        {one * 1e6:8.0f} us a run")
        print(f"  floor (C loop)     {least * 1e6:8.0f} us a run")
        print(f"  ratio              {one / least:8.2f}x   (goal: within 1.20x)")
        jobs = min(8, physical_cores())
        runs = TESTS * SOLUTIONS
        side = [seconds([args.run, "-q", "-j", str(jobs), "tests"] + names, work) / runs
                for _ in range(args.rounds)]
        many = statistics.median(side)
        print(f"{TESTS} tests by {SOLUTIONS} trivial solutions, --jobs {jobs} (the physical cores, up to 8):")
        print(f"  tervalo-run        {many * 1e6:8.0f} us a run")
        print(f"  one job / {jobs}        {one / jobs * 1e6:8.0f} us a run")
        print(f"  ratio              {many / (one / jobs):8.2f}x   (goal: within 1.50x)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
