// What a child runs in on Windows, for child_windows.cpp alone: the pipe of
// its standard output and the reader that collects it, the job that holds
// it and all it starts, and the cores this program may give it.
#ifndef TERVALO_TOOLS_OS_WINDOWS_JOB_H_
#define TERVALO_TOOLS_OS_WINDOWS_JOB_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/os/child.h"

namespace tool_os {

// The pipe that carries a child's standard output: an overlapped read end,
// read with completion routines, so that a wait watches any number of them;
// the write end inheritable.
bool MakeOutputPipe(HANDLE* read_end, HANDLE* write_end, std::string* error);

// Collects a child's output: one read at a time is on its way, and its
// completion routine, which runs in an alertable wait of this thread, keeps
// its bytes and starts the next.
class OutputReader {
 public:
  // Keeps the first `limit` bytes (kOutputLimit for 0) of `pipe` in
  // `*output`.
  OutputReader(HANDLE pipe, std::string* output, int64_t limit);
  // Calls off the read on its way, and waits for its routine.
  ~OutputReader();
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

  // Whether a read is on its way: false once the pipe has ended.
  bool Open() const { return pending_; }
  // The bytes read, kept or not.
  int64_t Seen() const { return seen_; }

 private:
  void Start();
  static VOID CALLBACK Done(DWORD error, DWORD n, LPOVERLAPPED overlapped);

  // The overlapped structure first, so that the routine finds its reader.
  struct Request {
    OVERLAPPED overlapped;
    OutputReader* reader;
  };
  HANDLE pipe_;
  std::string* output_;
  const size_t limit_;
  Request request_{};
  char buffer_[16384];
  bool pending_ = false;
  int64_t seen_ = 0;
};

// The processors of each physical core that this program may use.
std::vector<ULONG_PTR> CoresOfThisProgram();

// Puts this program, once, in a job of its own that kills what it holds
// with its last handle, which this program alone has: a child is in it
// from its creation, as the system puts a process in its parent's jobs
// before it runs, so that it goes with this program however this program
// ends. (The job list of a child's creation is not one step under Wine.)
// Where the system nests no jobs, this program stays as it is.
void HoldThisProgramInAJob();

// The job of a child of `command`, made before it, that kills its
// processes with its last handle and holds them to the processors `core`
// (all for 0); null when the system gives none.
HANDLE MakeJob(const ChildCommand& command, ULONG_PTR core);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_WINDOWS_JOB_H_
