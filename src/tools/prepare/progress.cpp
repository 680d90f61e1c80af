/*
 * Formats a test set's counts as an aligned table and keeps one status line up to date by
 * overwriting it. PrintSummary goes over the entries once to tally them, then prints the rows. In
 * Progress, Update decides whether to redraw and words the line, Draw overwrites the old one and
 * Clear blanks it. They share width_, the length of the line last drawn, where 0 means that
 * nothing is showing.
 */
#include "tools/prepare/progress.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

namespace prepare {

void PrintSummary(std::ostream& out, const TestSet& set) {
  int smallest = 0;
  int largest = 0;
  int bands[4] = {0, 0, 0, 0};
  int only_hundreds = 0;
  int only_two_hundreds = 0;
  for (const std::optional<SetEntry>& entry : set.ByNumber()) {
    if (!entry) continue;
    const test_file::Facts& f = entry->facts;
    // Zero stands for no file seen yet, so the first N is taken as it is.
    smallest = smallest == 0 ? f.n : std::min(smallest, f.n);
    largest = std::max(largest, f.n);
    ++bands[f.n <= 10 ? 0 : f.n <= 50 ? 1 : f.n < 100 ? 2 : 3];
    if (f.two_hundreds == 0) ++only_hundreds;
    if (f.hundreds == 0) ++only_two_hundreds;
  }
  const auto row = [&out](const std::string& what, int value) {
    out << "  " << std::left << std::setw(20) << what << std::right << std::setw(6) << value << '\n';
  };
  row("files written", set.Written());
  if (set.Kept() > 0) row("files kept", set.Kept());
  row("reruns", set.Reruns());
  if (set.Size() == 0) return;
  row("smallest N", smallest);
  row("largest N", largest);
  row("N from 1 to 10", bands[0]);
  row("N from 11 to 50", bands[1]);
  row("N from 51 to 99", bands[2]);
  row("N of 100", bands[3]);
  row("only 100s", only_hundreds);
  row("only 200s", only_two_hundreds);
}

Progress::Progress(std::ostream& out, int total, bool shown)
    : out_(out), total_(total), shown_(shown), start_(std::chrono::steady_clock::now()) {}

void Progress::Update(int done) {
  if (!shown_) return;
  // The first call sets the baseline: files done before it don't count towards the speed. If it
  // came with 40, then 100 three seconds later gives 60 / 3 = 20 files/s.
  if (first_done_ < 0) {
    first_done_ = done;
    start_ = std::chrono::steady_clock::now();
  }
  const auto now = std::chrono::steady_clock::now();
  // A terminal needs no more than ten redraws a second.
  if (width_ > 0 && done < total_ && now - drawn_at_ < std::chrono::milliseconds(100)) return;
  drawn_at_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const int made = done - first_done_;
  // A rate of 0 picks the short line below, which keeps the time left from dividing by zero.
  const double rate = seconds > 0 && made > 0 ? made / seconds : 0;
  char line[128];
  if (rate > 0) {
    std::snprintf(line, sizeof(line), "%d/%d files, %.0f files/s, %.0f s left", done, total_, rate,
                  (total_ - done) / rate);
  } else {
    std::snprintf(line, sizeof(line), "%d/%d files", done, total_);
  }
  Draw(line);
}

void Progress::Clear() {
  if (width_ == 0) return;
  // This also sets width_ back to 0, so the next Update draws without waiting.
  Draw("");
  out_ << '\r' << std::flush;
}

// Blanks cover what is left of a longer line before: no terminal codes.
void Progress::Draw(const std::string& line) {
  const size_t width = line.size();
  out_ << '\r' << line;
  // After a line of 30 characters, one of 24 is followed by 6 blanks.
  if (width < width_) out_ << std::string(width_ - width, ' ');
  out_ << std::flush;
  width_ = width;
}

}  // namespace prepare
