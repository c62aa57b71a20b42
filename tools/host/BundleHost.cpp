#include "BundleHost.h"

namespace varnolt::host
{
juce::Optional<juce::AudioPlayHead::PositionInfo> ManualPlayHead::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (playing.load());
    info.setTimeInSamples (samplePosition.load());
    return info;
}

LoadedPlugin loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    LoadedPlugin result;
    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return result;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "no VST3 class found in " + bundle.getFullPathName();
        return result;
    }

    result.description = *found.getFirst();
    result.instance = format.createInstanceFromDescription (result.description, sampleRate, blockSize, error);
    if (result.instance == nullptr)
    {
        if (error.isEmpty())
            error = "the plug-in could not be instantiated";
        return result;
    }

    result.instance->enableAllBuses();
    result.instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    result.instance->prepareToPlay (sampleRate, blockSize);
    return result;
}

bool isOwnParameter (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& p)
{
    // The VST3 wrapper adds a bypass parameter and publishes the program list
    // as one more parameter ('prst'); neither is part of the plug-in's set.
    constexpr const char* kWrapperProgramParameterId = "1886548852";
    if (&p == plugin.getBypassParameter() || p.isMetaParameter() || ! p.isAutomatable())
        return false;
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        return withId->getParameterID() != kWrapperProgramParameterId;
    return true;
}

juce::var describe (juce::AudioPluginInstance& plugin, const juce::PluginDescription& d)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("name", d.name);
    root->setProperty ("vendor", d.manufacturerName);
    root->setProperty ("version", d.version);
    root->setProperty ("category", d.category);
    root->setProperty ("format", d.pluginFormatName);
    root->setProperty ("isInstrument", d.isInstrument);
    root->setProperty ("hasEditor", plugin.hasEditor());
    root->setProperty ("acceptsMidi", plugin.acceptsMidi());
    root->setProperty ("producesMidi", plugin.producesMidi());
    root->setProperty ("latencySamples", plugin.getLatencySamples());
    root->setProperty ("tailSeconds", plugin.getTailLengthSeconds());

    juce::Array<juce::var> buses;
    for (bool input : { true, false })
        for (int i = 0; i < plugin.getBusCount (input); ++i)
            if (auto* bus = plugin.getBus (input, i))
            {
                auto* b = new juce::DynamicObject();
                b->setProperty ("direction", input ? "in" : "out");
                b->setProperty ("name", bus->getName());
                b->setProperty ("channels", bus->getNumberOfChannels());
                b->setProperty ("layout", bus->getCurrentLayout().getDescription());
                b->setProperty ("enabled", bus->isEnabled());
                buses.add (juce::var (b));
            }
    root->setProperty ("buses", buses);

    juce::Array<juce::var> params;
    for (auto* p : plugin.getParameters())
    {
        if (! isOwnParameter (plugin, *p))
            continue;
        auto* o = new juce::DynamicObject();
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            o->setProperty ("id", withId->getParameterID());
        o->setProperty ("name", p->getName (64));
        o->setProperty ("value", p->getCurrentValueAsText());
        o->setProperty ("default", p->getText (p->getDefaultValue(), 64));
        o->setProperty ("steps", p->getNumSteps());
        juce::Array<juce::var> choices;
        const int steps = p->getNumSteps();
        if (steps >= 2 && steps <= 16)
            for (int i = 0; i < steps; ++i)
                choices.add (p->getText ((float) i / (float) (steps - 1), 64));
        o->setProperty ("choices", choices);
        params.add (juce::var (o));
    }
    root->setProperty ("parameters", params);

    juce::Array<juce::var> programs;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        programs.add (plugin.getProgramName (i));
    root->setProperty ("programs", programs);
    return juce::var (root);
}

void processBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}
} // namespace varnolt::host
