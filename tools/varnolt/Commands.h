#pragma once

#include <juce_core/juce_core.h>

// The varnolt commands. Each takes the arguments after its own name and
// returns the process exit status.
namespace varnolt::cli
{
int runDemo (const juce::StringArray& args);
int runPlay (const juce::StringArray& args);
int runScan (const juce::StringArray& args);
int runScreenshot (const juce::StringArray& args);
int runCheck (int argc, char** argv);

// Exit status for a command line that cannot be run as written.
constexpr int kUsageError = 2;
// Exit status of a scan whose files were all measured and one of them fails
// the delivery profile.
constexpr int kProfileFailed = 3;
} // namespace varnolt::cli
