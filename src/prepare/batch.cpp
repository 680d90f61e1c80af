#include "prepare/batch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "prepare/render.h"
#include "prepare/report.h"
#include "kit/system.h"
#include "prepare/test_set.h"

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
  const std::string name = kit::ExecutableName("tervalo-gen");
  const std::string beside = kit::ProgramFolder();
  std::error_code ignored;
  if (!beside.empty() && fs::is_regular_file(fs::path(beside) / name, ignored)) {
    return (fs::path(beside) / name).string();
  }
  return kit::FindOnPath(name);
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
    const std::optional<uint32_t> tick = FindTick(bytes, before_, after_, kWindowLimit);
    if (tick) last_ = *tick;
    return tick;
  }

 private:
  // A run takes a few ticks; a longer window means the clock jumped.
  static constexpr uint32_t kWindowLimit = 10000;
  uint32_t before_ = 0;
  uint32_t after_ = 0;
  std::optional<uint32_t> last_;
};

class Batch {
 public:
  explicit Batch(const Options& options)
      : options_(options),
        folder_(options.folder),
        width_(NameWidth(options.count)),
        progress_(std::cerr, options.count, !options.quiet && kit::StandardErrorIsTerminal()) {}

  int Run();

 private:
  std::string NameOf(int number) const { return TestFileName(options_.pattern, number, width_); }
  bool SurveyFolder();
  int MakeFile(int number);
  int Finish(int status);
  void ListLeftovers() const;

  const Options& options_;
  const fs::path folder_;
  const int width_;
  std::string generator_;
  std::unique_ptr<kit::FolderLock> lock_;
  fs::path scratch_;
  bool keep_scratch_ = false;
  TestSet set_;
  std::vector<int> to_make_;
  std::vector<bool> replaces_;  // per number: a file of that name is there
  TickPacer pacer_;
  Progress progress_;
  int written_ = 0;
  int reruns_ = 0;
};

int Batch::Run() {
  generator_ = FindGenerator(options_);
  if (generator_.empty()) {
    Error("cannot find the generator " + kit::ExecutableName("tervalo-gen") +
          " beside this program or on PATH (name it with --generator)");
    return 1;
  }
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error || !fs::is_directory(folder_)) {
    Error("cannot make the folder " + Shown(folder_) + (error ? ": " + error.message() : ""));
    return 1;
  }
  bool in_use = false;
  std::string reason;
  lock_ = kit::LockFolder(folder_.string(), &in_use, &reason);
  if (!lock_) {
    Error(in_use ? "another tervalo-prepare is at work in " + Shown(folder_) + "; nothing was written"
                 : reason);
    return 1;
  }
  if (!SurveyFolder()) return 1;

  scratch_ = kit::MakeScratchFolder(folder_.string(), &reason);
  if (scratch_.empty()) {
    Error(reason);
    return 1;
  }
  kit::CatchInterrupts();
  progress_.Update(static_cast<int>(set_.Entries().size()));
  for (const int number : to_make_) {
    if (kit::Interrupted()) break;
    if (const int status = MakeFile(number); status != 0) return Finish(status);
    progress_.Update(static_cast<int>(set_.Entries().size()));
  }
  return Finish(kit::Interrupted() ? kInterruptedStatus : 0);
}

// Which numbers need a file, before anything runs: an existing file stops
// the batch unless --force replaces it or --resume keeps it.
bool Batch::SurveyFolder() {
  replaces_.assign(options_.count + 1, false);
  for (int number = 1; number <= options_.count; ++number) {
    const fs::path path = folder_ / NameOf(number);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) {
      to_make_.push_back(number);
      continue;
    }
    if (!fs::is_regular_file(status)) {
      Error(Shown(path) + " exists and is not a file; nothing was written");
      return false;
    }
    if (options_.resume) {
      const std::optional<std::string> bytes = ReadBytes(path);
      if (bytes && FormatProblem(*bytes).empty()) {
        set_.Add(number, NameOf(number), *bytes, std::nullopt, true);
        continue;
      }
      if (!options_.force) {
        Error(Shown(path) + " is not a valid test file; nothing was written (--force replaces it)");
        return false;
      }
    } else if (!options_.force) {
      Error(Shown(path) + " exists; nothing was written (--force replaces it, --resume keeps it)");
      return false;
    }
    replaces_[number] = true;
    to_make_.push_back(number);
  }
  return true;
}

