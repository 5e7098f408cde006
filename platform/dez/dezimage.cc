#include "platform/dez/dezimage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dez/dez.h"

namespace platform {

namespace {

std::atomic<bool> g_dez_image_fail_next{false};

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
  const size_t chroma_w = (static_cast<size_t>(width) + 1) / 2;
  const size_t chroma_h = (static_cast<size_t>(height) + 1) / 2;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chroma = chroma_w * chroma_h;
  void* memory = std::malloc(sizeof(DezImage420) + luma + 2 * chroma);
  if (memory == nullptr) return DezImage420FailedRecord();
  DezImage420* image = new (memory) DezImage420;
  uint8_t* pixels = static_cast<uint8_t*>(memory) + sizeof(DezImage420);
  image->width = width;
  image->height = height;
  image->pitch_y = width;
  image->pitch_u = static_cast<int>(chroma_w);
  image->pitch_v = static_cast<int>(chroma_w);
  image->y = pixels;
  image->u = pixels + luma;
  image->v = pixels + luma + chroma;
  return image;
}

bool DezImage420Valid(const DezImage420* image) {
  return image != nullptr && image->header != kDezConstructionFailed;
}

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
  if (DezImage420Valid(image)) image->~DezImage420();
  std::free(image);
}

bool DezVideoCommonInitialize() { return DezOsInitialize(); }

void DezImage420FailNextConstructionForTesting() { g_dez_image_fail_next = true; }

}  // namespace platform
