#include "tools/prepare/tick_search.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "tools/os/processors.h"
#include "tools/prepare/tick_facts.h"

namespace prepare {
namespace {

constexpr uint64_t kTickSpace = uint64_t{1} << 32;
// A chunk takes a core a few milliseconds: small enough that the workers
// see a stop soon after it, large enough that handing it out costs nothing.
constexpr uint64_t kChunkTicks = 1 << 14;
// The ticks computed between two looks at the stop flag.
constexpr size_t kFactsBlock = 1024;
// Chunks made ahead of the one the calling thread takes next, per thread.
constexpr size_t kAheadPerThread = 4;
constexpr auto kInterruptPoll = std::chrono::milliseconds(2);
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// The files the conditions take, as a table: by_n[n][h] for a file of N = n
// with h weights of 100.
struct Wanted {
  CountSet counts;  // the N of some wanted file
  std::bitset<101> by_n[101];
};

bool Meets(const TickCondition& condition, uint32_t value) {
  switch (condition.kind) {
    case TickCondition::Kind::kRange:
      return condition.low <= value && value <= condition.high;
    case TickCondition::Kind::kEven:
      return value % 2 == 0;
    case TickCondition::Kind::kOdd:
      return value % 2 == 1;
  }
  return false;
}

Wanted WantedBy(const std::vector<TickCondition>& conditions) {
  Wanted wanted;
  for (uint32_t n = 1; n <= 100; ++n) {
    for (uint32_t h = 0; h <= n; ++h) {
      const bool meets = std::all_of(conditions.begin(), conditions.end(), [&](const TickCondition& condition) {
        const uint32_t value = condition.of == TickCondition::Of::kN          ? n
                               : condition.of == TickCondition::Of::kHundreds ? h
                                                                              : n - h;
        return Meets(condition, value);
      });
      wanted.by_n[n][h] = meets;
      if (meets) wanted.counts.set(n);
    }
  }
  return wanted;
}

// Appends the wanted ticks of [first, first + count) to `ticks`, in order.
// False, with part of them, when `stop` was set on the way.
bool WantedTicksIn(uint64_t first, uint64_t count, const Wanted& wanted, const std::atomic<bool>& stop,
                   std::vector<uint32_t>* ticks) {
  test_file::Facts facts[kFactsBlock];
  for (uint64_t done = 0; done < count; done += kFactsBlock) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kFactsBlock, count - done));
    const uint64_t start = first + done;
    FactsOfTicks(static_cast<uint32_t>(start), std::span(facts, size), wanted.counts);
    for (size_t k = 0; k < size; ++k) {
      if (wanted.by_n[facts[k].n][facts[k].hundreds]) ticks->push_back(static_cast<uint32_t>(start + k));
    }
  }
  return true;
}

// The search's chunks of kChunkTicks ticks from `first`, made by worker
// threads in order, each at most a window ahead of the chunk the calling
// thread takes next. Without a worker (none could be started) the calling
// thread makes each chunk as it takes it.
class Chunks {
 public:
  Chunks(uint64_t first, uint64_t total, const Wanted& wanted, int threads)
      : first_(first), total_(total), wanted_(wanted), slots_(kAheadPerThread * static_cast<size_t>(threads)) {
    for (int thread = 0; thread < threads; ++thread) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~Chunks() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  uint64_t Count() const { return (total_ + kChunkTicks - 1) / kChunkTicks; }
  uint64_t End(uint64_t index) const { return std::min(total_, (index + 1) * kChunkTicks); }

  // The wanted ticks of chunk `index`, the one after the chunk taken last,
  // waiting for it at most `wait`. False when it is not ready yet.
  bool Take(uint64_t index, std::chrono::milliseconds wait, std::vector<uint32_t>* ticks) {
    ticks->clear();
    const uint64_t start = index * kChunkTicks;
    if (workers_.empty()) return WantedTicksIn(first_ + start, End(index) - start, wanted_, stop_, ticks);
    std::unique_lock lock(mutex_);
    std::optional<std::vector<uint32_t>>& slot = slots_[index % slots_.size()];
    if (!ready_.wait_for(lock, wait, [&slot] { return slot.has_value(); })) return false;
    *ticks = std::move(*slot);
    slot.reset();
    taken_ = index + 1;
    lock.unlock();
    room_.notify_all();
    return true;
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      room_.wait(lock, [this] { return stop_ || next_ >= Count() || next_ < taken_ + slots_.size(); });
      if (stop_ || next_ >= Count()) return;
      const uint64_t index = next_++;
      lock.unlock();
      std::vector<uint32_t> ticks;
      const bool whole =
          WantedTicksIn(first_ + index * kChunkTicks, End(index) - index * kChunkTicks, wanted_, stop_, &ticks);
      lock.lock();
      if (!whole) return;
      slots_[index % slots_.size()] = std::move(ticks);
      ready_.notify_all();
    }
  }

