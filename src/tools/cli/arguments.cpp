/*
 * Turns a list of words into options and operands in one pass from left to right. The loop hands
 * an option word to the long or the short reader, and both record what they find through one step
 * that checks its value. That step may consume the following word, so they share one cursor with
 * the loop. The first error ends the reading, and what was gathered before it stays in the result.
 */
#include "tools/cli/arguments.h"

#include <iostream>

#include "tools/cli/messages.h"

namespace tool_cli {
namespace {

class Reader {
 public:
  Reader(const std::vector<std::string>& words, std::span<const OptionSpec> table) : words_(words), table_(table) {}

  CommandLine Read() {
    for (next_ = 0; next_ < words_.size() && line_.error.empty();) {
      // The cursor moves past the word before it is read, so that Take finds a separate value at
      // next_.
      const std::string& word = words_[next_++];
      if (ended_ || word == "-" || word.empty() || word[0] != '-') {
        line_.operands.push_back(word);
      } else if (word == "--") {
        ended_ = true;
        line_.operands_before_end = line_.operands.size();
      } else if (word[1] == '-') {
        ReadLong(word);
      } else {
        ReadShorts(word);
      }
    }
    // For "a -- b" the count was fixed at 1 when "--" came; without "--" it covers every operand.
    if (!ended_) line_.operands_before_end = line_.operands.size();
    return line_;
  }

 private:
  void ReadLong(const std::string& word) {
    const size_t equals = word.find('=');
    // Without '=' the position is npos, and substr then gives the whole word.
    const std::string name = word.substr(0, equals);
    for (size_t i = 0; i < table_.size(); ++i) {
      if (name != table_[i].long_name) continue;
      if (equals == std::string::npos) {
        Take(i, name, std::nullopt);
      } else if (!table_[i].takes_value) {
        line_.error = name + " takes no value";
      } else {
        Take(i, name, word.substr(equals + 1));
      }
      return;
    }
    line_.error = "unknown option " + name;
  }

  // -qf, -t5, -qt 5: flags until one that takes a value, which takes the
  // rest of the word or, when nothing is left, the next word.
  void ReadShorts(const std::string& word) {
    for (size_t at = 1; at < word.size(); ++at) {
      const std::string name = std::string("-") + word[at];
      const size_t i = ShortOption(word[at]);
      if (i == table_.size()) {
        line_.error = "unknown option " + name;
        return;
      }
      if (table_[i].takes_value) {
        // In -qt5 the value of t is "5"; in -t=5 it is "=5", since '=' means nothing special here.
        Take(i, name, at + 1 < word.size() ? std::optional<std::string>(word.substr(at + 1)) : std::nullopt);
        return;
      }
      Take(i, name, std::nullopt);
    }
  }

  size_t ShortOption(char c) const {
    // The table's size stands for "not found"; ReadShorts tests for it before it uses the index.
    size_t i = 0;
    while (i < table_.size() && (table_[i].short_name == 0 || table_[i].short_name != c)) ++i;
    return i;
  }

  // The option, with `attached` its value when the word held one.
  void Take(size_t i, const std::string& name, std::optional<std::string> attached) {
    GivenOption given{i, ""};
    if (table_[i].takes_value) {
      if (!attached && next_ == words_.size()) {
        line_.error = name + " needs a value";
        return;
      }
      // The next word is taken whatever it looks like, so even "--" becomes a value here and does
      // not end the options.
      given.value = attached ? *attached : words_[next_++];
      if (given.value.empty()) {
        line_.error = "the value of " + name + " is empty";
        return;
      }
    }
    line_.options.push_back(given);
  }

  // The words and the table are not copied: both must outlive the reader.
  const std::vector<std::string>& words_;
  const std::span<const OptionSpec> table_;
  size_t next_ = 0;
  bool ended_ = false;
  CommandLine line_;
};

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& words, std::span<const OptionSpec> table) {
  return Reader(words, table).Read();
}

int Misuse(const std::string& reason) {
  Error(reason);
  std::cerr << "Try '" << ProgramName() << " --help' for more information.\n";
  return 2;
}

}  // namespace tool_cli
