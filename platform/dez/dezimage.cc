/*
 * Keeps a 4:2:0 image in a single malloc block, the record first and its Y, U and V planes right
 * behind it. Cropping only moves the plane pointers and the visible size; the built size stays, so
 * the full layout can be computed again at any time. A failed construction normally gives a record
 * with a failure mark in its header rather than null, so callers test the result with
 * DezImage420Valid and still have to release it.
 */
#include "platform/dez/dezimage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dez/dez.h"

namespace platform {

namespace {

// One-shot and process-wide: the next construction on any thread uses it up, including one made by
// DezImage420Copy.
std::atomic<bool> g_dez_image_fail_next{false};

// Null comes back only when even this small record cannot be allocated. The mark is copied to the
// start of the block, where DezImage420Valid finds it as |header|; the rest is zero.
DezImage420* DezImage420FailedRecord() {
  void* memory = std::malloc(sizeof(DezImage420));
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, sizeof(DezImage420));
  std::memcpy(memory, &kDezConstructionFailed, sizeof(kDezConstructionFailed));
  return static_cast<DezImage420*>(memory);
}

}  // namespace

DezImage420* DezImage420Construct(int width, int height) {
  if (g_dez_image_fail_next.exchange(false) || width < 1 || height < 1 ||
      width > kDezImageMaxSide || height > kDezImageMaxSide) {
    return DezImage420FailedRecord();
  }
  // Chroma sides round up, so an odd last column or row keeps its colour: 5 x 3 gives 3 x 2 chroma
  // and 15 + 2 x 6 = 27 pixel bytes. Widening before the product keeps it out of int arithmetic.
  const size_t chroma_w = (static_cast<size_t>(width) + 1) / 2;
  const size_t chroma_h = (static_cast<size_t>(height) + 1) / 2;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chroma = chroma_w * chroma_h;
  void* memory = std::malloc(sizeof(DezImage420) + luma + 2 * chroma);
  if (memory == nullptr) return DezImage420FailedRecord();
  // The pixels follow the record (DezImage420Uncrop lays the planes out).
  DezImage420* image = new (memory) DezImage420;
  // The built size must be set before the call below, which derives each pitch and pointer from
  // it.
  image->built_width = width;
  image->built_height = height;
  DezImage420Uncrop(image);
  return image;
}

// |x| and |y| count from the built image, not from an earlier crop, and must be even to fall on a
// chroma sample. Comparing with built size minus crop size avoids overflow in x + width. A refused
// crop leaves the current one in place.
bool DezImage420Crop(DezImage420* image, int x, int y, int width, int height) {
  if (!DezImage420Valid(image) || image->built_width <= 0 || x < 0 || y < 0 || (x & 1) != 0 ||
      (y & 1) != 0 || width < 1 || height < 1 || x > image->built_width - width ||
      y > image->built_height - height) {
    return false;
  }
  DezImage420Uncrop(image);
  // Pitches stay those of the built image. At (64, 32) in 640 x 480, luma moves by 32 x 640 + 64 =
  // 20544 and chroma by 16 x 320 + 32 = 5152.
  const size_t chroma_offset = static_cast<size_t>(y / 2) * static_cast<size_t>(image->pitch_u) +
                               static_cast<size_t>(x / 2);
  image->width = width;
  image->height = height;
  image->y += static_cast<size_t>(y) * static_cast<size_t>(image->pitch_y) + static_cast<size_t>(x);
  image->u += chroma_offset;
  image->v += chroma_offset;
  return true;
}

void DezImage420Uncrop(DezImage420* image) {
  if (!DezImage420Valid(image) || image->built_width <= 0) return;
  const size_t chroma_w = (static_cast<size_t>(image->built_width) + 1) / 2;
  const size_t chroma_h = (static_cast<size_t>(image->built_height) + 1) / 2;
  const size_t luma =
      static_cast<size_t>(image->built_width) * static_cast<size_t>(image->built_height);
  uint8_t* pixels = reinterpret_cast<uint8_t*>(image) + sizeof(DezImage420);
  image->width = image->built_width;
  image->height = image->built_height;
  image->pitch_y = image->built_width;
  image->pitch_u = static_cast<int>(chroma_w);
  image->pitch_v = static_cast<int>(chroma_w);
  image->y = pixels;
  image->u = pixels + luma;
  image->v = pixels + luma + chroma_w * chroma_h;
}

// True when the visible planes lie back to back without row padding, so they can be handled as one
// buffer. A crop of 640 x 480 to its top 240 rows keeps matching pitches but fails, as U still
// starts after 480 rows.
bool DezImage420Whole(const DezImage420* image) {
  if (!DezImage420Valid(image) || image->width < 1 || image->height < 1) return false;
  const size_t chroma_w = (static_cast<size_t>(image->width) + 1) / 2;
  const size_t chroma_h = (static_cast<size_t>(image->height) + 1) / 2;
  const size_t luma = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  return image->pitch_y == image->width && image->pitch_u == static_cast<int>(chroma_w) &&
         image->pitch_v == static_cast<int>(chroma_w) && image->u == image->y + luma &&
         image->v == image->u + chroma_w * chroma_h;
}

bool DezImage420Valid(const DezImage420* image) {
  return image != nullptr && image->header != kDezConstructionFailed;
}

// Copies the visible part only, row by row because a cropped source has wider pitches. The copy is
// built at the cropped size, so uncropping it cannot bring back the rest.
DezImage420* DezImage420Copy(const DezImage420* image) {
  if (!DezImage420Valid(image)) return DezImage420FailedRecord();
  DezImage420* copy = DezImage420Construct(image->width, image->height);
  if (!DezImage420Valid(copy)) return copy;
  const size_t chroma_h = (static_cast<size_t>(image->height) + 1) / 2;
  for (int row = 0; row < image->height; ++row) {
    std::memcpy(copy->y + row * copy->pitch_y, image->y + row * image->pitch_y,
                static_cast<size_t>(image->width));
  }
  for (size_t row = 0; row < chroma_h; ++row) {
    std::memcpy(copy->u + row * copy->pitch_u, image->u + row * image->pitch_u,
                static_cast<size_t>(copy->pitch_u));
    std::memcpy(copy->v + row * copy->pitch_v, image->v + row * image->pitch_v,
                static_cast<size_t>(copy->pitch_v));
  }
  return copy;
}

void DezImage420Free(DezImage420* image) { std::free(image); }

void DezImage420Destruct(DezImage420* image) {
  if (image == nullptr) return;
  // A failed record was only filled with bytes and never constructed, so its destructor must not
  // run; its memory is still freed.
  if (DezImage420Valid(image)) image->~DezImage420();
  std::free(image);
}

bool DezVideoCommonInitialize() { return DezOsInitialize(); }

void DezImage420FailNextConstructionForTesting() { g_dez_image_fail_next = true; }

}  // namespace platform
