#include "remote/PortRegistry.h"

// Seam: the registry file logic is built on top of this interface.
namespace qvr
{
PortRegistry::~PortRegistry() { release(); }
bool PortRegistry::claim (int p, const juce::String& n) { port = p; name = n; return true; }
void PortRegistry::release() { key.clear(); }
juce::File PortRegistry::regFile() { return {}; }
juce::var PortRegistry::load (const juce::File&) { return new juce::DynamicObject(); }
void PortRegistry::save (const juce::File&, const juce::var&) {}
juce::CriticalSection& PortRegistry::mutex() { static juce::CriticalSection cs; return cs; }
} // namespace qvr
