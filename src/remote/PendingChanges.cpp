#include "remote/PendingChanges.h"

#include "remote/HttpProtocol.h"

#include <algorithm>

namespace qvr::remote
{
void PendingChanges::addParameter (std::string id, int numSteps)
{
    Slot slot;
    slot.id = std::move (id);
    slot.numSteps = numSteps;
    parameters.push_back (std::move (slot));
}

PendingChanges::Slot* PendingChanges::find (std::string_view id) noexcept
{
    for (auto& slot : parameters)
        if (slot.id == id)
            return &slot;
    return nullptr;
}

bool PendingChanges::set (std::string_view id, float normalised)
{
    auto* slot = find (id);
    if (slot == nullptr)
        return false;
    // A value set overrides whatever was pending: the last request wins.
    slot->value = normalised;
    slot->cycles = 0;
    return true;
}

bool PendingChanges::cycle (std::string_view id)
{
    auto* slot = find (id);
    if (slot == nullptr || slot->numSteps < 2)
        return false;
    // Stepping numSteps times comes back where it began, so only the rest counts.
    slot->cycles = (slot->cycles + 1) % slot->numSteps;
    return true;
}

bool PendingChanges::isEmpty() const noexcept
{
    return ! reset && std::none_of (parameters.begin(), parameters.end(), [] (const Slot& s) { return s.pending(); });
}

void PendingChanges::clear() noexcept
{
    for (auto& slot : parameters)
    {
        slot.value.reset();
        slot.cycles = 0;
    }
    reset = false;
}

float PendingChanges::resolve (const Slot& slot, float current)
{
    auto v = slot.value.value_or (current);
    for (int i = 0; i < slot.cycles; ++i)
        v = nextCycleValue (v, slot.numSteps).value_or (v);
    return v;
}
} // namespace qvr::remote