  const uint64_t first_;
  const uint64_t total_;
  const Wanted& wanted_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a chunk was made
  std::condition_variable room_;   // a chunk was taken, or the search stops
  std::atomic<bool> stop_ = false;
  uint64_t next_ = 0;                                        // the chunk a worker makes next
  uint64_t taken_ = 0;                                       // the chunks the calling thread has taken
  std::vector<std::optional<std::vector<uint32_t>>> slots_;  // chunk i in slot i % size
  std::vector<std::thread> workers_;
};

}  // namespace

namespace {

// The calling thread's side of a search: takes the chunks in order and
// offers their ticks to `accept`.
class Taker {
 public:
  Taker(const TickSearch& search, const std::function<bool(uint32_t)>& accept, const std::function<bool()>& interrupted,
        const std::function<void(uint64_t)>& progress)
      : search_(search), accept_(accept), interrupted_(interrupted), progress_(progress) {}

  // Takes the chunks of `chunks` in order until `want` ticks are taken,
  // the chunks run out or an interrupt comes.
  void Run(Chunks& chunks, TickSearchResult* result) {
    std::vector<uint32_t> ticks;
    for (uint64_t index = 0; index < chunks.Count(); ++index) {
      while (!chunks.Take(index, kInterruptPoll, &ticks)) {
        if (Interrupted(result)) return;
        Report(*result);
      }
      for (size_t k = 0; k < ticks.size(); ++k) {
        // The fate of the ticks below this one is known.
        result->searched = ticks[k] - search_.from;
        if (k % 64 == 0 && Interrupted(result)) return;
        if (!accept_(ticks[k])) continue;
        result->ticks.push_back(ticks[k]);
        if (result->ticks.size() == search_.want) {
          ++result->searched;
          return;
        }
      }
      result->searched = chunks.End(index);
      if (Interrupted(result)) return;
      Report(*result);
    }
    result->met_limit = true;
  }

 private:
  bool Interrupted(TickSearchResult* result) {
    if (!interrupted_ || !interrupted_()) return false;
    result->interrupted = true;
    return true;
  }

  void Report(const TickSearchResult& result) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - reported_at_ < kProgressEvery) return;
    reported_at_ = now;
    progress_(result.searched);
  }

  const TickSearch& search_;
  const std::function<bool(uint32_t)>& accept_;
  const std::function<bool()>& interrupted_;
  const std::function<void(uint64_t)>& progress_;
  std::chrono::steady_clock::time_point reported_at_ = std::chrono::steady_clock::now();
};

}  // namespace

TickSearchResult FindTicks(const TickSearch& search, const std::function<bool(uint32_t)>& accept,
                           const std::function<bool()>& interrupted, const std::function<void(uint64_t)>& progress) {
  TickSearchResult result;
  if (search.want == 0) return result;
  const uint64_t total = std::min<uint64_t>(search.limit, kTickSpace - search.from);
  const Wanted wanted = WantedBy(search.conditions);
  if (wanted.counts.none()) {
    result.searched = total;
    result.met_limit = true;
    return result;
  }
  const uint64_t chunk_count = (total + kChunkTicks - 1) / kChunkTicks;
  const int cores = search.threads > 0 ? search.threads : tool_os::ProcessorsOfThisProcess();
  const int threads = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(cores), chunk_count));
  Chunks chunks(search.from, total, wanted, threads);
  Taker(search, accept, interrupted, progress).Run(chunks, &result);
  return result;
}

}  // namespace prepare
