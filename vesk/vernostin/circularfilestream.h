// The diagnostic log's file: capped at a capacity, it keeps the first half
// of what was written and cycles the most recent output through the second
// half. Read back, it yields the start followed by the recent part in the
// order it was written.

#ifndef VESK_VERNOSTIN_CIRCULARFILESTREAM_H_
#define VESK_VERNOSTIN_CIRCULARFILESTREAM_H_

#include <cstddef>
#include <string>

#include "vesk/base/filestream.h"

namespace ostin {

class CircularFileStream : public vesk_base::FileStream {
 public:
  explicit CircularFileStream(size_t max_size);

  // Opening for reading (a mode with "r") lays out the segments of what was
  // written through this object before; any other mode starts writing at 0.
  bool Open(const std::string& filename, const char* mode,
            int* error) override;

  vesk_base::StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                               int* error) override;
  vesk_base::StreamResult Write(const void* data, size_t data_len,
                                size_t* written, int* error) override;

  size_t max_size() const { return max_size_; }

 private:
  enum ReadSegment {
    READ_NONE = 0,     // not open for reading: reads end at once
    READ_START = 1,    // [0, max/2), or the whole file when nothing wrapped
    READ_OLDEST = 2,   // [last write position, file size)
    READ_NEWEST = 3,   // [max/2, last write position)
    READ_DONE = 4,
  };

  // Moves to the next segment that has bytes; false when none is left.
  bool NextSegment();

  const size_t max_size_;
  const size_t wrap_position_;  // max_size / 2
  size_t position_;             // current file position
  size_t last_write_position_;  // where writing stopped
  size_t file_size_;            // when opened for reading
  ReadSegment segment_;
  size_t segment_end_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_CIRCULARFILESTREAM_H_
