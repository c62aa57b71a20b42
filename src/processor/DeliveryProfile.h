#pragma once

#include "report/Profiles.h"

#include <juce_core/juce_core.h>

// The delivery profile an instance checks its session against, as one small
// number: 0 for none, else one more than the profile's place in the table of
// named profiles (a custom profile is a command-line thing and has no place
// here). The number travels everywhere the choice does: the processor's
// atomic, the page's /set request (as a normalised step, like a choice
// parameter), the editor's box. Saved states and /data carry the name, so a
// state stays readable when the table grows. Pure; any thread.
namespace qvr::processor
{
// The /set and /cycle id the page changes the profile with.
constexpr const char* kProfileControl = "profile";

// Choices, "none" included: the named profiles plus one.
int profileChoices();
// The choice's profile name ("ebu-r128"); empty for none or a number out of range.
juce::String profileName (int choice);
// The choice a name stands for: a named profile's, compared without regard
// to case; 0 (none) for an empty, unknown or custom name.
int profileChoiceOf (const juce::String& name);
// The choice's profile; nullptr for none or a number out of range.
const qvr::report::Profile* profileAt (int choice);
// The choice as a normalised value, 0 to 1, and back (nearest step, clamped).
float profileToNormalised (int choice);
int profileFromNormalised (float normalised);
// The named profiles' names, comma separated, in choice order (from 1).
std::string profileNameList();
} // namespace qvr::processor
