/*
 * Turns encoded bytes in memory into images or audio samples, and images back into PNG. The image
 * parsers learn the dimensions from the stream and test them against the size bound before they
 * allocate pixels, then replace the resource's image and fill it. Once that replacement is made, a
 * later failure still returns false, so the return value decides whether the image may be used.
 * The wave parser finishes its header checks before it touches the resource. PNG work runs through
 * helpers that turn libpng's long jumps into a bool.
 */
#include "vesk/effects/resource.h"

#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstring>

#include "pixan/argb_convert.h"
#include "pixan/mjpeg.h"
#include "pixan/mjpeg_decoder.h"
#include "vesk/base/base64.h"
#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"
#include "webpdec/container.h"
#include "webpdec/decode.h"

namespace vesk_effects {

namespace {

uint64_t NextResourceUpdateCount() {
  // One counter serves all resources, and it is atomic so that resources made on different threads
  // get distinct numbers. The first number handed out is 1.
  static std::atomic<uint64_t> count{0};
  return ++count;
}

// libpng reports its errors by a long jump to the recovery point of the
// function that set it; the functions that call libpng after setting one
// hold no object with a destructor.

struct PngSource {
  // Points into the caller's string without owning it, so the string must outlive the read. The
  // position starts at 8 and stays at or below size, which the subtraction in PngReadBytes relies
  // on.
  const uint8_t* data;
  size_t size;
  size_t position;
};

// For a palette image, channels and bit_depth describe the expanded rows while colour_type still
// says palette, so ParsePNGByteStream has to test the three together.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;
  int colour_type = 0;
  int bit_depth = 0;
  int interlace = 0;
  size_t row_bytes = 0;
};

void PngReadBytes(png_structp png, png_bytep out, size_t count) {
  PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compares with the bytes left instead of adding count to position, a sum that could wrap.
  // png_error does not return, so a short read never reaches the copy.
  if (count > source->size - source->position) png_error(png, "Read past the end of the data.");
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

void PngReadError(png_structp png, png_const_charp message) {
  LOG(LS_VERBOSE) << "libpng: " << message;
  // libpng requires that an error handler does not return. The jump makes the active setjmp yield
  // 1, and the helper that set it then returns false.
  png_longjmp(png, 1);
}

void PngReadWarning(png_structp, png_const_charp message) {
  LOG(LS_VERBOSE) << "libpng: " << message;
}

bool PngReadHeader(png_structp png, png_infop info, PngSource* source, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, PngReadBytes);
  // ParsePNGByteStream has already checked the 8 signature bytes and starts the source after them.
  // Without this call libpng would look for the signature in the first chunk.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->channels = png_get_channels(png, info);
  header->colour_type = png_get_color_type(png, info);
  header->bit_depth = png_get_bit_depth(png, info);
  header->interlace = png_get_interlace_type(png, info);
  if (header->colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    header->bit_depth = 8;
    // Each palette index becomes three 8-bit colours, and a tRNS chunk adds a fourth channel
    // below. A 4-bit palette image 100 pixels wide with tRNS thus ends with 4 channels and 400
    // bytes per row.
    header->channels = 3;
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    header->channels += 1;
  }
  png_set_interlace_handling(png);
  // Applies the requested transforms to info. It must come after them and before the row size is
  // read, or the pixel buffer would be sized for the stored rows and be too small for the expanded
  // ones.
  png_read_update_info(png, info);
  header->row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool PngReadRows(png_structp png, png_bytepp rows) {
  // A recovery point dies with the function that set it, so the one from PngReadHeader cannot be
  // used here and a new one is needed before the next libpng call.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Destroys the read structures on every path.
struct PngReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Also runs on early returns, when info or both pointers may still be null; libpng accepts that.
  // The object lives in ParsePNGByteStream, outside the helpers, so a long jump does not skip its
  // destructor.
  ~PngReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng hands over the file in pieces, so each call appends to the string that PngWriteImage
// registered, and that string must start out empty.
void PngWriteBytes(png_structp png, png_bytep data, size_t count) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), count);
}

// Nothing is buffered here, yet the function must exist: given a null flush callback, libpng may
// fall back on its own, which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

void PngWriteError(png_structp png, png_const_charp message) {
  LOG(LS_ERROR) << "PNG error: " << message;
  png_longjmp(png, 1);
}

void PngWriteWarning(png_structp, png_const_charp message) {
  LOG(LS_WARNING) << "PNG warning: " << message;
}

