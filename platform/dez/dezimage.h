// The video-conferencing kit's 4:2:0 image records: three planes of one
// allocation, built in place. A record whose construction failed carries the
// kit's failure marker in its first word and is released with
// DezImage420Free, never destructed.
#ifndef PLATFORM_DEZ_DEZIMAGE_H_
#define PLATFORM_DEZ_DEZIMAGE_H_

#include <cstdint>

namespace platform {

struct DezImage420 {
  uint32_t header = 0;  // kDezConstructionFailed when it could not be built
  int width = 0;
  int height = 0;
  int pitch_y = 0;
  int pitch_u = 0;
  int pitch_v = 0;
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  // The picture it was built for (0 for a record not built here): its
  // planes one after another, the pitches its width and half of it.
  int built_width = 0;
  int built_height = 0;
};

// Largest side the kit builds an image for.
constexpr int kDezImageMaxSide = 16384;

// Never null: a failed record (a side outside 1..kDezImageMaxSide, no memory,
// or a failure asked for by a test) carries the marker.
DezImage420* DezImage420Construct(int width, int height);
// A deep copy of a valid image, built the same way.
DezImage420* DezImage420Copy(const DezImage420* image);
bool DezImage420Valid(const DezImage420* image);
// Makes a built image show only the part of its picture at (|x|, |y|) (both
// even) of |width| x |height|: the planes start there and keep their
// pitches, no byte moves. False, with the image as it was, for a part that
// is not inside the picture it was built for.
bool DezImage420Crop(DezImage420* image, int x, int y, int width, int height);
// A built image's whole picture again, after any crop.
void DezImage420Uncrop(DezImage420* image);
// Whether a valid image shows its whole picture: its planes one after
// another, the Y4M and I420 layout.
bool DezImage420Whole(const DezImage420* image);
// Releases a record without destructing it (the failed ones).
void DezImage420Free(DezImage420* image);
// Destructs a built record and frees it; a failed record is only freed.
void DezImage420Destruct(DezImage420* image);
// The kit's common video module, once per process; false when a test made
// it fail.
bool DezVideoCommonInitialize();
// The next image construction fails.
void DezImage420FailNextConstructionForTesting();

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZIMAGE_H_
