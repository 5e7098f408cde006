// One GET of a resource: the body is decoded on the thread that started the
// request (a picture by the path's extension, a sound as WAVE) and handed to
// the recipient, unless the request was stopped first.
#ifndef VESK_EFFECTS_RESOURCEASYNCHTTPREQUEST_H_
#define VESK_EFFECTS_RESOURCEASYNCHTTPREQUEST_H_

#include <cstdint>
#include <memory>
#include <string>

#include "vesk/base/asynchttprequest.h"
#include "vesk/effects/resource.h"

namespace vesk_effects {

class ResourceLoader;
class ResourceManager;

enum ImageFormatType { kImageFormatJpg = 0, kImageFormatPng = 1, kImageFormatWebp = 2,
                       kImageFormatUnknown = 3 };

// By the extension of |path|, compared in lower case.
ImageFormatType ImageFormatFromPath(const std::string& path);
// The parser of |format|; an unknown format tries PNG, JPEG and WebP in
// turn. False (with a warning) when none takes the bytes.
bool DecodeImageResource(ImageResource* resource, const std::string& bytes,
                         ImageFormatType format);

class ResourceAsyncHttpRequest : public vesk_base::AsyncHttpRequest {
 public:
  // Made on the thread that will see the completion; |loader| and
  // |recipient| (neither owned) may be null.
  ResourceAsyncHttpRequest(const std::string& user_agent, const std::string& key,
                           ResourceLoader* loader, ResourceManager* recipient,
                           uint32_t timestamp, int kind);

  // The loader no longer waits for this request.
  void clear_loader() { loader_ = nullptr; }
  uint32_t timestamp() const { return timestamp_; }

 protected:
  ~ResourceAsyncHttpRequest() override;
  void OnWorkStop() override;
  void OnWorkDone() override;

 private:
  // The decoded resource, or null for any failure (each logged).
  std::unique_ptr<Resource> TakeResource();

  const std::string key_;
  ResourceLoader* loader_;
  ResourceManager* const recipient_;
  const uint32_t timestamp_;
  bool aborted_ = false;
  bool body_exceeded_ = false;
  const int kind_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_RESOURCEASYNCHTTPREQUEST_H_
