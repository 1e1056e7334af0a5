// The track buffer of a job, with one owner that frees it on every way out.
#ifndef ZANTORIX_IMAGING_TRACKBUFFER_H
#define ZANTORIX_IMAGING_TRACKBUFFER_H

constexpr int TRACK_BUFFER_BYTES = 20000;

// The track buffer of a job, TRACK_BUFFER_BYTES from the heap, freed when its
// owner goes; null when the heap has none to give.
struct TrackBuffer {
  unsigned char *bytes;

  TrackBuffer();
  ~TrackBuffer();
  TrackBuffer(const TrackBuffer &) = delete;
  TrackBuffer &operator=(const TrackBuffer &) = delete;
  explicit operator bool() const { return bytes != nullptr; }
};

#endif
