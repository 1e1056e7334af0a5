// Heap memory for the track buffers.
// Seam: built twice, by the platform (heap.cpp) and by the fake (tests/fake),
// where tests make an allocation fail.
#ifndef ZANTORIX_PLATFORM_HEAP_H
#define ZANTORIX_PLATFORM_HEAP_H

#include <cstddef>

void *heapalloc(std::size_t size);
void heapfree(void *block);

#endif
