// Effect resources by key: pictures (an EffectImage) and sounds (one channel
// of 16-bit samples), and the decoding of their bytes: PNG, JPEG and WebP
// pictures, WAVE sounds, and PNG encoding for snapshots.
//
// Every parser returns false with a warning and leaves the resource as it is
// at that point (a new, sized image may already be in place); images beyond
// the size bound of effectimage.h are refused before anything is sized by
// them.
#ifndef VESK_EFFECTS_RESOURCE_H_
#define VESK_EFFECTS_RESOURCE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/criticalsection.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

class Resource {
 public:
  enum Kind { kImage = 0, kAudio = 1 };

  explicit Resource(const std::string& key);
  virtual ~Resource();
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  virtual Kind kind() const = 0;
  const std::string& key() const { return key_; }
  // The millisecond clock when the resource was made.
  uint32_t creation_time() const { return creation_time_; }
  // Grows with every resource made in the process (from 1): a resource
  // that replaced another under its key has a higher one.
  uint64_t update_count() const { return update_count_; }
  // Held while an effect uses the resource.
  vesk_base::CriticalSection* lock() { return &lock_; }

 private:
  const std::string key_;
  const uint32_t creation_time_;
  const uint64_t update_count_;
  vesk_base::CriticalSection lock_;
};

class ImageResource : public Resource {
 public:
  explicit ImageResource(const std::string& key);
  Kind kind() const override { return kImage; }
  EffectImage* image() { return image_.get(); }
  // A new, empty image in place of the old one, which is deleted.
  EffectImage* NewImage();

 private:
  std::unique_ptr<EffectImage> image_;
};

class AudioResource : public Resource {
 public:
  explicit AudioResource(const std::string& key);
  Kind kind() const override { return kAudio; }

  std::vector<int16_t> samples;     // one channel
  uint32_t sampling_frequency = 0;  // Hz
};

// The whole file in |bytes|. Pictures end up with alpha state straight after
// a PNG with alpha or a WebP, none after a PNG without alpha or a JPEG.
bool ParsePNGByteStream(ImageResource* resource, const std::string& bytes);
bool ParseJPGByteStream(ImageResource* resource, const std::string& bytes);
bool ParseWebPByteStream(ImageResource* resource, const std::string& bytes);
// A 16-bit PCM WAVE with the canonical 44-byte header; keeps the first
// channel, and at most the samples present after the header.
bool ParseWaveByteStream(AudioResource* resource, const std::string& bytes);

// The image as an RGBA PNG (straight alpha: the image is un-premultiplied
// first) in |png_out|, which is cleared first; false with an empty
// |png_out| when libpng fails.
bool EncodePng(EffectImage* image, std::string* png_out);
// "data:image/png;base64," and the Base64 text of the bytes.
std::string ImageToPngDataUri(const std::string& png);

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_RESOURCE_H_
