#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

// Small helpers for text output to a terminal or a pipe.
namespace varnolt::cli
{
bool isTerminal (std::FILE* stream);

// "[#####.....]" with `width` cells for a fraction 0..1.
juce::String progressBar (double fraction, int width);

// "m:ss.s" for a duration in seconds.
juce::String clockTime (double seconds);

// The text as a QR code drawn with half-block characters, two module rows per
// text line, with a quiet zone. `colour` wraps each line in ANSI colours so
// the code reads dark-on-light on any terminal background. Empty on failure.
juce::StringArray qrLines (const juce::String& text, bool colour);

// One line on stderr, prefixed with the program name.
void printError (const juce::String& message);

// Prints "COMMAND: MESSAGE" as an error and returns the exit status of a
// command line that cannot run as written.
int usageError (const char* command, const juce::String& message);
} // namespace varnolt::cli
