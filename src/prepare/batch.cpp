#include "prepare/batch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tool_os/tool_os.h"
#include "platform/platform.h"
#include "prepare/manifest.h"
#include "prepare/progress.h"
#include "prepare/test_set.h"
#include "test_file/test_file.h"

namespace fs = std::filesystem;

namespace prepare {
namespace {

constexpr int kInterruptedStatus = 130;

void Error(const std::string& message) { std::cerr << "tervalo-prepare: " << message << '\n'; }

std::optional<std::string> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string Shown(const fs::path& path) { return path.string(); }

// The generator's report, its CR LF line ends made the stream's own.
std::string TextLines(std::string report) {
  for (size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos;) report.erase(at, 1);
  return report;
}

// The generator the options name, or the one beside this program, or the
// one on PATH.
std::string FindGenerator(const Options& options) {
  if (!options.generator.empty()) return options.generator;
  const std::string name = tool_os::ExecutableName("tervalo-gen");
  const std::string beside = tool_os::ProgramFolder();
  std::error_code ignored;
  if (!beside.empty() && fs::is_regular_file(fs::path(beside) / name, ignored)) {
    return (fs::path(beside) / name).string();
  }
  return tool_os::FindOnPath(name);
}

// Paces the runs of the generator by the platform's clock, which the
// generator seeds from, so that no two runs share a seed: each run starts
// after the tick has moved past the seed of the one before, which its file
// tells, or, for a file no tick of the window explains, past the tick read
// once that run had ended, which is no earlier.
class TickPacer {
 public:
  void WaitForNewTick() const {
    if (!last_) return;
    while (static_cast<int32_t>(platform::TickCount() - *last_) <= 0) std::this_thread::yield();
  }
  void RunStarts() { before_ = platform::TickCount(); }
  void RunEnded() {
    after_ = platform::TickCount();
    last_ = after_;
  }
  // The tick of the run's file, searched from the tick before the run to
  // the one after it.
  std::optional<uint32_t> TickOf(const std::string& bytes) {
    const std::optional<uint32_t> tick = test_file::FindTick(bytes, before_, after_, kWindowLimit);
    if (tick) last_ = *tick;
    return tick;
  }
  uint32_t Before() const { return before_; }
  uint32_t After() const { return after_; }

 private:
  // A run takes a few ticks; a longer window means the clock jumped.
  static constexpr uint32_t kWindowLimit = 10000;
  uint32_t before_ = 0;
  uint32_t after_ = 0;
  std::optional<uint32_t> last_;
};

// The files --extremes adds, in their order after the random ones: what a
// random draw rarely gives.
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

// One file of the set and how it is made.
struct Slot {
  enum class Kind { kRandom, kExtreme, kReplay };
  int number;
  std::string name;
  Kind kind;
  int extreme = 0;                // for kExtreme: which of kExtremes
  std::optional<uint32_t> tick;   // for kReplay: the manifest's tick
  bool replaces = false;          // a file of that name is there to replace
};

class Batch {
 public:
  explicit Batch(const Options& options)
      : options_(options),
        folder_(options.folder),
        width_(NameWidth(options.count + (options.extremes ? kExtremeCount : 0))) {}

  int Run();

 private:
  std::string NameOf(int number) const { return TestFileName(options_.pattern, number, width_); }
  int Verify();
  bool PlanSlots();
  bool SurveyFolder();
  std::map<std::string, uint32_t> TicksOfTheOldManifest() const;
  int MakeSlot(const Slot& slot);
  int RunGenerator(const Slot& slot);
  int RenderFromTicks(const Slot& slot);
  int FindExtreme(const Slot& slot);
  int GiveUpOnRepeats(const Slot& slot, const std::string& holder, const std::string& after);
  int PlaceRendered(const Slot& slot, const std::string& bytes, uint32_t tick);
  int Place(const Slot& slot, const std::string& bytes, std::optional<uint32_t> tick);
  int Finish(int status);
  void ListLeftovers() const;
  bool Quiet() const { return options_.quiet; }
  void Warn(const std::string& message) const {
    if (!Quiet()) Error(message);
  }

