// The entry of the program on Windows, where no C run-time library starts
// it: the static constructors, main, the exit. The program reads its command
// line itself (GetCommandLineA), so main gets no arguments.
#include <windows.h>

extern "C" {

int main(int argc, char** argv);

// The constructors the linker lists between these two, after a first entry
// of -1 and up to a null one.
extern void (*__CTOR_LIST__[])();

// GCC calls this at the start of main on Windows, to run the constructors.
void __main() {
  static bool done = false;
  if (done) return;
  done = true;
  void (**constructor)() = __CTOR_LIST__ + 1;
  while (*constructor != nullptr) ++constructor;
  while (--constructor > __CTOR_LIST__) (*constructor)();
}

[[noreturn]] void tervalo_entry() { ExitProcess(static_cast<UINT>(main(0, nullptr))); }

}  // extern "C"
