// Ring buffer of fixed-size elements shared by the echo cancellers. The read
// position can move back (to re-read old data) and forward (to skip data);
// a read of contiguous elements hands out a pointer into the storage instead
// of copying. Unread data is never overwritten, unwritten data never read.
#ifndef MORVA_AUDIO_PROCESSING_UTILITY_RING_BUFFER_H_
#define MORVA_AUDIO_PROCESSING_UTILITY_RING_BUFFER_H_

#include <cstddef>

enum RingBufferWrap { SAME_WRAP = 0, DIFF_WRAP = 1 };

struct RingBuffer {
  size_t read_pos;
  size_t write_pos;
  size_t element_count;
  size_t element_size;
  RingBufferWrap rw_wrap;
  char* data;
};

// 0, or -1 for a null out-pointer, a zero size or a failed allocation
// (nothing is left allocated). The storage is cleared by Morva_InitBuffer.
int Morva_CreateBuffer(RingBuffer** handle, size_t element_count,
                       size_t element_size);
// Positions 0, same lap, storage cleared; -1 for null.
int Morva_InitBuffer(RingBuffer* handle);
int Morva_FreeBuffer(RingBuffer* handle);

// Elements that can be read / written; 0 for null.
size_t Morva_available_read(const RingBuffer* handle);
size_t Morva_available_write(const RingBuffer* handle);

// Writes up to |count| elements; returns the number written.
size_t Morva_WriteBuffer(RingBuffer* handle, const void* data, size_t count);

// Reads up to |count| elements. When they lie contiguously *data_ptr points
// into the storage (valid until the next write); otherwise both parts are
// copied into |data| and *data_ptr is |data|. Returns the number read.
size_t Morva_ReadBuffer(RingBuffer* handle, void** data_ptr, void* data,
                        size_t count);

// Moves the read position by |count| elements (negative: back), limited to
// the readable count forward and the writable count back; returns the
// number actually moved.
int Morva_MoveReadPosition(RingBuffer* handle, int count);

#endif  // MORVA_AUDIO_PROCESSING_UTILITY_RING_BUFFER_H_
