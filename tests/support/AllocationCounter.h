#pragma once

#include <cstdint>

// Counts heap allocations and mutex locks made by the calling thread while a
// guard is alive. The counting hooks replace malloc and friends and
// pthread_mutex_lock in the test executable, so they see the shared code
// (and JUCE inside it) exactly as it ships.
namespace testing_support
{
struct ThreadActivity
{
    int64_t allocations = 0;
    int64_t locks = 0;
};

class CountingScope
{
public:
    CountingScope();
    ~CountingScope();
    ThreadActivity counts() const;

private:
    bool wasCounting;
};

// False where the hooks cannot be installed (sanitizer builds own malloc).
bool countingAvailable();
} // namespace testing_support
