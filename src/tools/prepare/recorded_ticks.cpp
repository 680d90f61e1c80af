// The producer of the files of a manifest's ticks: --replay.
#include "tools/prepare/producer.h"

namespace prepare {
namespace {

class RecordedTickProducer : public Producer {
 public:
  explicit RecordedTickProducer(std::vector<uint32_t> ticks) : ticks_(std::move(ticks)) {}

  Made Make(const Slot& slot, int, RunFolders&) override {
    return FileOfTick(ticks_[static_cast<size_t>(slot.number - 1)]);
  }

  // The record may hold one file twice; it is rebuilt as it is.
  Repeat OnRepeat(int) override { return Repeat::kKeep; }

 private:
  const std::vector<uint32_t> ticks_;
};

}  // namespace

std::unique_ptr<Producer> RecordedTicks(std::vector<uint32_t> ticks) {
  return std::make_unique<RecordedTickProducer>(std::move(ticks));
}

}  // namespace prepare
