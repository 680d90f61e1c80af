"""Measures the cost of one run of each generator and prints tables.

Two cases: a new file in a fresh directory (what test preparation meets)
and the overwrite of an earlier file in the same directory. The limit is the
same work with no C library at all; the empty process shows what starting
one costs. Instructions come
from callgrind (the same count on a busy machine), system calls from strace,
the wall time from consecutive runs of each, taken in alternating rounds so
that the machine's state affects all alike.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 1000
ROUND = 50
SLOW_RUNS = 100  # for the Python generator, which takes 50 ms a run


def mean_over_runs(command, workdir, runs, fresh, measure):
    """The mean of `measure` over `runs` runs: the count N drawn from the
    clock varies, and N of 64 or more takes a second write."""
    total = 0
    for i in range(runs):
        directory = fresh_directory(workdir, i) if fresh else workdir
        total += measure(command, directory)
        time.sleep(0.002)  # a new tick, so a new N
    return total / runs


def fresh_directory(parent, i):
    path = os.path.join(parent, f"run{i}")
    os.mkdir(path)
    return path


def instructions(command, directory):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
                         cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    return int(re.search(r"Collected : (\d+)", out).group(1))


def system_calls(command, directory):
    handle, log = tempfile.mkstemp(prefix="tervalo-strace-")
    os.close(handle)
    try:
        subprocess.run(["strace", "-f", "-c", "-o", log] + command, cwd=directory,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(log) as summary:
            line = [line for line in summary if line.rstrip().endswith("total")][0]
        return int(line.split()[3])
    finally:
        os.remove(log)


def peak_memory_kib(peak, directory, command):
    out = subprocess.run([peak] + command, cwd=directory, capture_output=True, text=True).stdout
    return int(out.strip().splitlines()[-1])


def spawn(command):
    pid = os.posix_spawn(command[0], command, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    os.waitpid(pid, 0)


def wall_per_run(commands, workdirs, fresh):
    """Seconds per run, over RUNS runs of each (SLOW_RUNS for slow ones),
    alternating in rounds. A fresh directory per run is made before the
    clock starts."""
    spent = {name: 0.0 for name in commands}
    runs = {name: SLOW_RUNS if "Python" in name else RUNS for name in commands}
    cwd = os.getcwd()
    for name in commands:
        if fresh:
            for i in range(runs[name]):
                fresh_directory(workdirs[name], i)
    for round_start in range(0, RUNS, ROUND):
        for name, command in commands.items():
            if round_start >= runs[name]:
                continue
            paths = [os.path.join(workdirs[name], f"run{i}") if fresh else workdirs[name]
                     for i in range(round_start, round_start + ROUND)]
            start = time.perf_counter()
            for path in paths:
                os.chdir(path)
                spawn(command)
            spent[name] += time.perf_counter() - start
    os.chdir(cwd)
    return {name: spent[name] / runs[name] for name in commands}


def measure_case(commands, fresh):
    figures = {}
    for name, command in commands.items():
        slow = "Python" in name
        with tempfile.TemporaryDirectory(prefix="tervalo-bench-") as workdir:
            figures[name] = {
                "instructions": mean_over_runs(command, workdir, 3 if slow else 30, fresh, instructions),
            }
        with tempfile.TemporaryDirectory(prefix="tervalo-bench-") as workdir:
            figures[name]["syscalls"] = mean_over_runs(command, workdir, 3 if slow else 20, fresh,
                                                       system_calls)
    workdirs = {name: tempfile.mkdtemp(prefix="tervalo-bench-") for name in commands}
    try:
        for name, seconds in wall_per_run(commands, workdirs, fresh).items():
            figures[name]["wall"] = seconds
    finally:
        for path in workdirs.values():
            shutil.rmtree(path)
    return figures


def print_case(title, figures, base_name):
    base = figures[base_name]
    print(f"{title}:")
    print()
    print("| program | instructions per run | vs limit | system calls per run | "
          "wall per run (ms) | vs limit |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, f in figures.items():
        ratio = f["instructions"] / base["instructions"] if base["instructions"] else float("nan")
        print(f"| {name} | {f['instructions']:,.0f} | {ratio:.2f} | "
              f"{f['syscalls']:.1f} | {f['wall'] * 1000:.3f} | {f['wall'] / base['wall']:.2f} |")
    print()


def wine_ratio(wine_run, programs, runs=200, round_size=20):
    """Seconds per run of each Windows program under Wine, alternating in
    rounds; the Wine server is kept running so that no run starts it."""
    env = dict(os.environ)
    subprocess.run([wine_run, "cmd", "/c", "exit", "0"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    server = subprocess.Popen(["sh", "-c", 'WINEPREFIX="${WINEPREFIX:-$0}" exec wineserver -f -p',
                               os.path.join(os.path.dirname(wine_run), "..", "build", "wine")])
    spent = {name: 0.0 for name in programs}
    try:
        with tempfile.TemporaryDirectory(prefix="tervalo-bench-") as directory:
            for _ in range(runs // round_size):
                for name, exe in programs.items():
                    start = time.perf_counter()
                    for _ in range(round_size):
                        subprocess.run([wine_run, exe, "1"], cwd=directory, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                    spent[name] += time.perf_counter() - start
    finally:
        server.terminate()
        server.wait()
    return {name: seconds / runs for name, seconds in spent.items()}


def prepare_batch(prepare, count, extra=()):
    """Seconds and reruns for one batch of `count` files into a fresh folder,
    with its manifest (so each file's tick is found), the best of three."""
    best = None
    for _ in range(3):
        with tempfile.TemporaryDirectory(prefix="tervalo-bench-") as directory:
            command = [prepare, *extra, "--manifest", os.path.join(directory, "set.tsv"), str(count),
                       os.path.join(directory, "tests")]
            start = time.perf_counter()
            err = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True, check=True).stderr
            seconds = time.perf_counter() - start
        reruns = int(re.search(r"reruns +(\d+)", err).group(1))
        if best is None or seconds < best[0]:
            best = (seconds, reruns)
    return best