bool PngWriteImage(png_structp png, png_infop info, const uint8_t* pixels, int width, int height,
                   std::string* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, PngWriteBytes, PngFlush);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 9);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);  // the image's bytes are B, G, R, A
  // The cast comes first so that the offset is computed in size_t and not in int. Rows are taken
  // as packed, width * 4 bytes apart with no padding.
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * width * 4);
  png_write_end(png, nullptr);
  return true;
}

// Assembles the little-endian value byte by byte, so neither the machine's byte order nor the
// alignment matters: bytes 0x24, 0x08, 0, 0 give 36 + 8 * 256 = 2084. The offset is not checked
// here, so callers must first know that four bytes are present.
uint32_t WaveWord(const std::string& bytes, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t WaveHalf(const std::string& bytes, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The plain layout: 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header. The
// fixed offsets in ParseWaveByteStream depend on it, and samples are read from right behind it.
constexpr size_t kWaveHeaderSize = 44;

}  // namespace

Resource::Resource(const std::string& key)
    : key_(key), creation_time_(vesk_base::Time()), update_count_(NextResourceUpdateCount()) {}

Resource::~Resource() = default;

ImageResource::ImageResource(const std::string& key)
    : Resource(key), image_(std::make_unique<EffectImage>()) {}

// Destroys the previous image, so pointers to it or its pixels become invalid. The resource owns
// the new one and the caller only borrows it.
EffectImage* ImageResource::NewImage() {
  image_ = std::make_unique<EffectImage>();
  return image_.get();
}

AudioResource::AudioResource(const std::string& key) : Resource(key) {}

bool ParsePNGByteStream(ImageResource* resource, const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The length test must come first, because png_sig_cmp reads 8 bytes.
  if (bytes.size() < 8 || png_sig_cmp(data, 0, 8) != 0) {
    LOG(LS_WARNING) << "[ParsePNGByteStream] File "
                    << " is not recognized as a PNG file.";
    return false;
  }
  PngReadStructs structs;
  // The PNG library checks the version text against its own, so it is given
  // the installed library's text, where a fixed older text would make every
  // read fail against the library this system is built with.
  structs.png =
      png_create_read_struct(png_get_libpng_ver(nullptr), nullptr, PngReadError, PngReadWarning);
  if (structs.png == nullptr) {
    LOG(LS_WARNING) << "[ParsePNGByteStream] png_create_read_struct failed.";
    return false;
  }
  structs.info = png_create_info_struct(structs.png);
  if (structs.info == nullptr) {
    LOG(LS_WARNING) << "[ParsePNGByteStream] png_create_info_struct failed.";
    return false;
  }
  PngSource source = {data, bytes.size(), 8};
  PngHeader header;
  if (!PngReadHeader(structs.png, structs.info, &source, &header)) {
    LOG(LS_WARNING) << "[ParsePNGByteStream] Error during init_io.";
    return false;
  }
  LOG(LS_VERBOSE) << "[ParsePNGByteStream] Image width: " << header.width
                  << " Image height: " << header.height << "Color type: " << header.colour_type
                  << "Bit depth: " << header.bit_depth << "Interlace method: " << header.interlace;
  // Stands before the row buffer is allocated and before the casts to int, so dimensions beyond
  // the bound cost no memory.
  if (!ImageSizeWithinBound(header.width, header.height)) {
    LOG(LS_WARNING) << "[ParsePNGByteStream] Image of " << header.width << " x " << header.height
                    << " pixels is beyond the size bound.";
    return false;
  }
  const int w = static_cast<int>(header.width), h = static_cast<int>(header.height);
  // Both tests look at the layout after expansion. An RGB file with a tRNS chunk reaches 4
  // channels but keeps its RGB type, so it matches neither and is refused below, as are grey and
  // 16-bit images.
  const bool rgba = (header.colour_type == PNG_COLOR_TYPE_PALETTE ||
                     header.colour_type == PNG_COLOR_TYPE_RGB_ALPHA) &&
                    header.channels == 4 && header.bit_depth == 8;
  const bool rgb =
      (header.colour_type == PNG_COLOR_TYPE_RGB || header.colour_type == PNG_COLOR_TYPE_PALETTE) &&
      header.channels == 3 && header.bit_depth == 8;
  // Uncleared, so that only the rows libpng gets to write are committed.
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[header.row_bytes * h]);
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = pixels.get() + y * header.row_bytes;
  if (!PngReadRows(structs.png, rows.data())) {
    LOG(LS_WARNING) << "[ParsePNGByteStream] Error during read_image.";
    return false;
  }
  EffectImage* image = resource->NewImage();
  if (!image->Create(w, h)) return false;
  // The rows are read whatever their layout; only two layouts convert.
  if ((!rgba && !rgb) || header.row_bytes != static_cast<size_t>(w) * header.channels) {
    LOG(LS_WARNING) << "[ParsePNGByteStream] Unsupported bit per pixel number!";
    return false;
  }
  const int stride = static_cast<int>(header.row_bytes);
  if (rgba) {
    // PNG rows run R, G, B, A in memory while the image holds B, G, R, A, so the colour order is
    // swapped during the copy. A palette without tRNS takes the three-channel branch instead.
    pixan::ABGRToARGB(pixels.get(), stride, image->data(), w * 4, w, h);
    image->set_alpha_state(kAlphaStraight);
  } else {
    pixan::RAWToARGB(pixels.get(), stride, image->data(), w * 4, w, h);
    image->set_alpha_state(kAlphaNone);
  }
  return true;
}

