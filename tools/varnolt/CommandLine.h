#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace CLI
{
class App;
}

// One command's options, declared once as a table from which the parsing
// (by CLI11), the usage line and the help are all made, so they cannot
// disagree. Every command treats its command line the same way:
//   --help or -h       its usage line and help on stdout, exit status 0
//   a usage error      one line on stderr, "COMMAND: what is wrong (see
//                      varnolt COMMAND --help)", exit status 2
// Main thread, before the command runs.
namespace varnolt::cli
{
class CommandLine
{
public:
    // Reads an option's value into the command's own variable; false when
    // the value is not acceptable (the option's "needs" text then says why).
    using Take = std::function<bool (const std::string&)>;

    CommandLine (std::string command, std::string description);
    ~CommandLine();

    // An option without a value.
    CommandLine& flag (const std::string& names, bool& target, const std::string& help);
    // An option with a value; `needs` is the usage error for a missing or
    // unacceptable value ("--jobs needs a whole number from 1 to 256").
    // Repeatable options may be given more than once.
    CommandLine& option (const std::string& names, const std::string& valueName, const std::string& help,
                         const std::string& needs, Take take, bool repeatable = false);
    // The arguments that are not options, each one through `take`; `needs`
    // is the usage error when there are fewer than `min`.
    CommandLine& arguments (const std::string& valueName, int min, int max, const std::string& needs, Take take);
    // Text after the list of options.
    CommandLine& notes (std::string text);
    // Options of which at most one may be given.
    CommandLine& oneOf (std::initializer_list<std::string> longNames);

    // -1 when the command should run, else the exit status (help printed,
    // or a usage error reported).
    int parse (const juce::StringArray& args);

    std::string usage() const;
    std::string help() const;

private:
    struct Entry
    {
        std::string names, valueName, help, needs;
        Take take;
        bool repeatable = false;
        std::vector<std::string> values;
        bool* flag = nullptr;
    };

    int usageError (const std::string& message) const;
    std::string longName (const Entry& e) const;

    std::string command, description, footer;
    std::unique_ptr<CLI::App> app;
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<std::vector<std::string>> groups;
    Entry positional;
    int minArguments = 0, maxArguments = 0;
};
// Whether a file can be written at `out` (its folder exists and takes new
// files, and it is no folder itself). Commands ask before the work, so that
// a long programme is not measured for an output that cannot be written.
bool canWriteFile (const juce::File& out);
} // namespace varnolt::cli