// Runs the generator for `number` until its file repeats no kept one, then
// places it. Gives 0, or the status the batch ends with.
int Batch::MakeFile(int number) {
  const fs::path made = scratch_ / "TERVALO.INP";
  const fs::path target = folder_ / NameOf(number);
  for (int run = 1;; ++run) {
    pacer_.WaitForNewTick();
    pacer_.RunStarts();
    const kit::ChildOutcome child =
        kit::RunChild(generator_, std::to_string(number), scratch_.string());
    pacer_.RunEnded();
    if (!child.started) {
      Error(child.error);
      return 1;
    }
    if (child.status != 0) {
      progress_.Clear();
      Error(generator_ + " failed on test " + std::to_string(number) + " with status " +
            std::to_string(child.status) + (child.output.empty() ? "" : "; its report:"));
      std::cerr << TextLines(child.output) << std::flush;
      return child.status;
    }
    const std::optional<std::string> bytes = ReadBytes(made);
    if (!bytes) {
      Error(generator_ + " wrote no TERVALO.INP for test " + std::to_string(number));
      return 1;
    }
    if (const std::string problem = FormatProblem(*bytes); !problem.empty()) {
      progress_.Clear();
      Error("the file of test " + std::to_string(number) + " is not in the generator's format: " +
            problem + "; it is kept for inspection as " + Shown(made));
      keep_scratch_ = true;
      return 1;
    }
    const std::optional<uint32_t> tick = pacer_.TickOf(*bytes);
    if (const std::string* holder = set_.Holder(*bytes)) {
      if (run >= options_.tries) {
        progress_.Clear();
        Error("test " + std::to_string(number) + " still repeats " + Shown(folder_ / *holder) +
              " after " + std::to_string(run) + " runs; giving up");
        return 1;
      }
      ++reruns_;
      continue;
    }
    std::string reason;
    switch (kit::PlaceFile(made.string(), target.string(), replaces_[number], &reason)) {
      case kit::Placement::kPlaced:
        set_.Add(number, NameOf(number), *bytes, tick, false);
        ++written_;
        return 0;
      case kit::Placement::kExists:
        Error(Shown(target) + " appeared while the batch ran and was left alone");
        return 1;
      case kit::Placement::kNoSpace: {
        std::error_code ignored;
        fs::remove(made, ignored);
        Error("no room to place " + Shown(target) + ": the disk is full; the file was removed");
        return 1;
      }
      case kit::Placement::kFailed:
        Error(reason);
        return 1;
    }
  }
}

// Whatever ended the batch: the scratch folder goes (unless it holds a file
// to inspect), the manifest and the summary tell what the folder now holds.
int Batch::Finish(int status) {
  progress_.Clear();
  if (!keep_scratch_) {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }
  if (!options_.manifest.empty() && !set_.Entries().empty()) {
    std::string reason;
    if (!WriteManifest(options_.manifest, set_, &reason)) {
      Error(reason);
      if (status == 0) status = 1;
    }
  }
  if (status == kInterruptedStatus) {
    Error("interrupted with " + std::to_string(set_.Entries().size()) + " of " +
          std::to_string(options_.count) + " files in " + Shown(folder_) +
          ", each complete; --resume makes the rest");
  }
  if (status == 0) ListLeftovers();
  if (!options_.quiet && status == 0) {
    std::cerr << "tervalo-prepare: " << options_.count << " files in " << Shown(folder_) << '\n';
    PrintSummary(std::cerr, set_, written_, reruns_);
  }
  return status;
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
    if (*number >= 1 && *number <= options_.count && name == NameOf(*number)) continue;
    leftovers.push_back(name);
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const std::string& name : leftovers) {
    Error(Shown(folder_ / name) + " is left from another set: not part of this one, not replaced");
  }
}

}  // namespace

int RunBatch(const Options& options) { return Batch(options).Run(); }

}  // namespace prepare
