#include "counting_malloc.h"

#include <string.h>

/* glibc's own entry points, under the names it exports beside malloc. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *ptr, size_t size);
extern void __libc_free(void *ptr);

static uintptr_t gModuleBegin, gModuleEnd;
static HeapCounts gModule, gOthers;

/* The module's live blocks and their sizes: it holds one buffer at a time,
 * so a short table is plenty. */
enum { kLiveSlots = 64 };
static struct {
    void *ptr;
    size_t size;
} gLive[kLiveSlots];

static int FromModule(const void *caller)
{
    const uintptr_t at = (uintptr_t)caller;
    return at >= gModuleBegin && at < gModuleEnd;
}

static void Allocated(const void *caller, void *ptr, size_t size)
{
    if (!ptr)
        return;
    if (!FromModule(caller)) {
        gOthers.allocs++;
        gOthers.bytes += size;
        return;
    }
    gModule.allocs++;
    gModule.bytes += size;
    gModule.liveBytes += size;
    if (gModule.liveBytes > gModule.peakLive)
        gModule.peakLive = gModule.liveBytes;
    for (int i = 0; i < kLiveSlots; i++) {
        if (!gLive[i].ptr) {
            gLive[i].ptr = ptr;
            gLive[i].size = size;
            return;
        }
    }
    gModule.untracked++; /* table full: its free will count as another's */
}

/* A free counts as the module's only when it gives back a block the module
 * got: a host function that ends in a tail call to free, called from the
 * module, returns straight into the module too. */
static void Freed(const void *caller, void *ptr)
{
    if (!ptr)
        return;
    if (FromModule(caller)) {
        for (int i = 0; i < kLiveSlots; i++) {
            if (gLive[i].ptr == ptr) {
                gModule.frees++;
                gModule.liveBytes -= gLive[i].size;
                gLive[i].ptr = NULL;
                return;
            }
        }
    }
    gOthers.frees++;
}

void *malloc(size_t size)
{
    void *ptr = __libc_malloc(size);
    Allocated(__builtin_return_address(0), ptr, size);
    return ptr;
}

void *calloc(size_t count, size_t size)
{
    void *ptr = __libc_calloc(count, size);
    Allocated(__builtin_return_address(0), ptr, count * size);
    return ptr;
}

void *realloc(void *old, size_t size)
{
    const void *caller = __builtin_return_address(0);
    void *ptr = __libc_realloc(old, size);
    if (ptr || size == 0) {
        Freed(caller, old);
        Allocated(caller, ptr, size);
    }
    return ptr;
}

void free(void *ptr)
{
    Freed(__builtin_return_address(0), ptr);
    __libc_free(ptr);
}

void CountingMallocSetModuleRange(uintptr_t begin, uintptr_t end)
{
    gModuleBegin = begin;
    gModuleEnd = end;
}

HeapCounts CountingMallocModule(void) { return gModule; }
HeapCounts CountingMallocOthers(void) { return gOthers; }

void CountingMallocReset(void)
{
    const uint64_t live = gModule.liveBytes;
    memset(&gModule, 0, sizeof gModule);
    memset(&gOthers, 0, sizeof gOthers);
    gModule.liveBytes = live;
    gModule.peakLive = live;
}
