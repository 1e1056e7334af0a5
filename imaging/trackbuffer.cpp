/*
 * A failed allocation leaves bytes null, and the destructor then frees nothing.
 */
#include "imaging/trackbuffer.h"

#include "platform/heap.h"

TrackBuffer::TrackBuffer() : bytes(static_cast<unsigned char *>(heapalloc(TRACK_BUFFER_BYTES))) {}

TrackBuffer::~TrackBuffer() {
  if (bytes != nullptr)
    heapfree(bytes);
}