  const Options& options_;
  const fs::path folder_;
  const int width_;
  std::string generator_;
  std::unique_ptr<tool_os::FolderLock> lock_;
  fs::path scratch_;
  bool keep_scratch_ = false;
  std::vector<Slot> slots_;
  TestSet set_;
  TickPacer pacer_;
  uint32_t first_tick_ = 0;  // where the search for extreme cases starts
  uint32_t next_tick_ = 0;   // --from-tick: the next tick to try
  std::unique_ptr<Progress> progress_;
  int written_ = 0;
  int reruns_ = 0;
  int missing_ticks_ = 0;
};

int Batch::Run() {
  if (options_.mode == Mode::kVerify) return Verify();
  if (options_.mode == Mode::kBatch) {
    generator_ = FindGenerator(options_);
    if (generator_.empty()) {
      Error("cannot find the generator " + tool_os::ExecutableName("tervalo-gen") +
            " beside this program or on PATH (name it with --generator)");
      return 1;
    }
  }
  if (!PlanSlots()) return 1;
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error || !fs::is_directory(folder_)) {
    Error("cannot make the folder " + Shown(folder_) + (error ? ": " + error.message() : ""));
    return 1;
  }
  bool in_use = false;
  std::string reason;
  lock_ = tool_os::LockFolder(folder_.string(), &in_use, &reason);
  if (!lock_) {
    Error(in_use ? "another tervalo-prepare is at work in " + Shown(folder_) + "; nothing was written"
                 : reason);
    return 1;
  }
  if (!SurveyFolder()) return 1;
  scratch_ = tool_os::MakeScratchFolder(folder_.string(), &reason);
  if (scratch_.empty()) {
    Error(reason);
    return 1;
  }

  first_tick_ = options_.mode == Mode::kFromTick ? options_.first_tick : platform::TickCount();
  next_tick_ = options_.first_tick;
  progress_ = std::make_unique<Progress>(std::cerr, static_cast<int>(slots_.size()),
                                         !Quiet() && tool_os::StandardErrorIsTerminal());
  tool_os::CatchInterrupts();
  // The extreme cases first, so that the random files are made distinct
  // from them; they keep their numbers after the random ones.
  std::stable_partition(slots_.begin(), slots_.end(),
                        [](const Slot& s) { return s.kind == Slot::Kind::kExtreme; });
  progress_->Update(static_cast<int>(set_.Entries().size()));
  for (const Slot& slot : slots_) {
    if (set_.Has(slot.number)) continue;
    if (tool_os::Interrupted()) break;
    if (const int status = MakeSlot(slot); status != 0) return Finish(status);
    progress_->Update(static_cast<int>(set_.Entries().size()));
  }
  return Finish(tool_os::Interrupted() ? kInterruptedStatus : 0);
}

// The files of the set: the random ones and the extreme cases, or the rows
// of the manifest to replay.
bool Batch::PlanSlots() {
  if (options_.mode == Mode::kReplay) {
    std::string reason;
    const auto rows = ReadManifest(options_.manifest, &reason);
    if (!rows) {
      Error(reason);
      return false;
    }
    int number = 0;
    for (const ManifestRow& row : *rows) {
      slots_.push_back(Slot{++number, row.name, Slot::Kind::kReplay, 0, row.tick});
    }
    return true;
  }
  for (int number = 1; number <= options_.count; ++number) {
    slots_.push_back(Slot{number, NameOf(number), Slot::Kind::kRandom});
  }
  if (options_.extremes) {
    for (int i = 0; i < kExtremeCount; ++i) {
      const int number = options_.count + 1 + i;
      slots_.push_back(Slot{number, NameOf(number), Slot::Kind::kExtreme, i});
    }
  }
  return true;
}

// Which files need making, before anything runs: an existing file stops
// the batch unless --force replaces it or --resume keeps it.
bool Batch::SurveyFolder() {
  const std::map<std::string, uint32_t> old_ticks = TicksOfTheOldManifest();
  for (Slot& slot : slots_) {
    const fs::path path = folder_ / slot.name;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) continue;
    if (!fs::is_regular_file(status)) {
      Error(Shown(path) + " exists and is not a file; nothing was written");
      return false;
    }
    if (options_.resume) {
      const std::optional<std::string> bytes = ReadBytes(path);
      const bool fits = bytes && test_file::Problem(*bytes).empty() &&
                        (slot.kind != Slot::Kind::kExtreme || kExtremes[slot.extreme].is(*bytes));
      if (fits) {
        std::optional<uint32_t> tick;
        const auto old = old_ticks.find(slot.name);
        if (old != old_ticks.end() && test_file::Render(old->second) == *bytes) tick = old->second;
        if (!tick) {
          ++missing_ticks_;
          Warn(Shown(path) + " is kept without a tick: no manifest names the tick that makes it");
        }
        set_.Add(slot.number, slot.name, *bytes, tick, true);
        continue;
      }
      if (!options_.force) {
        Error(Shown(path) + " is not a valid test file" +
              (slot.kind == Slot::Kind::kExtreme ? std::string(" of ") + kExtremes[slot.extreme].what : "") +
              "; nothing was written (--force replaces it)");
        return false;
      }
    } else if (!options_.force) {
      Error(Shown(path) + " exists; nothing was written (--force replaces it" +
            (options_.mode == Mode::kReplay ? ")" : ", --resume keeps it)"));
      return false;
    }
    slot.replaces = true;
  }
  return true;
}

