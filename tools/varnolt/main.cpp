// varnolt: the command-line host of the Varnolt meter.
#include "PluginProcessor.h"

#include <cstdio>

int main (int argc, char** argv)
{
    juce::ignoreUnused (argc, argv);
    std::printf ("varnolt %s\n", JucePlugin_VersionString);
    return 0;
}
