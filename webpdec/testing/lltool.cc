// Test-only: encodes a PNG as a lossless file in a RIFF container.
//   lltool IN.png OUT.webp [--transforms LIST] [--cache Q] [--meta M] [--no-refs]
//   lltool --jobs   (runs of the first form read from standard input, platform/testing/job_lines.h)
// LIST names transforms in stream order, comma-separated, from predictor,
// cross, green and palette (a palette is skipped above 256 colours, and
// after a predictor when the list has two or more).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/job_lines.h"
#include "webpdec/testing/lossless_writer.h"

namespace {

using webpdec::testing::Bytes;

// Decodes to RGBA through libpng's simplified API, then packs each pixel into one word. The
// outputs are written only once the whole image has been decoded.
bool ReadPng(const char* path, std::vector<uint32_t>* argb, int* w, int* h) {
  png_image image;
  memset(&image, 0, sizeof(image));
  // libpng checks this field and refuses the image without it.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  // Must be set before PNG_IMAGE_SIZE and the final read: it makes libpng convert grey or palette
  // input to four bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  // The lossless header holds width - 1 and height - 1 in 14 bits each, hence 16384. Leaving here
  // skips png_image_finish_read, which would release the image, so it is freed by hand.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  argb->resize(static_cast<size_t>(*w) * *h);
  for (size_t i = 0; i < argb->size(); ++i) {
    // Bytes R, G, B, A = 1, 2, 3, 255 become 0xff010203.
    const uint8_t* p = &rgba[4 * i];
    (*argb)[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return true;
}

int Usage() {
  fprintf(stderr,
          "usage: lltool IN.png OUT.webp [--transforms LIST] [--cache Q] [--meta M] "
          "[--no-refs]\n");
  return 2;
}

// Also the callback for each job line, so the options are local and start from their defaults on
// every run. Returns 0 on success, 1 when reading or writing fails and 2 for bad arguments.
int RunOnce(int argc, char** argv) {
  if (argc < 3) return Usage();
  webpdec::testing::LosslessOptions o;
  for (int i = 3; i < argc; ++i) {
    const char* a = argv[i];
    // Null for the last argument, so an option that lacks its value falls through to Usage.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (strcmp(a, "--transforms") == 0 && next != nullptr) {
      std::string list = next;
      size_t start = 0;
      // For "green,palette" (13 characters) end is 5, then 13, and start = 14 stops the loop. With
      // <=, a trailing comma yields one last empty name, which is ignored.
      while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, end - start);
        if (name == "predictor") {
          o.transforms.push_back(webpdec::kVP8LPredictor);
        } else if (name == "cross") {
          o.transforms.push_back(webpdec::kVP8LCrossColour);
        } else if (name == "green") {
          o.transforms.push_back(webpdec::kVP8LSubtractGreen);
        } else if (name == "palette") {
          o.transforms.push_back(webpdec::kVP8LColourIndexing);
        } else if (!name.empty()) {
          return Usage();
        }
        start = end + 1;
      }
      ++i;
    } else if (strcmp(a, "--cache") == 0 && next != nullptr) {
      o.cache_bits = atoi(next);
      // With 0 the writer still sends the cache flag and size, but keeps no cache entries, so no
      // pixel is coded through it.
      if (o.cache_bits < 0 || o.cache_bits > 11) return Usage();
      ++i;
    } else if (strcmp(a, "--meta") == 0 && next != nullptr) {
      o.meta_bits = atoi(next);
      // The writer stores this value in a 4-bit field.
      if (o.meta_bits < 0 || o.meta_bits > 15) return Usage();
      ++i;
    } else if (strcmp(a, "--no-refs") == 0) {
      o.refs = false;
    } else {
      return Usage();
    }
  }
  std::vector<uint32_t> argb;
  int w = 0, h = 0;
  if (!ReadPng(argv[1], &argb, &w, &h)) {
    fprintf(stderr, "lltool: cannot read %s as PNG\n", argv[1]);
    return 1;
  }
  const Bytes file = webpdec::testing::LosslessWriter(o).EncodeFile(argb, w, h);
  FILE* f = fopen(argv[2], "wb");
  // fclose is checked too, since buffered data may fail to reach the disk only then.
  if (f == nullptr || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0) {
    fprintf(stderr, "lltool: cannot write %s\n", argv[2]);
    return 1;
  }
  printf("%dx%d %zu bytes\n", w, h, file.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Recognised only as the sole argument.
  if (argc == 2 && strcmp(argv[1], "--jobs") == 0)
    return vesk_testing::RunJobLines(argv[0], RunOnce);
  return RunOnce(argc, argv);
}
