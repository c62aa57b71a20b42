#include "support/AllocationCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <cstddef>
#include <cstdlib>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VARNOLT_NO_MALLOC_HOOKS 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VARNOLT_NO_MALLOC_HOOKS 1
#endif

namespace
{
thread_local bool counting = false;
thread_local testing_support::ThreadActivity activity;
} // namespace

namespace testing_support
{
CountingScope::CountingScope() : wasCounting (counting)
{
    activity = {};
    counting = true;
}

CountingScope::~CountingScope() { counting = wasCounting; }

ThreadActivity CountingScope::counts() const { return activity; }

bool countingAvailable()
{
#if VARNOLT_NO_MALLOC_HOOKS
    return false;
#else
    return true;
#endif
}
} // namespace testing_support

#if ! VARNOLT_NO_MALLOC_HOOKS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    if (counting) ++activity.allocations;
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    if (counting) ++activity.allocations;
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    if (counting) ++activity.allocations;
    return __libc_realloc (p, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    if (counting) ++activity.allocations;
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    if (counting) ++activity.allocations;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    if (counting) ++activity.allocations;
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static Fn real = (Fn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    if (counting) ++activity.locks;
    return real (m);
}
}
#endif