// Goes over the stream twice: the decoder is loaded only to learn the dimensions, and MJPGToARGB
// then decodes the same bytes straight into an image created at that size.
bool ParseJPGByteStream(ImageResource* resource, const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  pixan::MJpegDecoder decoder;
  if (!decoder.LoadFrame(data, bytes.size())) {
    LOG(LS_WARNING) << "[ParseJPGByteStream] Error decoding jpeg.";
    return false;
  }
  const int w = decoder.GetWidth(), h = decoder.GetHeight();
  decoder.UnloadFrame();
  if (!ImageSizeWithinBound(w, h)) {
    LOG(LS_WARNING) << "[ParseJPGByteStream] Image of " << w << " x " << h
                    << " pixels is beyond the size bound.";
    return false;
  }
  EffectImage* image = resource->NewImage();
  if (!image->Create(w, h)) return false;
  LOG(LS_VERBOSE) << "[ParseJPGByteStream] Image size " << w << " x " << h;
  if (pixan::MJPGToARGB(data, static_cast<int64_t>(bytes.size()), image->data(), w * 4, w, h, w,
                        h) != 0) {
    LOG(LS_WARNING) << "[ParseJPGByteStream] Error decoding jpeg.";
    return false;
  }
  LOG(LS_VERBOSE) << "[ParseJPGByteStream] Finished converting "
                  << "the buffer to ARGB format.";
  // JPEG carries no transparency.
  image->set_alpha_state(kAlphaNone);
  return true;
}

// Reads the stream's features first, because the image must exist at the right size before the
// decoder can be pointed at its memory.
bool ParseWebPByteStream(ImageResource* resource, const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  webpdec::WebPDecodeSetup setup;
  if (!webpdec::WebPInitDecoderConfigInternal(&setup, webpdec::kWebPInterfaceVersion)) {
    LOG(LS_ERROR) << "WebP library version mismatch!\n";
    return false;
  }
  if (webpdec::WebPGetFeaturesInternal(data, bytes.size(), &setup.info,
                                       webpdec::kWebPInterfaceVersion) != webpdec::kWebPOk) {
    LOG(LS_WARNING) << "[ParseWebPByteStream] Error parsing webp.";
    return false;
  }
  const int w = setup.info.width, h = setup.info.height;
  LOG(LS_VERBOSE) << "[ParseWebPByteStream] Image width: " << w << " Image height: " << h;
  if (!ImageSizeWithinBound(w, h)) {
    LOG(LS_WARNING) << "[ParseWebPByteStream] Image of " << w << " x " << h
                    << " pixels is beyond the size bound.";
    return false;
  }
  EffectImage* image = resource->NewImage();
  if (!image->Create(w, h)) return false;
  webpdec::WebPOutputBuffer& output = setup.output;
  output.colourspace = webpdec::kWebPBGRA;
  output.width = w;
  output.height = h;
  // Makes the decoder write directly into the image's pixels, which saves a copy. The image must
  // therefore not be created anew or replaced before WebPDecode returns.
  output.external_memory = 1;
  output.planes.rgba.pixels = image->data();
  output.planes.rgba.stride = w * 4;
  output.planes.rgba.size = static_cast<int32_t>(int64_t{w} * h * 4);
  if (webpdec::WebPDecode(data, bytes.size(), &setup) != webpdec::kWebPOk) {
    LOG(LS_WARNING) << "[ParseWebPByteStream] Error decoding webp.";
    return false;
  }
  // The decoder writes the frame's own size, which a canvas may exceed. An
  // image of another size than the one sized for it is refused, where it
  // would be handed on with pixels the decoder never wrote.
  if (output.width != w || output.height != h) {
    LOG(LS_WARNING) << "[ParseWebPByteStream] Decoded " << output.width << " x " << output.height
                    << " pixels into an image of " << w << " x " << h << ".";
    return false;
  }
  image->set_alpha_state(kAlphaStraight);
  return true;
}

