/*
 * Forwards to malloc and free: failure returns null, freeing null does nothing.
 */
#include "platform/heap.h"

#include <cstdlib>

void *heapalloc(std::size_t size) { return std::malloc(size); }
void heapfree(void *block) { std::free(block); }
