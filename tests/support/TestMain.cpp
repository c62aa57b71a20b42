#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test process gets its own home folder, so the port registry and
// anything else under the user's application-data folder never touches the
// real user's files.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    char templ[] = "/tmp/varnolt-test-home-XXXXXX";
    if (const char* home = mkdtemp (templ))
        setenv ("HOME", home, 1);
    // The application-data folder follows XDG_CONFIG_HOME when it is set.
    unsetenv ("XDG_CONFIG_HOME");

    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::File (templ).deleteRecursively();
    return result;
}