bool ParseWaveByteStream(AudioResource* resource, const std::string& bytes) {
  const size_t size = bytes.size();
  if (size < kWaveHeaderSize) {
    LOG(LS_WARNING) << "The length of the audio stream is " << size << ", which is storter than"
                    << " the wave format header size.";
    return false;
  }
  // The RIFF length leaves out its own first 8 bytes, so a file of 1044 bytes stores 1036. The sum
  // is made in 64 bits, since a field near the 32-bit limit would otherwise wrap to a small
  // number.
  const uint64_t expected = uint64_t{WaveWord(bytes, 4)} + 8;
  if (expected != size) {
    LOG(LS_WARNING) << "Expected length does not match stream size."
                    << " Expected len: " << expected << " stream size: " << size;
    return false;
  }
  if (bytes.compare(8, 4, "WAVE") != 0) {
    LOG(LS_WARNING) << "Invalid file format. Only WAVE is currently supported.";
    return false;
  }
  const uint32_t format_size = WaveWord(bytes, 16);
  if (format_size != 16) {
    LOG(LS_WARNING) << "Unsupported Wave Header Format Length. Expected Length:" << 16
                    << " Actual:" << format_size;
    return false;
  }
  const uint16_t tag = WaveHalf(bytes, 20);
  if (tag != 1) {
    LOG(LS_WARNING) << "Unsupported Wave Format Tag. Expected Tag:" << 1 << " Actual:" << tag;
    return false;
  }
  const uint16_t channels = WaveHalf(bytes, 22);
  // The channel count is a divisor further down, so zero has to be refused here.
  if (channels == 0) {
    LOG(LS_WARNING) << "Unexpected number of channels for resource: 0";
    return false;
  }
  const uint16_t bits = WaveHalf(bytes, 34);
  if (bits != 16) {
    LOG(LS_WARNING) << "Unexpected sample size: " << bits;
    return false;
  }
  const uint32_t frequency = WaveWord(bytes, 24);
  const uint32_t data_length = WaveWord(bytes, 40);
  if (frequency == 0 || data_length == 0) {
    LOG(LS_WARNING) << "Invalid meta data for wave audio stream."
                    << " sample_frequency: " << frequency << " data_length: " << data_length;
    return false;
  }
  uint64_t usable = data_length;
  const uint64_t present = size - kWaveHeaderSize;
  if (usable > present) {
    LOG(LS_WARNING) << "Wave data length " << data_length << " is beyond the " << present
                    << " bytes present; only those are read.";
    usable = present;
  }
  // Counts whole frames of 2 bytes per channel and drops a partial one at the end: 1003 usable
  // bytes in stereo give 1003 / 4 = 250.
  const size_t count = static_cast<size_t>(usable / (uint64_t{channels} * 2));
  resource->samples.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    // Keeps the first channel only and steps over the others: in stereo, sample 3 is read at 44 +
    // 2 * 3 * 2 = 56. The cast restores the sign, so 65535 becomes -1.
    resource->samples[i] =
        static_cast<int16_t>(WaveHalf(bytes, kWaveHeaderSize + 2 * i * channels));
  }
  resource->sampling_frequency = frequency;
  return true;
}

bool EncodePng(EffectImage* image, std::string* png_out) {
  if (image == nullptr || !image->initialized()) {
    LOG(LS_ERROR) << "Cannot EncodePng an uninitialized image.";
    return false;
  }
  if (png_out == nullptr) {
    LOG(LS_ERROR) << "Cannot EncodePng to NULL png_out.";
    return false;
  }
  // PNG stores colours that are not multiplied by alpha. The call works on the caller's own image,
  // not on a copy, which is why the pointer is not const.
  image->Unattenuate();
  png_out->clear();
  png_structp png =
      png_create_write_struct(png_get_libpng_ver(nullptr), nullptr, PngWriteError, PngWriteWarning);
  if (png == nullptr) {
    LOG(LS_ERROR) << "png_create_write_struct returned NULL.";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    LOG(LS_ERROR) << "png_create_info_struct returned NULL.";
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const bool written =
      PngWriteImage(png, info, image->data(), image->width(), image->height(), png_out);
  png_destroy_write_struct(&png, &info);
  // An error can strike after part of the file has been appended, so the string is emptied and a
  // caller never receives a truncated PNG.
  if (!written) png_out->clear();
  return written;
}

// Expects finished PNG bytes, such as EncodePng produces, and not raw pixels.
std::string ImageToPngDataUri(const std::string& png) {
  return "data:image/png;base64," + vesk_base::Base64Encode(png);
}

}  // namespace vesk_effects