// Resuming with the manifest of the earlier batch: the ticks it recorded.
std::map<std::string, uint32_t> Batch::TicksOfTheOldManifest() const {
  std::map<std::string, uint32_t> ticks;
  std::error_code ignored;
  if (!options_.resume || options_.manifest.empty() || !fs::exists(options_.manifest, ignored)) {
    return ticks;
  }
  std::string reason;
  const auto rows = ReadManifest(options_.manifest, &reason);
  if (!rows) {
    Warn(reason + "; the kept files get no tick from it");
    return ticks;
  }
  for (const ManifestRow& row : *rows) {
    if (row.tick) ticks[row.name] = *row.tick;
  }
  return ticks;
}

int Batch::MakeSlot(const Slot& slot) {
  switch (slot.kind) {
    case Slot::Kind::kReplay:
      if (!slot.tick) {
        Error(slot.name + " has no tick in " + options_.manifest + " and cannot be rebuilt");
        return 1;
      }
      return PlaceRendered(slot, test_file::Render(*slot.tick), *slot.tick);
    case Slot::Kind::kExtreme:
      return FindExtreme(slot);
    case Slot::Kind::kRandom:
      break;
  }
  return options_.mode == Mode::kFromTick ? RenderFromTicks(slot) : RunGenerator(slot);
}

