// The command lines of the tools, read as getopt_long-style tools read
// theirs: long options as --name VALUE or --name=VALUE, short ones bundled
// (-qf) and with their value attached (-t5, -n#.txt) or as the next word,
// options and operands in any order, "--" ending the options and "-" an
// operand.
#ifndef TERVALO_TOOLS_CLI_ARGUMENTS_H_
#define TERVALO_TOOLS_CLI_ARGUMENTS_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tool_cli {

struct OptionSpec {
  const char* long_name;  // "--name"
  char short_name;        // 'n', or 0 for none
  bool takes_value;
};

// An option as given: its row in the table, and its value.
struct GivenOption {
  size_t option;
  std::string value;
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
  // How many operands came before "--": those from here on came after it.
  // All of them when there was none.
  size_t operands_before_end = 0;
  std::string error;  // one line; empty when the words can be used
};

// The options and operands of `words` by `table`. An option outside the
// table, a value for a flag, or a value that is missing or empty is an
// error that names the option as it was written.
CommandLine ReadCommandLine(const std::vector<std::string>& words, std::span<const OptionSpec> table);

// Says why the command line cannot be used, then where the help is, on
// standard error; gives 2, the status of a misuse.
int Misuse(const std::string& reason);

}  // namespace tool_cli

#endif  // TERVALO_TOOLS_CLI_ARGUMENTS_H_
