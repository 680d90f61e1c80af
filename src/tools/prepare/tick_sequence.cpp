// The producer of the files of the ticks T, T+1, ...: --from-tick.
#include "tools/prepare/producer.h"

namespace prepare {
namespace {

class TickSequenceProducer : public Producer {
 public:
  TickSequenceProducer(uint32_t first, int tries) : first_(first), next_(first), tries_(tries) {}

  // Every call takes a tick, so a second attempt gets the one after.
  Made Make(const Slot&, int, RunFolders&) override { return FileOfTick(next_++); }

  Repeat OnRepeat(int attempt) override { return attempt < tries_ ? Repeat::kTryAgain : Repeat::kGiveUp; }

  void Keeps(std::optional<uint32_t> tick) override {
    // With first and next at 5, keeping tick 7 moves the sequence to 8. A kept tick below next_
    // changes nothing, so it does not go backwards.
    if (tick && *tick >= first_ && *tick >= next_) next_ = *tick + 1;
  }

 private:
  const uint32_t first_;
  uint32_t next_;
  const int tries_;
};

}  // namespace

std::unique_ptr<Producer> TickSequence(uint32_t first, int tries) {
  return std::make_unique<TickSequenceProducer>(first, tries);
}

}  // namespace prepare
