#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The control changes that clients have asked for and the owner has not yet
// applied, folded together: per parameter the last value set and the cycle
// steps since, plus one reset. However many requests come before the owner
// gets round to them, this holds no more than one slot per parameter, and
// applying it ends where applying every request in turn would have ended.
// A plain value: no locks, no threads; its owner guards it.
namespace qvr::remote
{
class PendingChanges
{
public:
    struct Slot
    {
        std::string id;
        int numSteps = 0;           // steps of the parameter; cycling needs two or more
        std::optional<float> value; // the last value set, if any
        int cycles = 0;             // steps to take after it, modulo numSteps
        bool pending() const noexcept { return value.has_value() || cycles != 0; }
    };

    // Adds a parameter that may be changed. Before any other call.
    void addParameter (std::string id, int numSteps);

    // Record a change; false (and nothing recorded) for an id that names no
    // added parameter. Never allocate.
    bool set (std::string_view id, float normalised);
    bool cycle (std::string_view id);
    void requestReset() noexcept { reset = true; }

    bool isEmpty() const noexcept;
    bool resetPending() const noexcept { return reset; }
    const std::vector<Slot>& slots() const noexcept { return parameters; }

    // Forgets everything pending (the parameters stay). Never allocates.
    void clear() noexcept;

    // The value a parameter at `current` ends on once its slot is applied.
    static float resolve (const Slot& slot, float current);

private:
    Slot* find (std::string_view id) noexcept;

    std::vector<Slot> parameters;
    bool reset = false;
};
} // namespace qvr::remote
