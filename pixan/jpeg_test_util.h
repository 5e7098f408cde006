// JPEG fixtures for the colour library's tests, made with the JPEG library's
// own compressor, and the library's own raw-data decode as the reference.

#ifndef PIXAN_JPEG_TEST_UTIL_H_
#define PIXAN_JPEG_TEST_UTIL_H_

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace pixan {
namespace testing_util {

struct JpegSpec {
  int width = 64;
  int height = 48;
  int components = 3;  // 1 grey, 2 unknown, 3 YCbCr, 4 CMYK
  int h0 = 2, v0 = 2;  // sampling of component 0; the others are 1 by 1
  int quality = 90;
  int restart_rows = 0;
  bool progressive = false;
  // A comment holding an end-of-image marker, so that a truncated copy still
  // passes the marker test.
  bool comment_with_end_marker = false;
};

// The value of component |c| at pixel (x, y): smooth, different per
// component.
inline uint8_t JpegSourceValue(int c, int x, int y) {
  const double v = 128 + 60 * std::sin(0.07 * x + 0.9 * c) + 50 * std::cos(0.05 * y + 0.4 * c);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline std::vector<uint8_t> MakeJpeg(const JpegSpec& spec) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = spec.components;
  cinfo.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                         : spec.components == 3 ? JCS_YCbCr
                         : spec.components == 4 ? JCS_CMYK
                                                : JCS_UNKNOWN;
  jpeg_set_defaults(&cinfo);
  if (spec.components == 3) jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = spec.components == 1 ? 1 : spec.h0;
  cinfo.comp_info[0].v_samp_factor = spec.components == 1 ? 1 : spec.v0;
  for (int c = 1; c < spec.components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.restart_in_rows = spec.restart_rows;
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (spec.comment_with_end_marker) {
    const unsigned char text[2] = {0xff, 0xd9};
    jpeg_write_marker(&cinfo, JPEG_COM, text, 2);
  }
  std::vector<uint8_t> row(static_cast<size_t>(spec.width) * spec.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < spec.width; ++x) {
      for (int c = 0; c < spec.components; ++c) {
        row[x * spec.components + c] =
            JpegSourceValue(c, x, static_cast<int>(cinfo.next_scanline));
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> jpeg(out, out + out_size);
  free(out);
  return jpeg;
}

// The library's raw-data decode: every component plane at its own sampling,
// |widths[c]| bytes a row (whole blocks), |heights[c]| rows (whole row
// blocks).
struct RawPlanes {
  std::vector<std::vector<uint8_t>> planes;
  std::vector<int> widths, heights;
};

inline RawPlanes RawDecode(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.raw_data_out = TRUE;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  const int block = DCTSIZE * cinfo.max_v_samp_factor;
  const int blocks = (static_cast<int>(cinfo.image_height) + block - 1) / block;
  RawPlanes raw;
  const int n = cinfo.num_components;
  raw.planes.resize(n);
  for (int c = 0; c < n; ++c) {
    const jpeg_component_info& ci = cinfo.comp_info[c];
    raw.widths.push_back(static_cast<int>(ci.width_in_blocks) * DCTSIZE);
    raw.heights.push_back(blocks * DCTSIZE * ci.v_samp_factor);
    raw.planes[c].resize(static_cast<size_t>(raw.widths[c]) * raw.heights[c]);
  }
  for (int b = 0; b < blocks; ++b) {
    std::vector<std::vector<JSAMPROW>> rows(n);
    std::vector<JSAMPARRAY> arrays(n);
    for (int c = 0; c < n; ++c) {
      const int comp_rows = DCTSIZE * cinfo.comp_info[c].v_samp_factor;
      for (int r = 0; r < comp_rows; ++r) {
        rows[c].push_back(raw.planes[c].data() +
                          static_cast<size_t>(b * comp_rows + r) * raw.widths[c]);
      }
      arrays[c] = rows[c].data();
    }
    jpeg_read_raw_data(&cinfo, arrays.data(), block);
  }
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return raw;
}

}  // namespace testing_util
}  // namespace pixan

#endif  // PIXAN_JPEG_TEST_UTIL_H_
