// The producers of the extreme cases that --extremes adds: the first tick
// on whose file is the case.
#include "tools/prepare/options.h"
#include "tools/prepare/producer.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

// What a random draw rarely gives, in the order of the files after the
// random ones.
struct Extreme {
  const char* what;
  bool (*is)(const std::string& bytes);
};

constexpr Extreme kExtremes[kExtremeCount] = {
    {"N = 1 with weight 100", [](const std::string& b) { return b == "1\r\n100 "; }},
    {"N = 1 with weight 200", [](const std::string& b) { return b == "1\r\n200 "; }},
    {"N = 100", [](const std::string& b) { return b.compare(0, 5, "100\r\n") == 0; }},
};

// Beyond this many ticks from the first, an extreme case is given up on: each
// turns up about once in 200 ticks.
constexpr uint32_t kExtremeSearchLimit = 10000000;

class ExtremeCaseProducer : public Producer {
 public:
  ExtremeCaseProducer(int which, uint32_t first) : which_(which), case_(kExtremes[which]), first_(first) {}

  Made Make(const Slot&, int attempt, RunFolders&) override {
    if (attempt == 1) step_ = 0;
    for (; step_ < kExtremeSearchLimit; ++step_) {
      const uint32_t tick = first_ + step_;
      if (!case_.is(test_file::Render(tick))) continue;
      ++step_;
      return FileOfTick(tick);
    }
    Made made;
    made.ending = Ending::kNoSuchTick;
    made.tick = first_;
    made.code = static_cast<int>(kExtremeSearchLimit);
    return made;
  }

  // Only one file is each case of N = 1, and the set has it already.
  Repeat OnRepeat(int) override { return which_ >= 2 ? Repeat::kTryAgain : Repeat::kLeaveOut; }

  const char* Case() const override { return case_.what; }
  bool Fits(const std::string& bytes) const override { return case_.is(bytes); }

 private:
  const int which_;
  const Extreme& case_;
  const uint32_t first_;
  uint32_t step_ = 0;
};

}  // namespace

std::unique_ptr<Producer> ExtremeCase(int which, uint32_t first) {
  return std::make_unique<ExtremeCaseProducer>(which, first);
}

}  // namespace prepare
