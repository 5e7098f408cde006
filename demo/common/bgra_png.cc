/*
 * Converts the pixels row by row into one reused RGB buffer and streams them through libpng,
 * dropping the fourth byte of each pixel.
 */
#include "demo/common/bgra_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace demo {

bool WriteBgraPng(const std::string& path, const uint8_t* bgra, uint32_t width, uint32_t height,
                  uint32_t stride) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in a later libpng call also
  // ends in the cleanup below.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (uint32_t y = 0; y < height; ++y) {
    // The 64-bit product keeps large images from wrapping: row 65536 at a stride of 65536 would
    // give 0 in 32 bits.
    const uint8_t* in = bgra + uint64_t{y} * stride;
    for (uint32_t x = 0; x < width; ++x) {
      row[x * 3] = in[x * 4 + 2];
      row[x * 3 + 1] = in[x * 4 + 1];
      row[x * 3 + 2] = in[x * 4];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a full disk may show up only here.
  return fclose(file) == 0;
}

}  // namespace demo
