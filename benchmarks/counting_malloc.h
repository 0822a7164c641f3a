/* A counting layer over the C library's allocator, for the heap benchmark.
 * Linked into the executable, its malloc and free are the ones the dynamic
 * linker binds every later-loaded library to, the module included.
 * Allocations made from code inside a marked address range (the module's),
 * and the frees of those blocks, are counted apart from all others.
 * Single-threaded use. */
#ifndef QK_BENCH_COUNTING_MALLOC_H
#define QK_BENCH_COUNTING_MALLOC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HeapCounts {
    uint64_t allocs;      /* malloc, calloc; a realloc counts as a free and an allocation */
    uint64_t frees;       /* free of a non-null pointer */
    uint64_t bytes;       /* bytes asked for */
    uint64_t liveBytes;   /* asked for and not yet freed (module only) */
    uint64_t peakLive;    /* highest liveBytes seen (module only) */
    uint64_t untracked;   /* module blocks the live table had no room for */
} HeapCounts;

/* Calls whose return address lies in [begin, end) count as the module's. */
void CountingMallocSetModuleRange(uintptr_t begin, uintptr_t end);

/* Counts since the last reset. */
HeapCounts CountingMallocModule(void);
HeapCounts CountingMallocOthers(void);
void CountingMallocReset(void);

#ifdef __cplusplus
}
#endif

#endif
