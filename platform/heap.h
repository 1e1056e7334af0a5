// Heap memory for the track buffers; a seam where tests make allocation fail.
#ifndef ZANTORIX_PLATFORM_HEAP_H
#define ZANTORIX_PLATFORM_HEAP_H

#include <cstddef>

void *heapalloc(std::size_t size);
void heapfree(void *block);

#endif
