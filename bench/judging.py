"""The cost of judging with tervalo-run, printed beside its floor.

One run of a trivial solution (it writes TERVALO.OUT and exits) with
--jobs 1, beside bench/judge_floor.c doing the least the same run needs;
then 100 tests by 8 such solutions with --jobs set to the physical cores
this process may use (up to 8), beside the single-job cost divided by the
jobs, and the floor's loops as many side by side, which shows what the
system itself gains from running so many at once. Measured with the runs'
folders on the file system of the temporary folder, then in memory
(/dev/shm) where that is another. Figures only: each the median of a few
rounds, the two sides of a comparison taken in turn.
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


def file_system(path):
    result = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    return result.stdout.strip() or "unknown"


def measure(args, work, names, inputs, scratch):
    """The figures with the runs' folders under `scratch`."""
    os.environ["TMPDIR"] = scratch
    print(f"runs' folders in {scratch} ({file_system(scratch)}):")
    tool, floor = [], []
    for _ in range(args.rounds):
        tool.append(seconds([args.run, "-q", "-j", "1", "tests", names[0]], work) / TESTS)
        floor.append(seconds([args.floor, args.solution, scratch] + inputs, work) / TESTS)
    one, least = statistics.median(tool), statistics.median(floor)
    print(f"  one run of a trivial solution, --jobs 1, {TESTS} tests, median of {args.rounds} rounds:")
    print(f"    tervalo-run        {one * 1e6:8.0f} us a run")
    print(f"    floor (C loop)     {least * 1e6:8.0f} us a run")
    print(f"    ratio              {one / least:8.2f}x   (goal: within 1.20x)")
    jobs = min(8, physical_cores())
    runs = TESTS * SOLUTIONS
    side, floors = [], []
    for _ in range(args.rounds):
        side.append(seconds([args.run, "-q", "-j", str(jobs), "tests"] + names, work) / runs)
        # The floor's loops side by side, each over its share of the runs:
        # what the system itself gives for as many runs at once.
        start = time.perf_counter()
        loops = [subprocess.Popen([args.floor, names[i % SOLUTIONS], scratch] + inputs * (SOLUTIONS // jobs),
                                  cwd=work) for i in range(jobs)]
        for loop in loops:
            if loop.wait() != 0:
                raise SystemExit("bench: the floor failed")
        floors.append((time.perf_counter() - start) / (TESTS * jobs * (SOLUTIONS // jobs)))
    many, floor_many = statistics.median(side), statistics.median(floors)
    print(f"  {TESTS} tests by {SOLUTIONS} trivial solutions, --jobs {jobs} (the physical cores, up to 8):")
    print(f"    tervalo-run        {many * 1e6:8.0f} us a run")
    print(f"    one job / {jobs}        {one / jobs * 1e6:8.0f} us a run")
    print(f"    ratio              {many / (one / jobs):8.2f}x   (goal: within 1.50x)")
    print(f"    floor, {jobs} loops side by side {floor_many * 1e6:6.0f} us a run, "
          f"{floor_many / (least / jobs):.2f}x the floor / {jobs}: the system's own gain")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--prepare", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--solution", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tervalo-bench-judging-")
    memory = None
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
        measure(args, work, names, inputs, scratch)
        # The same in memory, where the file system takes no lock that
        # runs side by side wait for.
        if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) and file_system(scratch) != "tmpfs":
            memory = tempfile.mkdtemp(prefix="tervalo-bench-judging-", dir="/dev/shm")
            measure(args, work, names, inputs, memory)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if memory:
            shutil.rmtree(memory, ignore_errors=True)


if __name__ == "__main__":
    main()
