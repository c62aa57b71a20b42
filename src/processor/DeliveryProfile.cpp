#include "processor/DeliveryProfile.h"

#include <algorithm>
#include <cmath>

namespace qvr::processor
{
int profileChoices()
{
    return (int) qvr::report::namedProfiles().size() + 1;
}

const qvr::report::Profile* profileAt (int choice)
{
    const auto& table = qvr::report::namedProfiles();
    if (choice < 1 || choice > (int) table.size())
        return nullptr;
    return &table[(size_t) choice - 1];
}

juce::String profileName (int choice)
{
    const auto* p = profileAt (choice);
    return p != nullptr ? p->name : juce::String();
}

int profileChoiceOf (const juce::String& name)
{
    const auto& table = qvr::report::namedProfiles();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name.equalsIgnoreCase (name))
            return (int) i + 1;
    return 0;
}

float profileToNormalised (int choice)
{
    const int last = profileChoices() - 1;
    return (float) std::clamp (choice, 0, last) / (float) last;
}

int profileFromNormalised (float normalised)
{
    const int last = profileChoices() - 1;
    if (! std::isfinite (normalised))
        return 0;
    return (int) std::lround (std::clamp (normalised, 0.0f, 1.0f) * (float) last);
}

std::string profileNameList()
{
    juce::StringArray names;
    for (const auto& p : qvr::report::namedProfiles())
        names.add (p.name);
    return names.joinIntoString (",").toStdString();
}
} // namespace qvr::processor
