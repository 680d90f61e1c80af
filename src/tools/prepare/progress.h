// What tervalo-prepare writes about a set on standard error: the summary
// table and the progress line.
#ifndef TERVALO_TOOLS_PREPARE_PROGRESS_H_
#define TERVALO_TOOLS_PREPARE_PROGRESS_H_

#include <chrono>
#include <ostream>
#include <string>

#include "tools/prepare/test_set.h"

namespace prepare {

// The short table of the set: files written, kept and reruns, the smallest
// and largest N, the bands of N, and files of one weight only.
void PrintSummary(std::ostream& out, const TestSet& set);

// One line, redrawn in place on a terminal: done/total, speed, time left.
class Progress {
 public:
  Progress(std::ostream& out, int total, bool shown);
  void Update(int done);
  void Clear();

 private:
  void Draw(const std::string& line);

  std::ostream& out_;
  int total_;
  bool shown_;
  size_t width_ = 0;  // of the line on the screen
  int first_done_ = -1;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_at_;
};

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_PROGRESS_H_
