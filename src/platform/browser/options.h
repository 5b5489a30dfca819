#pragma once
// Browser command-line flags: options that set named flags, the flag map they are applied into, and
// the command line formed from it.

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quorvex::browser {

// A flag's value: a switch (true passes "--name", false leaves the flag out) or a text ("--name=text").
using FlagValue = std::variant<bool, std::string>;

struct Flag {
  std::string name;
  FlagValue value;
};

// One option sets one or more flags.
using Option = std::vector<Flag>;

// Flag name → value; each name once.
using FlagMap = std::map<std::string, FlagValue>;

// The launcher's default options: first run and background features off, the headless mode on.
std::vector<Option> DefaultOptions();

// The options of the program's window: the defaults followed by the window's own, which open pageUrl in
// application mode with a visible window. The window's size and place are left to the program, which
// fits it to the screen once the window is there.
std::vector<Option> WindowOptions(const std::string& pageUrl);

// Applies options in order; a later value of a name replaces the earlier one.
FlagMap ApplyOptions(const std::vector<Option>& options);

// The arguments after the executable: "--name" for each true flag, "--name=text" for each text flag,
// nothing for a false flag; then "--user-data-dir=<profileDir>", "--remote-debugging-pipe" and
// "about:blank" last. The protocol goes over the inherited pipe only: the browser opens no port that
// another process could connect to.
std::vector<std::string> CommandLine(const FlagMap& flags, const std::string& profileDir);

}  // namespace quorvex::browser
