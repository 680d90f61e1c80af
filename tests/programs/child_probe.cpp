// A child for the tests of the tools' OS layer. Its one argument is a list of
// steps, each done in turn, separated by commas:
//   print:TEXT        writes TEXT to standard output
//   bytes:N           writes N bytes to standard output
//   wait:NAME         waits until a file NAME is in its current folder
//   group             starts a process in its group (on Windows, its job)
//                     that never ends, and writes that process's number
//                     to grandchild.pid
//   signal-parent:S   sends the process that started it the signal S (POSIX)
//   raise:S           ends itself with the signal S (POSIX)
//   crash             writes where no memory is (on Windows, without the
//                     dialog of a crash)
//   hang              never ends
//   exit:N            ends with the status N
// and ends with status 0 after the last.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void Hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void WaitFor(const std::string& name) {
  while (!std::ifstream(name)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Starts a process that never ends in this one's group, or on Windows, in
// its job, where a new process goes with it.
void StartGrandchild() {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = std::wstring(L"\"") + self + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) return;
  const unsigned long pid = started.dwProcessId;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
#else
  const pid_t pid = fork();
  if (pid == 0) Hang();
#endif
  std::ofstream("grandchild.pid.part") << pid;
  std::rename("grandchild.pid.part", "grandchild.pid");
}

void Step(const std::string& step) {
  const size_t colon = step.find(':');
  const std::string name = step.substr(0, colon);
  const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
  if (name == "print") {
    std::fputs(value.c_str(), stdout);
  } else if (name == "bytes") {
    const std::string bytes(std::stoul(value), 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  } else if (name == "wait") {
    WaitFor(value);
  } else if (name == "group") {
    StartGrandchild();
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
  } else if (name == "signal-parent") {
    kill(getppid(), std::atoi(value.c_str()));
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
  const std::string steps = argc > 1 ? argv[1] : "";
  for (size_t start = 0; start < steps.size();) {
    size_t end = steps.find(',', start);
    if (end == std::string::npos) end = steps.size();
    Step(steps.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
