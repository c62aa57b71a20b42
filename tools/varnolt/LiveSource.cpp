#include "LiveSource.h"

namespace varnolt::cli
{
int ProgramSource::read (juce::AudioBuffer<float>& buffer, int n)
{
    const int take = (int) juce::jmin ((juce::int64) n, getLength() - position);
    if (take <= 0)
        return 0;
    buffer.copyFrom (0, 0, program.left.data() + position, take);
    buffer.copyFrom (1, 0, program.right.data() + position, take);
    position += take;
    return take;
}

bool ProgramSource::rewind()
{
    position = 0;
    return true;
}

FileSource::FileSource (const juce::String& n, std::unique_ptr<AudioInput> in) : name (n), input (std::move (in)) {}

int FileSource::read (juce::AudioBuffer<float>& buffer, int n)
{
    const int got = input->read (buffer, n);
    if (got == 0 && damage.isEmpty())
        damage = input->getDamage(); // the whole pass's, now that it has ended
    return got;
}

bool FileSource::rewind()
{
    // A stream is read once; a file is opened afresh, so each pass decodes
    // (and checks) it as the first did.
    if (name == "-")
        return false;
    juce::String error;
    auto again = AudioInput::open (name, error);
    if (again == nullptr || again->getNumChannels() != input->getNumChannels()
        || again->getSampleRate() != input->getSampleRate())
        return false;
    input = std::move (again);
    return true;
}
} // namespace varnolt::cli
