#include "CommandLine.h"

#include "Commands.h"
#include "Terminal.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

namespace varnolt::cli
{
namespace
{
// "--jobs,-j" shows as "--jobs N" in the usage line and the help.
std::string shown (const std::string& longName, const std::string& valueName)
{
    return valueName.empty() ? longName : longName + " " + valueName;
}

// Help text continues under its first line, at the help column.
std::string indented (const std::string& text, size_t column)
{
    std::string out;
    for (const char c : text)
    {
        out += c;
        if (c == '\n')
            out += std::string (column, ' ');
    }
    return out;
}
} // namespace

CommandLine::CommandLine (std::string name, std::string text)
    : command (std::move (name)), description (std::move (text)), app (std::make_unique<CLI::App> (description, command))
{
    // Unknown options and surplus arguments are reported here, in our words.
    app->allow_extras();
}

CommandLine::~CommandLine() = default;

std::string CommandLine::longName (const Entry& e) const
{
    return e.names.substr (0, e.names.find (','));
}

CommandLine& CommandLine::flag (const std::string& names, bool& target, const std::string& help)
{
    auto e = std::make_unique<Entry>();
    e->names = names;
    e->help = help;
    e->flag = &target;
    app->add_flag (names, target);
    entries.push_back (std::move (e));
    return *this;
}

CommandLine& CommandLine::option (const std::string& names, const std::string& valueName, const std::string& help,
                                  const std::string& needs, Take take, bool repeatable)
{
    auto e = std::make_unique<Entry>();
    e->names = names;
    e->valueName = valueName;
    e->help = help;
    e->needs = needs;
    e->take = std::move (take);
    e->repeatable = repeatable;
    // No value at all (the option last, or before another option) still
    // counts as given, so it is reported with the option's own "needs".
    app->add_option (names, e->values)
        ->allow_extra_args (false)
        ->expected (0, 1)
        ->multi_option_policy (repeatable ? CLI::MultiOptionPolicy::TakeAll : CLI::MultiOptionPolicy::TakeLast);
    entries.push_back (std::move (e));
    return *this;
}

CommandLine& CommandLine::arguments (const std::string& valueName, int min, int max, const std::string& needs, Take take)
{
    positional.valueName = valueName;
    positional.needs = needs;
    positional.take = std::move (take);
    minArguments = min;
    maxArguments = max;
    app->add_option ("arguments", positional.values);
    return *this;
}

CommandLine& CommandLine::notes (std::string text)
{
    footer = std::move (text);
    return *this;
}

CommandLine& CommandLine::oneOf (std::initializer_list<std::string> longNames)
{
    std::vector<CLI::Option*> options;
    for (const auto& n : longNames)
        options.push_back (app->get_option (n));
    for (auto* a : options)
        for (auto* b : options)
            if (a != b)
                a->excludes (b);
    groups.emplace_back (longNames);
    return *this;
}

int CommandLine::usageError (const std::string& message) const
{
    return varnolt::cli::usageError (command.c_str(), message + " (see varnolt " + command + " --help)");
}

int CommandLine::parse (const juce::StringArray& args)
{
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed;
    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());
    try
    {
        app->parse (reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        std::fputs (help().c_str(), stdout);
        return 0;
    }
    catch (const CLI::ExcludesError&)
    {
        for (const auto& group : groups)
        {
            std::string given;
            for (const auto& n : group)
                if (app->count (n) > 0)
                    given += (given.empty() ? "" : " and ") + n;
            if (given.find (" and ") != std::string::npos)
                return usageError (given + " exclude each other");
        }
        return usageError ("options that exclude each other");
    }
    catch (const CLI::ParseError& e)
    {
        return usageError (e.what());
    }

    if (const auto extra = app->remaining(); ! extra.empty())
    {
        const auto& first = extra.front();
        const bool looksLikeOption = first.size() > 1 && first[0] == '-';
        return usageError ((looksLikeOption ? "unknown option " : "unexpected argument ") + first);
    }
    for (const auto& e : entries)
    {
        if (e->flag != nullptr || app->count (longName (*e)) == 0)
            continue;
        if (e->values.empty())
            return usageError (e->needs);
        for (const auto& v : e->values)
            if (! e->take (v))
                return usageError (e->needs);
    }
    const auto given = (int) positional.values.size();
    if (given > maxArguments && maxArguments > 0)
        return usageError ("unexpected argument " + positional.values[(size_t) maxArguments]);
    if (given < minArguments)
        return usageError (positional.needs);
    for (const auto& v : positional.values)
        if (! positional.take (v))
            return usageError (positional.needs);
    return -1;
}

std::string CommandLine::usage() const
{
    std::string line = "usage: varnolt " + command;
    if (! positional.valueName.empty())
        line += " " + positional.valueName;
    std::vector<const Entry*> grouped;
    for (const auto& group : groups)
    {
        line += " [";
        for (size_t i = 0; i < group.size(); ++i)
            line += (i > 0 ? " | " : "") + group[i];
        line += "]";
    }
    for (const auto& e : entries)
    {
        bool inGroup = false;
        for (const auto& group : groups)
            inGroup = inGroup || std::find (group.begin(), group.end(), longName (*e)) != group.end();
        if (! inGroup)
            line += " [" + shown (longName (*e), e->valueName) + "]" + (e->repeatable ? "..." : "");
    }
    return line + "\n";
}

std::string CommandLine::help() const
{
    // The help column: past the longest option, and never left of 15.
    size_t width = 13;
    for (const auto& e : entries)
        width = std::max (width, shown (longName (*e), e->valueName).size() + 2);

    std::string text = usage() + "\n" + description + "\n\n";
    const auto row = [&] (std::string name, const std::string& help) {
        name.resize (width, ' ');
        text += "  " + name + indented (help, width + 2) + "\n";
    };
    for (const auto& e : entries)
        row (shown (longName (*e), e->valueName), e->help);
    row ("--help, -h", "this help");
    return footer.empty() ? text : text + "\n" + footer + "\n";
}
bool canWriteFile (const juce::File& out)
{
    return ! out.isDirectory() && out.getParentDirectory().isDirectory() && out.getParentDirectory().hasWriteAccess();
}
} // namespace varnolt::cli
