// The producers of files known before the batch: the rows of a manifest
// (--replay), and the files of a recipe.
#include "tools/prepare/producer.h"

namespace prepare {
namespace {

// Answers a slot with the file kept for its number and sets nothing but the bytes; nothing is run,
// so the attempt does not matter.
class RecordedFilesProducer : public Producer {
 public:
  explicit RecordedFilesProducer(std::vector<std::string> files) : files_(std::move(files)) {}

  Made Make(const Slot& slot, int, RunFolders&) override {
    Made made;
    // Slot numbers count from 1, so slot 3 takes files_[2]. The vector must hold an entry for
    // every slot number asked for.
    made.bytes = files_[static_cast<size_t>(slot.number - 1)];
    return made;
  }

  // The record may hold one file twice; it is rebuilt as it is.
  Repeat OnRepeat(int) override { return Repeat::kKeep; }

 private:
  const std::vector<std::string> files_;
};

// Gives the same bytes, tick and source on every attempt, whatever the slot.
class FixedFileProducer : public Producer {
 public:
  FixedFileProducer(std::string bytes, std::optional<uint32_t> tick, std::string source)
      : bytes_(std::move(bytes)), tick_(tick), source_(std::move(source)) {}

  Made Make(const Slot&, int, RunFolders&) override {
    Made made;
    made.bytes = bytes_;
    made.tick = tick_;
    made.source = source_;
    return made;
  }

  // Another attempt would make the same bytes again, so trying once more cannot end a repeat.
  Repeat OnRepeat(int) override { return Repeat::kGiveUp; }
  bool Fits(const std::string& bytes) const override { return bytes == bytes_; }

 private:
  const std::string bytes_;
  const std::optional<uint32_t> tick_;
  const std::string source_;
};

// Leaves the making and the answer to a repeat to `runs`, and adds its own test of which bytes
// fit.
class RandomSlotProducer : public Producer {
 public:
  RandomSlotProducer(Producer& runs, std::optional<std::string> expected)
      : runs_(runs), expected_(std::move(expected)) {}

  Made Make(const Slot& slot, int attempt, RunFolders& folders) override { return runs_.Make(slot, attempt, folders); }
  Repeat OnRepeat(int attempt) override { return runs_.OnRepeat(attempt); }
  // Without an expected file no bytes fit, not even empty ones.
  bool Fits(const std::string& bytes) const override { return expected_ && bytes == *expected_; }

 private:
  // Borrowed, not owned: the producer given to RandomSlot must outlive this one.
  Producer& runs_;
  const std::optional<std::string> expected_;
};

}  // namespace

std::unique_ptr<Producer> RecordedFiles(std::vector<std::string> files) {
  return std::make_unique<RecordedFilesProducer>(std::move(files));
}

std::unique_ptr<Producer> FixedFile(std::string bytes, std::optional<uint32_t> tick, std::string source) {
  return std::make_unique<FixedFileProducer>(std::move(bytes), tick, std::move(source));
}

std::unique_ptr<Producer> RandomSlot(Producer& runs, std::optional<std::string> expected) {
  return std::make_unique<RandomSlotProducer>(runs, std::move(expected));
}

}  // namespace prepare
