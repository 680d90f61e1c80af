// Stands in for the solutions of the exercise in the tests of tervalo-run:
// each run reads TERVALO.INP (N, then N weights of 100 or 200) and says
// whether the weights split into two halves of the same weight, YES or NO,
// in TERVALO.OUT, or fails in a chosen way. The mode is its own file name
// without its extension (a copy named wa-all-200 is that wrong solution),
// or TERVALO_SOLUTION_MODE where a script starts it behind an emulator.
// As a checker (mode "checker") it takes INPUT OUTPUT ANSWER.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string Mode(const char* argv0) {
  if (const char* mode = std::getenv("TERVALO_SOLUTION_MODE")) return mode;
  return std::filesystem::path(argv0).stem().string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Weights {
  int hundreds = 0;
  int two_hundreds = 0;
};

Weights Read() {
  std::istringstream in(ReadAll("TERVALO.INP"));
  int n = 0;
  in >> n;
  Weights weights;
  for (int i = 0, w = 0; i < n && in >> w; ++i) (w == 100 ? weights.hundreds : weights.two_hundreds)++;
  return weights;
}

bool Splits(const Weights& w, bool ignore_all_200) {
  if ((w.hundreds + 2 * w.two_hundreds) % 2 != 0) return false;
  return ignore_all_200 || w.hundreds > 0 || w.two_hundreds % 2 == 0;
}

void Answer(const std::string& text) { std::ofstream("TERVALO.OUT", std::ios::binary) << text; }

[[noreturn]] void SleepForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Leaves a process that sleeps, and writes its number to TERVALO.PID of
// the folder named by TERVALO_SOLUTION_PIDS.
void LeaveAProcess() {
  const char* folder = std::getenv("TERVALO_SOLUTION_PIDS");
#ifdef _WIN32
  (void)folder;
#else
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    SleepForever();
  }
  if (folder != nullptr) std::ofstream(std::string(folder) + "/" + std::to_string(child)) << child;
#endif
}

// The checker: tokens of OUTPUT against ANSWER; 0 when they agree, 1 when not.
int Check(int argc, char** argv) {
  if (argc != 4) return 3;
  std::istringstream output(ReadAll(argv[2]));
  std::istringstream answer(ReadAll(argv[3]));
  std::string a, b;
  while (true) {
    const bool more_output = static_cast<bool>(output >> a);
    const bool more_answer = static_cast<bool>(answer >> b);
    if (more_output != more_answer) return 1;
    if (!more_output) return 0;
    if (a != b) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = Mode(argv[0]);
  if (mode == "checker") return Check(argc, argv);
  if (mode == "checker-crash") std::abort();
  const Weights weights = Read();
  const bool splits = Splits(weights, mode == "wa-all-200");
  const std::string right = splits ? "YES\n" : "NO\n";
  if (mode == "correct" || mode == "wa-all-200") {
    Answer(right);
  } else if (mode == "arguments") {
    // Right only with the words "-x" and "a b", as they were given.
    const bool given = argc == 3 && std::string(argv[1]) == "-x" && std::string(argv[2]) == "a b";
    Answer(given ? right : "MAYBE\n");
  } else if (mode == "spaced") {
    Answer(splits ? "  YES \r\n\n" : "\tNO");
  } else if (mode == "wa") {
    Answer("YES\n");
  } else if (mode == "re") {
    if ((weights.hundreds + weights.two_hundreds) % 2 == 1) std::abort();
    Answer(right);
  } else if (mode == "exit3") {
    Answer(right);
    return 3;
  } else if (mode == "noout") {
  } else if (mode == "forever") {
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  } else if (mode == "sleeper") {
    SleepForever();
  } else if (mode == "flood") {
    std::ofstream out("TERVALO.OUT", std::ios::binary);
    const std::string line(1023, 'x');
    for (int i = 0; i < 3 * 1024; ++i) out << line << '\n';
  } else if (mode == "file-flood") {
    // 256 MiB at most, then it waits for its end: a run nothing stops fills
    // no disk.
    std::ofstream out("TERVALO.OUT", std::ios::binary);
    const std::string line(1023, 'x');
    for (int i = 0; i < 256 * 1024 && out << line << '\n'; ++i) {
    }
    out.flush();
    SleepForever();
  } else if (mode == "stdout-flood") {
    const std::string line(1023, 'x');
    for (;;) std::cout << line << '\n';
  } else if (mode == "stdio") {
    std::string first;
    std::cin >> first;
    std::cout << (first.empty() ? "nothing on standard input\n" : right);
  } else if (mode == "memory-hog") {
    std::string hog(size_t{512} << 20, 'x');
    Answer(right + hog.substr(0, 0));
  } else if (mode == "deletes-input") {
    std::filesystem::remove("TERVALO.INP");
    Answer(right);
  } else if (mode == "closes-streams") {
    std::fclose(stdin);
    std::fclose(stdout);
    std::fclose(stderr);
    Answer(right);
  } else if (mode == "locks-folder") {
    Answer(right);
    std::filesystem::create_directory("closed");
    std::ofstream("closed/file") << "x";
    std::filesystem::permissions("closed", std::filesystem::perms::none);
    std::filesystem::permissions(".", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  } else if (mode == "leaves-process") {
    LeaveAProcess();
    Answer(right);
#ifndef _WIN32
  } else if (mode == "signals-tool") {
    // Its parent is its job slot's supervisor, whose parent is the tool.
    std::istringstream stat(ReadAll("/proc/" + std::to_string(getppid()) + "/stat"));
    std::string pid, name, state;
    long tool = 0;
    stat >> pid >> name >> state >> tool;
    Answer(right);
    if (tool > 1) kill(static_cast<pid_t>(tool), SIGTERM);
    SleepForever();
#endif
  } else if (mode == "changes-set") {
    if (const char* victim = std::getenv("TERVALO_SOLUTION_VICTIM")) std::ofstream(victim, std::ios::app) << "x";
    Answer(right);
  } else {
    std::cerr << "solution-probe: no mode " << mode << '\n';
    return 99;
  }
  return 0;
}
