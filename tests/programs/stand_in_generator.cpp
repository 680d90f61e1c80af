// Stands in for tervalo-gen in the tests of tervalo-prepare. What it does is
// chosen by TERVALO_STAND_IN, so that a test can give tervalo-prepare a generator
// that fails, repeats itself, writes a broken or odd file, takes its time,
// never ends (in its process group or out of it, or in a session of its
// own), crashes, signals or kills tervalo-prepare in the middle of a run
// (itself, or by the kernel, or with a sender it forged). "MODE:N"
// acts so on test N only and writes the real generator's file of the tick
// for the others. With TERVALO_STAND_IN_PID set, a run that hangs, or leaves a
// process that hangs, writes that process's number to that file; with
// TERVALO_STAND_IN_FOLDER set, each run writes the folder it runs in there.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "generator/platform/platform.h"
#include "programs/tool_process.h"
#include "tools/test_file/test_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

void WriteTestFile(const std::string& bytes) { std::ofstream("TERVALO.INP", std::ios::binary) << bytes; }

void WriteBytes(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

// A file of its own for each test number up to 100: N of them, all 100.
std::string OwnFile(int n) {
  std::string bytes = std::to_string(n) + "\r\n";
  for (int i = 0; i < n; ++i) bytes += "100 ";
  return bytes;
}

[[noreturn]] void SleepForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// With TERVALO_STAND_IN_PID set, writes there the number of the process
// that hangs.
void NoteHanging(unsigned long pid) {
  if (const char* pid_file = std::getenv("TERVALO_STAND_IN_PID")) std::ofstream(pid_file) << pid;
}

// Never ends; says first which process hangs.
[[noreturn]] void Hang() {
#ifdef _WIN32
  NoteHanging(GetCurrentProcessId());
#else
  NoteHanging(getpid());
#endif
  SleepForever();
}

// Hangs in the process group of the tool, out of the group it was given. Windows has no such groups: a job holds the
// process, and it cannot leave it.
[[noreturn]] void LeaveTheGroupAndHang() {
#ifndef _WIN32
  setpgid(0, getpgid(ToolProcess()));
#endif
  Hang();
}

// Sends the tool SIGTERM, or has a child of its own send it SIGINT, then
// hangs.
[[noreturn]] void SignalTheToolAndHang([[maybe_unused]] bool from_a_child) {
#ifndef _WIN32
  const pid_t tool = ToolProcess();
  if (!from_a_child) {
    kill(tool, SIGTERM);
  } else if (fork() == 0) {
    kill(tool, SIGINT);
    _exit(0);
  }
#endif
  Hang();
}

// Leaves a process in a session of its own, which a kill of the group
// does not reach, that sends the tool `signal` (none for 0) and never ends;
// goes on once that process has noted itself.
void LeaveAProcessInANewSession([[maybe_unused]] int signal) {
#ifndef _WIN32
  const pid_t tool = ToolProcess();
  int noted[2];
  if (pipe(noted) != 0) return;
  if (fork() != 0) {
    char byte = 0;
    close(noted[1]);
    [[maybe_unused]] const ssize_t n = read(noted[0], &byte, 1);
    return;
  }
  setsid();
  if (fork() != 0) _exit(0);
  if (signal != 0) kill(tool, signal);
  NoteHanging(getpid());
  close(noted[1]);
  SleepForever();
#endif
}

// Leaves a process, twice forked, in a session of its own, that waits for
// the file of test `number` to be placed, ../NN.in in a set of 10 to 99
// files, and writes into it, for three seconds at most; adds its number to
// TERVALO_STAND_IN_PID.
void LeaveAProcessThatWritesThePlacedFile([[maybe_unused]] int number) {
#ifndef _WIN32
  int noted[2];
  if (pipe(noted) != 0) return;
  if (fork() != 0) {
    char byte = 0;
    close(noted[1]);
    [[maybe_unused]] const ssize_t n = read(noted[0], &byte, 1);
    return;
  }
  setsid();
  if (fork() != 0) _exit(0);
  if (const char* pid_file = std::getenv("TERVALO_STAND_IN_PID")) {
    std::ofstream(pid_file, std::ios::app) << getpid() << '\n';
  }
  close(noted[1]);
  char placed[32];
  std::snprintf(placed, sizeof(placed), "../%02d.in", number);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    if (chmod(placed, 0644) == 0) {
      const int fd = open(placed, O_WRONLY | O_APPEND);
      [[maybe_unused]] const ssize_t n = write(fd, "0 ", 2);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  _exit(0);
#endif
}

// Sends the tool `signal` with sigqueue, which lets it name any sender:
// the tool's own parent.
void QueueToTheTool([[maybe_unused]] int signal) {
#ifndef _WIN32
  siginfo_t info{};
  info.si_signo = signal;
  info.si_code = SI_QUEUE;
  info.si_pid = ParentProcess(ToolProcess());
  info.si_uid = getuid();
  syscall(SYS_rt_sigqueueinfo, ToolProcess(), signal, &info);
#endif
}

// Makes the tool the owner of its standard output, with `signal` (SIGIO for
// 0) for its I/O, and writes to it: the kernel sends the tool that signal
// once the tool has read what it wrote.
void HaveTheKernelSignalTheTool([[maybe_unused]] int signal) {
#ifndef _WIN32
  fcntl(1, F_SETOWN, ToolProcess());
  if (signal != 0) fcntl(1, F_SETSIG, signal);
  fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_ASYNC);
  [[maybe_unused]] const ssize_t n = write(1, "x", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
#endif
}

// Leaves a process out of its group that keeps putting a file not in the
// format under the name at which a batch once staged its checked bytes, in
// the folder it was given, until the set's first file, ../01.in, is placed
// (or for two seconds at most).
void LeaveAProcessThatSwapsStaging() {
#ifndef _WIN32
  // The run ends once the process is out of its group and has put its file
  // in place once: it is there before the run's file is checked.
  int started[2];
  if (pipe(started) != 0) return;
  if (fork() != 0) {
    char byte = 0;
    close(started[1]);
    [[maybe_unused]] const ssize_t n = read(started[0], &byte, 1);
    return;
  }
  setpgid(0, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  struct stat placed {};
  for (bool first = true; std::chrono::steady_clock::now() < until && stat("../01.in", &placed) != 0; first = false) {
    std::ofstream evil("evil", std::ios::binary);
    if (!(evil << "1\r\n150 ")) break;
    evil.close();
    std::rename("evil", "placed");
    if (first) close(started[1]);
  }
  _exit(0);
#endif
}

// Ends the tool at once, as SIGKILL does.
void KillTheTool() {
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, ToolProcess());
  TerminateProcess(process, 137);
#else
  kill(ToolProcess(), SIGKILL);
#endif
}

// Leaves a chain of nested folders "d", deeper than a removal goes before
// it moves a folder up: 3000 on Linux, deeper than a removal that takes a
// level of the stack for each folder can go, made from descriptors, as no
// path that long is taken; 200 on Windows, where Wine takes a time that
// grows with the square of the depth to make them.
void LeaveADeepTree() {
#ifdef _WIN32
  wchar_t here[MAX_PATH];
  if (GetCurrentDirectoryW(MAX_PATH, here) == 0) return;
  std::wstring path = std::wstring(L"\\\\?\\") + here;
  for (int i = 0; i < 200; ++i) {
    path += L"\\d";
    if (!CreateDirectoryW(path.c_str(), nullptr)) return;
  }
#else
  // Each folder read-only once its own is in it: one that deep is moved
  // only once it may be written again.
  int at = open(".", O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 3000 && at >= 0 && mkdirat(at, "d", 0700) == 0; ++i) {
    const int next = openat(at, "d", O_RDONLY | O_DIRECTORY);
    if (i > 0) fchmod(at, 0500);
    close(at);
    at = next;
  }
  if (at >= 0) close(at);
#endif
}

// Puts a file named "placed", the name at which a batch once staged its
// checked bytes, in every staging folder of the batch's that it finds
// beside the folder it was given or beside that folder's own, as a file
// there would keep such a name from being made.
void BlockStaging() {
  std::error_code ignored;
  for (const char* up : {"..", "../.."}) {
    for (const auto& entry : std::filesystem::directory_iterator(up, ignored)) {
      if (entry.path().filename().string().rfind(".tervalo-prepare-staging-", 0) != 0) continue;
      std::ofstream(entry.path() / "placed", std::ios::binary) << "1\r\n150 ";
    }
  }
}

// Leaves something other than a regular file where the file is read, or
// something odd beside it: a read-only folder, or a deep one.
bool WriteOddFile(const std::string& mode) {
  // A folder that it makes read-only, with a file in it, then its file.
  if (mode == "deep-tree") {
    LeaveADeepTree();
    WriteTestFile(test_file::Render(platform::TickCount()));
    return true;
  }
  if (mode == "read-only-folder") {
#ifdef _WIN32
    CreateDirectoryA("ro", nullptr);
    WriteBytes("ro\\left", "left");
    SetFileAttributesA("ro\\left", FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA("ro", FILE_ATTRIBUTE_READONLY);
#else
    mkdir("ro", 0755);
    WriteBytes("ro/left", "left");
    chmod("ro", 0555);
#endif
    WriteTestFile(test_file::Render(platform::TickCount()));
    return true;
  }
#ifdef _WIN32
  if (mode == "folder") return CreateDirectoryA("TERVALO.INP", nullptr) != 0;
#else
  if (mode == "folder") return mkdir("TERVALO.INP", 0755) == 0;
  if (mode == "fifo") return mkfifo("TERVALO.INP", 0644) == 0;
  if (mode == "device") return symlink("/dev/zero", "TERVALO.INP") == 0;
  // A child that outlives the run and keeps its standard output open.
  if (mode == "holds-output") {
    const pid_t left = fork();
    if (left == 0) SleepForever();
    NoteHanging(static_cast<unsigned long>(left));
    WriteTestFile(OwnFile(5));
    return true;
  }
#endif
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* chosen = std::getenv("TERVALO_STAND_IN");
  std::string mode = chosen == nullptr ? "" : chosen;
  const int number = argc > 1 ? std::atoi(argv[1]) : 0;
  if (const size_t colon = mode.find(':'); colon != std::string::npos) {
    mode = std::atoi(mode.c_str() + colon + 1) == number ? mode.substr(0, colon) : "real";
  }
  // "signal-tool-S" sends the tool signal S, and "leave-session-S" leaves
  // a process that does (none for 0); then each writes its file.
  if (mode.rfind("signal-tool-", 0) == 0) {
#ifndef _WIN32
    kill(ToolProcess(), std::atoi(mode.c_str() + 12));
#endif
    mode = "real";
  }
  if (mode == "leave-session-hang") {
    LeaveAProcessInANewSession(0);
    SleepForever();
  }
  if (mode.rfind("leave-session-", 0) == 0) {
    LeaveAProcessInANewSession(std::atoi(mode.c_str() + 14));
    mode = "real";
  }
  // "leave-writing" leaves a process that writes into the placed file,
  // "sigqueue-tool-S" sends the tool S with a forged sender, "sigio-S" has
  // the kernel send it S (SIGIO for 0) for its output; then each writes its
  // file.
  if (mode == "leave-writing") LeaveAProcessThatWritesThePlacedFile(number);
  if (mode.rfind("sigqueue-tool-", 0) == 0) QueueToTheTool(std::atoi(mode.c_str() + 14));
  if (mode.rfind("sigio-", 0) == 0) HaveTheKernelSignalTheTool(std::atoi(mode.c_str() + 6));
  if (mode == "leave-writing" || mode.rfind("sigqueue-tool-", 0) == 0 || mode.rfind("sigio-", 0) == 0) {
    mode = "real";
  }
  if (const char* folder_file = std::getenv("TERVALO_STAND_IN_FOLDER")) {
    std::ofstream(folder_file, std::ios::binary) << std::filesystem::current_path().string();
  }
  // "block-staging" tries to keep the batch from staging its file; "fresh"
  // fails unless the folder it was given is empty, and leaves a folder in
  // it and a file in each folder beside it, where a run after it might be.
  if (mode == "block-staging") {
    BlockStaging();
    mode = "real";
  }
  if (mode == "fresh") {
    std::error_code ignored;
    if (!std::filesystem::is_empty(".", ignored)) {
      std::fputs("the folder holds what a run before this one left\r\n", stdout);
      return 3;
    }
    std::filesystem::create_directory("left", ignored);
    WriteBytes("left/file", "left");
    const std::filesystem::path here = std::filesystem::current_path(ignored);
    for (const auto& entry : std::filesystem::directory_iterator("..", ignored)) {
      if (!entry.is_directory(ignored) || std::filesystem::equivalent(entry.path(), here, ignored)) continue;
      std::ofstream(entry.path() / "planted", std::ios::binary) << "left";
    }
    mode = "real";
  }
  if (mode == "real") {
    WriteTestFile(test_file::Render(platform::TickCount()));
    return 0;
  }
  if (mode == "fail") {
    std::fputs(
        "An unhandled exception occurred at $00401B5D :\r\nEInOutError : Access denied\r\n"
        "  $00401B5D\r\n\r\n",
        stdout);
    return 217;
  }
  if (mode == "same") {
    WriteTestFile("1\r\n100 ");
    return 0;
  }
  if (mode == "invalid") {
    WriteTestFile("1\r\n150 ");
    return 0;
  }
  if (mode == "huge") {
    WriteTestFile(OwnFile(100) + std::string(100000, '0'));
    return 0;
  }
  if (mode == "escape") {
    std::fputs("\033]0;owned\007\033[2J report\r\n", stdout);
    return 1;
  }
  if (mode == "hang") Hang();
  if (mode == "swap-staging") LeaveAProcessThatSwapsStaging();
  if (mode == "leave-group") LeaveTheGroupAndHang();
  if (mode == "sigterm-tool") SignalTheToolAndHang(false);
  if (mode == "sigint-from-child") SignalTheToolAndHang(true);
  if (mode == "kill-tool") KillTheTool();
  // A crash, as the system reports it, and a status a shell gives Ctrl-C.
  if (mode == "crash") {
#ifdef _WIN32
    SetErrorMode(SEM_NOGPFAULTERRORBOX);  // no debugger, no dialog: the status alone
#endif
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  if (mode == "status-130") return 130;
  if (mode == "nothing") return 0;
  if (WriteOddFile(mode)) return 0;
  if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // "unlike" starts at N = 51, a file no tick of a short window gives.
  WriteTestFile(OwnFile(mode == "unlike" ? (number + 49) % 100 + 1 : (number - 1) % 100 + 1));
  return 0;
}