// Runs the generator for the slot's number until its file repeats no file of
// the set, then places it. Gives 0, or the status the batch ends with.
int Batch::RunGenerator(const Slot& slot) {
  const fs::path made = scratch_ / "TERVALO.INP";
  for (int run = 1;; ++run) {
    pacer_.WaitForNewTick();
    pacer_.RunStarts();
    const tool_os::ChildOutcome child =
        tool_os::RunChild(generator_, std::to_string(slot.number), scratch_.string());
    pacer_.RunEnded();
    if (!child.started) {
      Error(child.error);
      return 1;
    }
    if (child.status != 0) {
      progress_->Clear();
      Error(generator_ + " failed on test " + std::to_string(slot.number) + " with status " +
            std::to_string(child.status) + "; what it wrote is removed with the scratch folder" +
            (child.output.empty() ? "" : "; its report:"));
      std::cerr << TextLines(child.output) << std::flush;
      return child.status;
    }
    const std::optional<std::string> bytes = ReadBytes(made);
    if (!bytes) {
      Error(generator_ + " wrote no TERVALO.INP for test " + std::to_string(slot.number));
      return 1;
    }
    if (const std::string problem = test_file::Problem(*bytes); !problem.empty()) {
      progress_->Clear();
      Error("the file of test " + std::to_string(slot.number) + " is not in the generator's format: " +
            problem + "; it is kept for inspection as " + Shown(made));
      keep_scratch_ = true;
      return 1;
    }
    const std::optional<uint32_t> tick = pacer_.TickOf(*bytes);
    if (const std::string* holder = set_.Holder(*bytes)) {
      if (run >= options_.tries) {
        return GiveUpOnRepeats(slot, *holder, " after " + std::to_string(run) + " runs");
      }
      ++reruns_;
      continue;
    }
    if (!tick) {
      ++missing_ticks_;
      Warn("no tick from " + std::to_string(pacer_.Before()) + " to " + std::to_string(pacer_.After()) +
           " makes the file of test " + std::to_string(slot.number) + "; it is kept without one");
    }
    return Place(slot, *bytes, tick);
  }
}

// The next tick whose file repeats no file of the set.
int Batch::RenderFromTicks(const Slot& slot) {
  for (int tries = 1;; ++tries) {
    const uint32_t tick = next_tick_++;
    const std::string bytes = test_file::Render(tick);
    if (const std::string* holder = set_.Holder(bytes)) {
      if (tries >= options_.tries) {
        return GiveUpOnRepeats(slot, *holder, " at tick " + std::to_string(tick) + ", after " +
                                                  std::to_string(tries) + " ticks");
      }
      ++reruns_;
      continue;
    }
    return PlaceRendered(slot, bytes, tick);
  }
}

// A test number whose file keeps repeating one of the set.
int Batch::GiveUpOnRepeats(const Slot& slot, const std::string& holder, const std::string& after) {
  progress_->Clear();
  Error("test " + std::to_string(slot.number) + " still repeats " + Shown(folder_ / holder) + after +
        "; giving up");
  return 1;
}

// The first tick from the batch's first on whose file is the slot's extreme
// case and repeats no file of the set.
int Batch::FindExtreme(const Slot& slot) {
  const Extreme& extreme = kExtremes[slot.extreme];
  for (uint32_t step = 0; step < kExtremeSearchLimit; ++step) {
    const uint32_t tick = first_tick_ + step;
    const std::string bytes = test_file::Render(tick);
    if (!extreme.is(bytes)) continue;
    if (const std::string* holder = set_.Holder(bytes)) {
      if (slot.extreme < 2) {
        // Only one file is that case, and the set has it already.
        Warn(Shown(folder_ / *holder) + " already holds " + extreme.what + "; " + slot.name +
             " is left out");
        return 0;
      }
      continue;
    }
    return PlaceRendered(slot, bytes, tick);
  }
  Error("no tick within " + std::to_string(kExtremeSearchLimit) + " of " + std::to_string(first_tick_) +
        " gives " + extreme.what);
  return 1;
}

// Checks a file made in this process, writes it to the scratch folder and
// places it.
int Batch::PlaceRendered(const Slot& slot, const std::string& bytes, uint32_t tick) {
  if (const std::string problem = test_file::Problem(bytes); !problem.empty()) {
    Error("the file made for " + slot.name + " is not in the generator's format: " + problem);
    return 1;
  }
  const fs::path made = scratch_ / "TERVALO.INP";
  std::ofstream out(made, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) {
    std::error_code ignored;
    fs::remove(made, ignored);
    Error("cannot write the file of " + slot.name + " in " + Shown(scratch_) +
          " (is the disk full?); it was removed");
    return 1;
  }
  return Place(slot, bytes, tick);
}

