/*
 * Holds gifkit's command registry and the parsing of a command's arguments. The registry is a
 * function-local static, so TCommandRegistration objects in other files can push into it during
 * static initialisation whatever order those files are initialised in. ParseArguments sorts words
 * into options and operands, checking each option against the command's table. RequireOperands,
 * ParseNumber, ParseSize and SplitList then check and convert what it returned, throwing
 * EUsageError with a message that names the offending text.
 */
#include "tools/gifkit/command_line.h"

#include <algorithm>
#include <charconv>

#include "platform/core/thread_pool.h"
#include "tools/gifkit/program_arguments.h"

std::vector<TToolCommand>& ToolCommands() {
  static std::vector<TToolCommand> commands;
  return commands;
}

// A linear search in registration order: the first command with the name wins, and nullptr means
// there is none.
const TToolCommand* FindCommand(std::string_view name) {
  for (const TToolCommand& command : ToolCommands())
    if (command.Name == name) return &command;
  return nullptr;
}

int BatchThreads(const TGlobalOptions& options) {
  return options.Threads ? static_cast<int>(*options.Threads) : DefaultThreadCount();
}

// The map's std::less<> comparator lets find take the string_view as it is, with no temporary
// string.
std::string TParsedArguments::ValueOr(std::string_view name, std::string_view fallback) const {
  const auto found = Options.find(name);
  return std::string(found == Options.end() ? fallback : found->second);
}

namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// An empty Alias never matches, so options without a one-letter form can only be given by Name.
const TOptionDef* FindOption(std::span<const TOptionDef> options, std::string_view word) {
  for (const TOptionDef& option : options)
    if (word == option.Name || (!option.Alias.empty() && word == option.Alias)) return &option;
  return nullptr;
}

}  // namespace

TParsedArguments ParseArguments(std::span<const std::string> args,
                                std::span<const TOptionDef> options) {
  TParsedArguments parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // After "--", and for a lone "-", an empty word or any word not starting with '-', the word is
    // an operand; every name ExpandFileOperand returns for it is appended in order.
    if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
      // Operands name files; options and their values are taken as they are.
      for (std::string& file : ExpandFileOperand(word)) parsed.Operands.push_back(std::move(file));
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Only long options may carry "=value": "--repeat=3" splits into "--repeat" and "3", while
    // "-o=x" is looked up whole and rejected as unknown.
    const size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
    const std::string_view name = std::string_view(word).substr(0, equals);
    const TOptionDef* option = FindOption(options, name);
    if (option == nullptr) throw EUsageError("unknown option " + Quoted(name));
    std::string value;
    if (equals != std::string::npos) {
      if (!option->TakesValue) throw EUsageError("option " + Quoted(name) + " takes no value");
      value = word.substr(equals + 1);
    } else if (option->TakesValue) {
      if (i + 1 == args.size()) throw EUsageError("option " + Quoted(name) + " needs a value");
      // The next word is taken as the value even if it starts with '-', so "--repeat --force"
      // gives --repeat the value "--force".
      value = args[++i];
    }
    // Stored under the canonical Name, so "-f" is recorded as "--force"; a repeated option
    // overwrites the earlier value, and a flag maps to "".
    parsed.Options[std::string(option->Name)] = std::move(value);
  }
  return parsed;
}

void RequireOperands(const TParsedArguments& parsed, size_t min, size_t max) {
  const size_t count = parsed.Operands.size();
  if (count < min) throw EUsageError(count == 0 ? "missing file operand" : "too few operands");
  // The first surplus operand has index max, so with max 2 and operands a b c the message names
  // "c".
  if (count > max) throw EUsageError("unexpected operand " + Quoted(parsed.Operands[max]));
}

uint64_t ParseNumber(std::string_view text, uint64_t min, uint64_t max, std::string_view what) {
  uint64_t value = 0;
  // from_chars rejects signs and leading spaces and reports overflow past uint64_t; the end check
  // rejects trailing text such as "12a".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
      value > max)
    throw EUsageError(std::string(what) + " must be a whole number from " + std::to_string(min) +
                      " to " + std::to_string(max) + ", not " + Quoted(text));
  return value;
}

TSizeArgument ParseSize(std::string_view text, std::string_view what) {
  // Splits at the first 'x' or 'X': "640x480" gives 640 and 480, "x480" fails on the empty width,
  // and "10x20x30" fails because "20x30" is not a number.
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos)
    throw EUsageError(std::string(what) + " must be WIDTHxHEIGHT, not " + Quoted(text));
  return {static_cast<int32_t>(ParseNumber(text.substr(0, x), 1, 65535, what)),
          static_cast<int32_t>(ParseNumber(text.substr(x + 1), 1, 65535, what))};
}

// Empty items are kept: "" gives one empty item, and "a," gives "a" and "".
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    items.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}