def print_batches(prepare):
    """The batches of tervalo-prepare against the floor that distinct seeds set: one
    millisecond tick per file."""
    print("| tervalo-prepare, fresh folder, with its manifest | wall (s) | generator runs | "
          "tick floor (s) | vs floor |")
    print("|---|---:|---:|---:|---:|")
    for count in (100, 1000):
        seconds, reruns = prepare_batch(prepare, count)
        print(f"| {count} files | {seconds:.3f} | {count + reruns} | {count / 1000:.3f} | "
              f"{seconds / (count / 1000):.2f} |")
    print()


def wine_batch(wine_run, prepare_exe, count=100, batches=3):
    """Seconds and generator runs of the best of `batches` batches of
    tervalo-prepare.exe under Wine, `count` files into a fresh folder with its
    manifest, the Wine server kept running so that no batch starts it."""
    subprocess.run([wine_run, "cmd", "/c", "exit", "0"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    server = subprocess.Popen(["sh", "-c", 'WINEPREFIX="${WINEPREFIX:-$0}" exec wineserver -f -p',
                               os.path.join(os.path.dirname(wine_run), "..", "build", "wine")])
    best = None
    try:
        for _ in range(batches):
            with tempfile.TemporaryDirectory(prefix="tervalo-bench-") as directory:
                start = time.perf_counter()
                err = subprocess.run([wine_run, prepare_exe, "--manifest", "set.tsv", str(count), "tests"],
                                     cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True, check=True).stderr
                seconds = time.perf_counter() - start
            reruns = int(re.search(r"reruns +(\d+)", err).group(1))
            if best is None or seconds < best[0]:
                best = (seconds, count + reruns)
    finally:
        server.terminate()
        server.wait()
    return best


def print_wine_batch(wine_run, prepare_exe):
    """A batch under Wine, where starting a process dominates: the time per
    generator run, each in a folder of its own."""
    seconds, runs = wine_batch(wine_run, prepare_exe)
    print("| tervalo-prepare.exe under Wine, fresh folder, with its manifest | wall (s) | generator runs | "
          "per run (ms) |")
    print("|---|---:|---:|---:|")
    print(f"| 100 files | {seconds:.2f} | {runs} | {seconds / runs * 1000:.1f} |")
    print()


def file_system(path):
    """The type of the file system that holds `path`, as the kernel names it,
    and its mount point."""
    path = os.path.realpath(path)
    best = ("?", "/")
    with open("/proc/self/mountinfo") as mounts:
        for line in mounts:
            fields = line.split()
            point = fields[4].replace("\\040", " ")
            fs_type = fields[fields.index("-") + 1]
            inside = path == point or path.startswith(point.rstrip("/") + "/")
            if inside and len(point) >= len(best[1]):
                best = (fs_type, point)
    return best


def timed(command):
    """Wall seconds of one run of `command`, which must succeed."""
    start = time.perf_counter()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   check=True)
    return time.perf_counter() - start


PLACEMENT_COUNTS = (1, 10000, 32767)
PLACEMENT_RUNS = 5


def placement_times(prepare, place_floor):
    """Median wall seconds of `tervalo-prepare --from-tick` and of the
    placement floor for each count, in fresh folders, the two alternating,
    each first in every other round. Each run starts with nothing left to
    write back, so that neither pays for the removal of the other's files."""
    times = {count: {"tool": [], "floor": []} for count in PLACEMENT_COUNTS}
    for round_number in range(PLACEMENT_RUNS):
        for count in PLACEMENT_COUNTS:
            for name in ("tool", "floor") if round_number % 2 == 0 else ("floor", "tool"):
                os.sync()
                with tempfile.TemporaryDirectory(prefix="tervalo-bench-") as directory:
                    folder = os.path.join(directory, "tests")
                    if name == "tool":
                        command = [prepare, "--manifest", os.path.join(directory, "set.tsv"), "--from-tick", "0",
                                   str(count), folder]
                    else:
                        command = [place_floor, str(count), folder, "0"]
                    times[count][name].append(timed(command))
    return {count: {name: statistics.median(runs) for name, runs in by.items()} for count, by in times.items()}


def print_placement(prepare, place_floor):
    """tervalo-prepare --from-tick against the least that places the same
    files with the same promises (bench/place_floor.c): the cost per file,
    and the whole run beside the floor's plus the tool's own start."""
    with tempfile.TemporaryDirectory(prefix="tervalo-bench-") as directory:
        fs_type, point = file_system(directory)
    times = placement_times(prepare, place_floor)
    print(f"`--from-tick`, fresh folder, with its manifest, on {fs_type} ({point}), "
          f"median of {PLACEMENT_RUNS} runs:")
    print()
    print("| files | tervalo-prepare wall (s) | placement floor wall (s) | vs floor |")
    print("|---|---:|---:|---:|")
    for count in PLACEMENT_COUNTS:
        tool, floor = times[count]["tool"], times[count]["floor"]
        print(f"| {count:,} | {tool:.3f} | {floor:.3f} | {tool / floor:.2f} |")
    low, high = PLACEMENT_COUNTS[1], PLACEMENT_COUNTS[2]
    slope = {name: (times[high][name] - times[low][name]) / (high - low) for name in ("tool", "floor")}
    one = times[PLACEMENT_COUNTS[0]]["tool"]
    whole = times[high]["floor"] + one
    print(f"| per file, {low:,} to {high:,} (µs) | {slope['tool'] * 1e6:.1f} | {slope['floor'] * 1e6:.1f} | "
          f"{slope['tool'] / slope['floor']:.2f} |")
    print(f"| {high:,}, vs floor + one-file run | {times[high]['tool']:.3f} | {whole:.3f} | "
          f"{times[high]['tool'] / whole:.2f} |")
    print()


def main():
    parser = argparse.ArgumentParser()
    for name in ("gen", "limit", "empty", "floor", "peak", "python"):
        parser.add_argument("--" + name)
    parser.add_argument("--prepare", required=True)
    parser.add_argument("--place-floor", required=True)
    parser.add_argument("--placement-only", action="store_true",
                        help="only tervalo-prepare --from-tick against the placement floor")
    parser.add_argument("--batches-only", action="store_true",
                        help="only batches of tervalo-prepare against their tick floor, and under Wine")
    parser.add_argument("--wine-prepare")
    parser.add_argument("--size", action="append", default=[], help="NAME=PATH")
    parser.add_argument("--wine-run")
    parser.add_argument("--wine-gen")
    parser.add_argument("--wine-empty")
    args = parser.parse_args()
    if args.placement_only:
        print_placement(args.prepare, args.place_floor)
        return
    if args.batches_only:
        print_batches(args.prepare)
        if args.wine_run and args.wine_prepare:
            print_wine_batch(args.wine_run, args.wine_prepare)
        return
    commands = {
        "tervalo-gen": [args.gen, "1"],
        "limit (no C library)": [args.limit],
        "empty process (no C library)": [args.empty],
        "floor (C, static)": [args.floor],
        "Python random": [args.python, os.path.join(os.path.dirname(__file__), "generate.py")],
    }
    for title, fresh in (("A new file in a fresh directory", True), ("Overwriting the file", False)):
        print_case(title, measure_case(commands, fresh), "limit (no C library)")

    if args.wine_run:
        per_run = wine_ratio(args.wine_run, {"tervalo-gen.exe": args.wine_gen,
                                             "empty Win32 program (no C runtime)": args.wine_empty})
        base = per_run["empty Win32 program (no C runtime)"]
        print("| under Wine, 200 runs | wall per run (ms) | vs empty |")
        print("|---|---:|---:|")
        for name, seconds in per_run.items():
            print(f"| {name} | {seconds * 1000:.1f} | {seconds / base:.2f} |")
        print()

    print_batches(args.prepare)
    if args.wine_run and args.wine_prepare:
        print_wine_batch(args.wine_run, args.wine_prepare)
    print_placement(args.prepare, args.place_floor)

    print("| program | peak RSS (KiB) |")
    print("|---|---:|")
    for name, command in commands.items():
        with tempfile.TemporaryDirectory(prefix="tervalo-bench-") as directory:
            print(f"| {name} | {peak_memory_kib(args.peak, directory, command)} |")
    print()
    print("| executable, stripped | size (bytes) |")
    print("|---|---:|")
    for entry in args.size:
        name, path = entry.split("=", 1)
        print(f"| {name} | {os.path.getsize(path):,} |")


if __name__ == "__main__":
    main()