// Moves the checked file of the scratch folder to the slot's name, in one
// step that replaces nothing unless the slot replaces a file.
int Batch::Place(const Slot& slot, const std::string& bytes, std::optional<uint32_t> tick) {
  const fs::path made = scratch_ / "TERVALO.INP";
  const fs::path target = folder_ / slot.name;
  std::string reason;
  switch (tool_os::PlaceFile(made.string(), target.string(), slot.replaces, &reason)) {
    case tool_os::Placement::kPlaced:
      set_.Add(slot.number, slot.name, bytes, tick, false);
      ++written_;
      return 0;
    case tool_os::Placement::kExists:
      Error(Shown(target) + " appeared while the batch ran and was left alone");
      return 1;
    case tool_os::Placement::kNoSpace: {
      std::error_code ignored;
      fs::remove(made, ignored);
      Error("no room to place " + Shown(target) + ": the disk is full; the file was removed");
      return 1;
    }
    case tool_os::Placement::kFailed:
      break;
  }
  Error(reason);
  return 1;
}

// Whatever ended the batch: the scratch folder goes (unless it holds a file
// to inspect), the manifest and the summary tell what the folder now holds.
int Batch::Finish(int status) {
  progress_->Clear();
  if (!keep_scratch_) {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }
  if (options_.mode != Mode::kReplay && !options_.manifest.empty() && !set_.Entries().empty()) {
    std::string reason;
    if (!WriteManifest(options_.manifest, set_, &reason)) {
      Error(reason);
      if (status == 0) status = 1;
    }
  }
  if (status == kInterruptedStatus) {
    Error("interrupted with " + std::to_string(set_.Entries().size()) + " of " +
          std::to_string(slots_.size()) + " files in " + Shown(folder_) +
          ", each complete; --resume makes the rest");
  }
  if (status != 0) return status;
  if (options_.mode != Mode::kReplay) ListLeftovers();
  if (!Quiet()) {
    std::cerr << "tervalo-prepare: " << set_.Entries().size() << " files in " << Shown(folder_);
    if (missing_ticks_ > 0) std::cerr << ", " << missing_ticks_ << " of them without a tick";
    std::cerr << '\n';
    PrintSummary(std::cerr, set_, written_, reruns_);
  }
  return 0;
}

// Files that have the form of the set's names but are not among them: what
// an earlier, larger or differently numbered set left behind.
void Batch::ListLeftovers() const {
  std::vector<std::string> leftovers;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    const std::optional<int> number = NumberInName(options_.pattern, name);
    if (!number) continue;
    const auto slot = std::find_if(slots_.begin(), slots_.end(),
                                   [&name](const Slot& s) { return s.name == name; });
    if (slot == slots_.end()) leftovers.push_back(name);
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const std::string& name : leftovers) {
    Error(Shown(folder_ / name) + " is left from another set: not part of this one, not replaced");
  }
}

// Each file of the manifest against the file its tick makes, in memory:
// those that differ or are missing are listed on standard output.
int Batch::Verify() {
  std::string reason;
  const auto rows = ReadManifest(options_.manifest, &reason);
  if (!rows) {
    Error(reason);
    return 1;
  }
  int bad = 0;
  for (const ManifestRow& row : *rows) {
    const fs::path path = folder_ / row.name;
    const std::optional<std::string> bytes = ReadBytes(path);
    std::string verdict;
    if (!bytes) {
      verdict = "missing";
    } else if (!row.tick) {
      verdict = "no tick to verify against";
    } else if (*bytes != test_file::Render(*row.tick)) {
      verdict = "differs from the file of tick " + std::to_string(*row.tick);
    }
    if (verdict.empty()) continue;
    ++bad;
    std::cout << Shown(path) << ": " << verdict << '\n';
  }
  std::cout << std::flush;
  if (!Quiet()) {
    std::cerr << "tervalo-prepare: " << rows->size() - static_cast<size_t>(bad) << " of " << rows->size()
              << " files in " << Shown(folder_) << " are the files of their ticks\n";
  }
  return bad == 0 ? 0 : 1;
}

}  // namespace

int RunBatch(const Options& options) { return Batch(options).Run(); }

}  // namespace prepare
