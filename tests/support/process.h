// Runs a program as a child process and collects what a user would see.
#ifndef TERVALO_TESTS_SUPPORT_PROCESS_H_
#define TERVALO_TESTS_SUPPORT_PROCESS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where standard output goes: a file, a pipe read to its end, or a pipe
// whose reader is gone before the program writes, so that every write to
// standard output fails.
enum class OutputKind { kFile, kPipe, kClosedPipe };

struct Launch {
  std::string program;
  // The words after the program name. On Windows they are joined with
  // spaces into the command line as they stand: no quoting is added.
  std::vector<std::string> arguments;
  // On Windows only: the whole command line, used instead of `arguments`.
  std::string command_line;
  std::string directory;
  std::vector<std::pair<std::string, std::string>> environment;
  OutputKind output = OutputKind::kFile;
  // On Windows: the command line is UTF-8, and reaches the child through
  // the wide API; otherwise its bytes are the ANSI code page's.
  bool utf8 = false;
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome RunProgram(const Launch& run);

// A child started in the background; Wait gives what RunProgram gives.
class StartedProgram {
 public:
  explicit StartedProgram(const Launch& run);
  ~StartedProgram();  // waits for the child unless Wait did
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Asks the child to stop as Ctrl-C at its terminal does.
  void Interrupt();
  // Sends the child `signal` (on Windows: 2 as Ctrl-C, any other as
  // Ctrl-Break).
  void Signal(int signal);
  // The child's process number.
  unsigned long Pid() const;
  Outcome Wait();

 private:
  struct State;
  State* state_;
};

// The emulator that the tests put in front of every program of the build
// that they start, where the programs are built for another CPU; empty where
// they run as they are. Set by the build (TERVALO_TEST_EMULATOR), which then
// also stands a script for each of the tools that another program
// or a shell starts: the script starts the emulator itself.
const std::string& Emulator();

// The words that start `program` from a shell command line: its path,
// behind the emulator where it needs one.
std::string ShellCommand(const std::string& program);

// On Linux: a shell command that runs `program` with each system call it makes logged
// to `log`, one call a line: `name(arguments) = result`, where a write's
// bytes are shown only by strace (the emulator's log gives their address).
std::string TracedCommand(const std::string& program, const std::string& log);

// On Linux: why a tool cannot be killed at a chosen moment here, or empty:
// strace stops it with a signal as it enters the system call given, the
// Nth time (-e inject=CALL:signal=KILL:when=N).
std::string WhyNoKillAtAChosenMoment();

// On Linux: runs `script` with sh in `directory`; its exit status, or 128
// and the number of the signal that ended the shell.
int RunShell(const std::string& directory, const std::string& script);

// On Linux: `command` as a shell command that runs in a mount namespace of
// its own, where it may mount: behind `unshare -m` as root, and for any other
// user behind `unshare -Urm`, which makes a user namespace too.
std::string InMountNamespace(const std::string& command);

// On Linux: why InMountNamespace's commands cannot run here, or empty.
std::string MountNamespaceProblem();

// On Linux: the words before a shell command that run it as a user whom
// permissions bind: as root, setpriv's, which make it nobody (65534); none
// for any other user, whom they bind already.
std::string AsBoundUser();

// On Linux: why that user cannot read and run each of `programs`, or empty.
std::string BoundUserProblem(const std::vector<std::string>& programs);

// `text` as one word of a command line: quoted where the child splits the
// command line itself, as it stands where the system passes words.
std::string CommandLineWord(const std::string& text);

// A path of the test's file system as the programs under test name it.
std::string NativePath(const std::string& path);

// Holds a file open for writing the way another run of the generator does,
// until destroyed.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  intptr_t handle_;
};

#endif  // TERVALO_TESTS_SUPPORT_PROCESS_H_
