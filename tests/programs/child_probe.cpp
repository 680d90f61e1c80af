// A child for the tests of the tools' OS layer. Its first argument is a list
// of steps, each done in turn, separated by commas:
//   print:TEXT        writes TEXT to standard output
//   bytes:N           writes N bytes to standard output
//   args              writes each argument after the steps, one a line
//   echo-input        copies standard input to standard output
//   error-kind        writes "null" when standard error is the null device,
//                     else "other"
//   affinity          writes the CPUs it may use, "0,1" (Linux)
//   wait:NAME         waits until a file NAME is in its current folder
//   group[:NAME]      starts a process in its group (on Windows, its job)
//                     that never ends, and writes that process's number to
//                     NAME, grandchild.pid by default
//   leave:NAME        leaves a process in a session of its own (on Windows
//                     a detached one) that never ends, and writes its
//                     number to NAME
//   spin              uses CPU time for ever
//   spin-ms:N         uses N ms of CPU time (on Windows N ms of spinning)
//   spin-child        starts a process in its group that uses CPU time for
//                     ever
//   memory:N          takes N MiB of memory and touches each page
//   signal-tool:S     sends the tool that runs it the signal S (POSIX)
//   raise:S           ends itself with the signal S (POSIX)
//   crash             writes where no memory is (on Windows, without the
//                     dialog of a crash)
//   hang              never ends
//   exit:N            ends with the status N
// and ends with status 0 after the last.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "programs/tool_process.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void Hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

[[noreturn]] void Spin() {
  volatile unsigned long turns = 0;
  for (;;) turns = turns + 1;
}

void SpinFor(long ms) {
#ifdef _WIN32
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (GetTickCount64() < until) {
  }
#else
  const std::clock_t until = std::clock() + static_cast<std::clock_t>(ms) * CLOCKS_PER_SEC / 1000;
  while (std::clock() < until) {
  }
#endif
}

void WaitFor(const std::string& name) {
  while (!std::ifstream(name)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Note(const std::string& name, unsigned long pid) {
  std::ofstream(name + ".part") << pid;
  std::rename((name + ".part").c_str(), name.c_str());
}

// Starts a process that does `step` for ever in this one's group, or on
// Windows in its job, where a new process goes with it; `detached` out of
// its session (on Windows, with no console of its own).
unsigned long StartGrandchild(const char* step, [[maybe_unused]] bool detached) {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = std::wstring(L"\"") + self + L"\" " + (step[0] == 's' ? L"spin" : L"hang");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, detached ? DETACHED_PROCESS : 0, nullptr, nullptr,
                      &startup, &started)) {
    return 0;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return started.dwProcessId;
#else
  const bool spin = std::string(step) == "spin";
  if (!detached) {
    const pid_t pid = fork();
    if (pid == 0) spin ? Spin() : Hang();
    return static_cast<unsigned long>(pid);
  }
  // Twice forked, in a session of its own: no kill of a group reaches it,
  // and its parent is gone at once.
  int noted[2];
  if (pipe(noted) != 0) return 0;
  if (fork() == 0) {
    setsid();
    const pid_t left = fork();
    if (left == 0) Hang();
    [[maybe_unused]] const ssize_t n = write(noted[1], &left, sizeof(left));
    _exit(0);
  }
  pid_t left = 0;
  [[maybe_unused]] const ssize_t n = read(noted[0], &left, sizeof(left));
  return static_cast<unsigned long>(left);
#endif
}

void TakeMemory(long mib) {
  // Never freed, and never lost to a leak check.
  static auto* const kept = new std::vector<char*>;
  for (long i = 0; i < mib; ++i) {
    char* block = new char[1 << 20];
    for (int at = 0; at < (1 << 20); at += 4096) block[at] = 1;
    kept->push_back(block);
  }
}

std::string ErrorKind() {
#ifdef _WIN32
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return GetFileType(errors) == FILE_TYPE_CHAR && !GetConsoleMode(errors, &mode) ? "null" : "other";
#else
  struct stat errors {};
  return fstat(2, &errors) == 0 && S_ISCHR(errors.st_mode) && errors.st_rdev == makedev(1, 3) ? "null" : "other";
#endif
}

void Step(const std::string& step, const std::vector<std::string>& arguments) {
  const size_t colon = step.find(':');
  const std::string name = step.substr(0, colon);
  const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
  if (name == "print") {
    std::fputs(value.c_str(), stdout);
  } else if (name == "bytes") {
    const std::string bytes(std::stoul(value), 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  } else if (name == "args") {
    for (const std::string& argument : arguments) std::printf("%s\n", argument.c_str());
  } else if (name == "echo-input") {
    for (int c = 0; (c = std::getchar()) != EOF;) std::putchar(c);
  } else if (name == "error-kind") {
    std::fputs(ErrorKind().c_str(), stdout);
  } else if (name == "wait") {
    WaitFor(value);
  } else if (name == "group" || name == "leave") {
    Note(value.empty() ? "grandchild.pid" : value, StartGrandchild("hang", name == "leave"));
  } else if (name == "spin") {
    Spin();
  } else if (name == "spin-ms") {
    SpinFor(std::atol(value.c_str()));
  } else if (name == "spin-child") {
    StartGrandchild("spin", false);
  } else if (name == "memory") {
    TakeMemory(std::atol(value.c_str()));
  } else if (name == "crash") {
#ifdef _WIN32
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
#endif
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  } else if (name == "hang") {
    std::fflush(stdout);
    Hang();
  } else if (name == "exit") {
    std::fflush(stdout);
    std::exit(std::atoi(value.c_str()));
#ifndef _WIN32
  } else if (name == "affinity") {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof(cpus), &cpus);
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &cpus)) continue;
      if (!list.empty()) list += ',';
      list += std::to_string(cpu);
    }
    std::fputs(list.c_str(), stdout);
  } else if (name == "signal-tool") {
    kill(ToolProcess(), std::atoi(value.c_str()));
  } else if (name == "raise") {
    std::fflush(stdout);
    signal(std::atoi(value.c_str()), SIG_DFL);
    raise(std::atoi(value.c_str()));
#endif
  } else {
    std::fprintf(stderr, "child-probe: no step %s\n", step.c_str());
    std::exit(99);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The bytes as they are, as on every system.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::string steps = argc > 1 ? argv[1] : "";
  const std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
  for (size_t start = 0; start < steps.size();) {
    size_t end = steps.find(',', start);
    if (end == std::string::npos) end = steps.size();
    Step(steps.substr(start, end - start), arguments);
    start = end + 1;
  }
  return 0;
}
