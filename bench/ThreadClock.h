#pragma once

#include <ctime>

// CPU time of the calling thread, in microseconds. On a shared machine the
// wall clock mostly measures who else got the core; this does not.
inline double threadMicros()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1e6 + (double) ts.tv_nsec * 1e-3;
}
