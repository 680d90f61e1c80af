"""Measures the cost of one run of each generator and prints a table.

Each program runs in its own empty directory. Instructions come from
callgrind (the same count on a busy machine), system calls from strace, the
wall time from 1000 consecutive runs of each, taken in alternating rounds so
that the machine's state affects all alike.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

RUNS = 1000
ROUND = 50


def run_in(directory, command):
    return subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def instructions(directory, command, runs):
    """The mean over `runs` runs: the count N drawn from the clock varies."""
    total = 0
    for _ in range(runs):
        out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
                             cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True).stderr
        total += int(re.search(r"Collected : (\d+)", out).group(1))
        time.sleep(0.002)  # a new tick, so a new N
    return total // runs


def system_calls(directory, command, runs):
    """The mean over `runs` runs: a count N of 64 or more takes a second write."""
    log = os.path.join(directory, "strace.log")
    total = 0
    for _ in range(runs):
        subprocess.run(["strace", "-f", "-c", "-o", log] + command, cwd=directory,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(log) as summary:
            line = [line for line in summary if line.rstrip().endswith("total")][0]
        total += int(line.split()[3])
        time.sleep(0.002)
    os.remove(log)
    return total / runs


def peak_memory_kib(peak, directory, command):
    out = subprocess.run([peak] + command, cwd=directory, capture_output=True, text=True).stdout
    return int(out.strip().splitlines()[-1])


def wall_times(commands, directories):
    """Seconds for RUNS consecutive runs of each, alternating in rounds."""
    spent = {name: 0.0 for name in commands}
    cwd = os.getcwd()
    for _ in range(RUNS // ROUND):
        for name, command in commands.items():
            os.chdir(directories[name])
            start = time.perf_counter()
            for _ in range(ROUND):
                pid = os.posix_spawn(command[0], command, os.environ,
                                     file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
                os.waitpid(pid, 0)
            spent[name] += time.perf_counter() - start
    os.chdir(cwd)
    return spent


def main():
    gen, floor, peak, python, sizes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
    commands = {
        "tervalo-gen": [gen, "1"],
        "floor (C, static)": [floor],
        "Python random": [python, os.path.join(os.path.dirname(__file__), "generate.py")],
    }
    directories = {name: tempfile.mkdtemp(prefix="tervalo-bench-") for name in commands}
    figures = {}
    for name, command in commands.items():
        directory = directories[name]
        figures[name] = {
            "instructions": instructions(directory, command, 3 if "Python" in name else 30),
            "syscalls": system_calls(directory, command, 3 if "Python" in name else 20),
            "rss": peak_memory_kib(peak, directory, command),
        }
    spent = wall_times(commands, directories)

    base = figures["floor (C, static)"]
    base_time = spent["floor (C, static)"]
    print("| program | instructions per run | vs floor | system calls per run | "
          "1000 runs (s) | vs floor | peak RSS (KiB) |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name in commands:
        f = figures[name]
        print(f"| {name} | {f['instructions']:,} | {f['instructions'] / base['instructions']:.2f} | "
              f"{f['syscalls']:.1f} | {spent[name]:.2f} | {spent[name] / base_time:.2f} | {f['rss']} |")
    print()
    print("| executable, stripped | size (bytes) |")
    print("|---|---:|")
    for path in sizes:
        print(f"| {os.path.basename(path)} | {os.path.getsize(path):,} |")


if __name__ == "__main__":
    main()
