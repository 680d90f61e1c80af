// Stands in for tervalo-gen in the tests of tervalo-prepare. What it does is
// chosen by TERVALO_STAND_IN, so that a test can give the kit a generator
// that fails, repeats itself, writes a broken file or takes its time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

void WriteTestFile(const std::string& bytes) {
  std::ofstream("TERVALO.INP", std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* chosen = std::getenv("TERVALO_STAND_IN");
  const std::string mode = chosen == nullptr ? "" : chosen;
  const int number = argc > 1 ? std::atoi(argv[1]) : 0;
  if (mode == "fail") {
    std::fputs("An unhandled exception occurred at $00401B5D :\r\nEInOutError : Access denied\r\n"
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
  if (mode == "nothing") return 0;
  if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A file of its own for each test number up to 100: N of them, all 100;
  // "unlike" starts at N = 51, a file no tick of a short window gives.
  const int n = mode == "unlike" ? (number + 49) % 100 + 1 : (number - 1) % 100 + 1;
  std::string bytes = std::to_string(n) + "\r\n";
  for (int i = 0; i < n; ++i) bytes += "100 ";
  WriteTestFile(bytes);
  return 0;
}
