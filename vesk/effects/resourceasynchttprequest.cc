/*
 * Turns the body of a finished GET into a picture or sound resource and hands it to the recipient.
 * The constructor installs a size-bounded body stream; on completion TakeResource checks the
 * transfer, then decodes by kind, and OnWorkDone passes on the result or reports the key as
 * failed. A non-null loader_ means the loader is still to be told that this request is gone, which
 * either OnWorkDone or the destructor does.
 */
#include "vesk/effects/resourceasynchttprequest.h"

#include <cctype>
#include <utility>

#include "vesk/base/logging.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/pathname.h"
#include "vesk/effects/resourceloader.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {

namespace {

// A response body that refuses to grow beyond the resource bound, so that
// an oversized body fails the transfer instead of filling memory.
// The flag outlives the stream, which the client may release on a reset.
class BoundedBodyStream : public vesk_base::MemoryStream {
 public:
  explicit BoundedBodyStream(bool* exceeded) : exceeded_(exceeded) {}

 protected:
  vesk_base::StreamResult DoReserve(size_t size, int* error) override {
    // A body of exactly the bound still passes.
    if (size > ResourceManager::kMaxResourceBytes) {
      *exceeded_ = true;
      if (error) *error = 27;  // EFBIG
      return vesk_base::SR_ERROR;
    }
    return MemoryStream::DoReserve(size, error);
  }

 private:
  bool* const exceeded_;
};

}  // namespace

// The extension includes its dot and must match as a whole: "a/B.JPG" gives ".jpg", while ".gif"
// is unknown and leaves the choice to the parsers.
ImageFormatType ImageFormatFromPath(const std::string& path) {
  std::string extension = vesk_base::Pathname(path).extension();
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return kImageFormatPng;
  if (extension == ".jpg" || extension == ".jpeg") return kImageFormatJpg;
  if (extension == ".webp") return kImageFormatWebp;
  return kImageFormatUnknown;
}

bool DecodeImageResource(ImageResource* resource, const std::string& bytes,
                         ImageFormatType format) {
  const std::string& key = resource->key();
  // A known format gets one parser and no second try, so a JPEG under a .png path is refused.
  switch (format) {
    case kImageFormatPng:
      LOG(LS_VERBOSE) << "PNG format for resource with key: " << key;
      return ParsePNGByteStream(resource, bytes);
    case kImageFormatJpg:
      LOG(LS_VERBOSE) << "JPG format for resource with key: " << key;
      return ParseJPGByteStream(resource, bytes);
    case kImageFormatWebp:
      LOG(LS_VERBOSE) << "WEBP format for resource with key: " << key;
      return ParseWebPByteStream(resource, bytes);
    case kImageFormatUnknown:
      break;
  }
  // Stops at the first parser that succeeds. Earlier ones have logged their warnings by then, so a
  // WebP accepted here follows PNG and JPEG warnings.
  if (ParsePNGByteStream(resource, bytes) || ParseJPGByteStream(resource, bytes) ||
      ParseWebPByteStream(resource, bytes)) {
    return true;
  }
  LOG(LS_WARNING) << "Unknown format for resource with key: " << key;
  return false;
}

ResourceAsyncHttpRequest::ResourceAsyncHttpRequest(const std::string& user_agent,
                                                   const std::string& key,
                                                   ResourceLoader* loader,
                                                   ResourceManager* recipient,
                                                   uint32_t timestamp, int kind)
    : AsyncHttpRequest(user_agent),
      key_(key),
      loader_(loader),
      recipient_(recipient),
      timestamp_(timestamp),
      kind_(kind) {
  response().document.reset(new BoundedBodyStream(&body_exceeded_));
}

// Covers requests that were stopped or never completed. OnWorkDone and clear_loader leave loader_
// null, so the loader is not told twice.
ResourceAsyncHttpRequest::~ResourceAsyncHttpRequest() {
  if (loader_ != nullptr) loader_->OnRequestGone(timestamp_);
}

void ResourceAsyncHttpRequest::OnWorkStop() {
  // Set before the base class stops the work, so a completion that still arrives is dropped by
  // OnWorkDone.
  aborted_ = true;
  AsyncHttpRequest::OnWorkStop();
}

void ResourceAsyncHttpRequest::OnWorkDone() {
  if (aborted_) return;
  std::unique_ptr<Resource> resource = TakeResource();
  // From here the loader no longer owns this request: it may start the next
  // one, and the recipient may drop the loader.
  ResourceLoader* loader = loader_;
  // Cleared before the calls below so that the destructor does not report this request again.
  loader_ = nullptr;
  if (loader != nullptr) {
    loader->OnRequestGone(timestamp_);
    // A negative interval means no repeat; 0 asks for the next request without delay. This happens
    // even when decoding failed, so a bad response does not end the refreshing.
    if (loader->refresh_interval() >= 0) loader->StartRequest(loader->refresh_interval());
  }
  if (recipient_ == nullptr) return;
  if (resource) {
    recipient_->OnResourceFetched(std::move(resource));
  } else {
    recipient_->OnResourceFailed(key_);
  }
}

std::unique_ptr<Resource> ResourceAsyncHttpRequest::TakeResource() {
  // Tested first, because the refused write also fails the transfer and would otherwise be logged
  // as a plain transfer error.
  if (body_exceeded_) {
    LOG(LS_WARNING) << "Cannot load a resource whose body exceeds "
                    << ResourceManager::kMaxResourceBytes << " bytes: " << key_;
    return nullptr;
  }
  auto* body = static_cast<vesk_base::MemoryStream*>(response().document.get());
  if (response().scode != 200 || error() != vesk_base::HE_NONE || body == nullptr) {
    LOG(LS_WARNING) << "ResourceAsyncHttpRequest: request "
                    << "received error " << response().scode
                    << (error() != vesk_base::HE_NONE
                            ? " (transfer error " + std::to_string(error()) + ")"
                            : std::string());
    return nullptr;
  }
  LOG(LS_VERBOSE) << "ResourceAsyncHttpRequest: request succeeded";
  body->SetPosition(0);
  size_t size = 0;
  body->GetSize(&size);
  LOG(LS_VERBOSE) << "Length = " << size;
  // Copied by size rather than as a C string, since the body may contain zero bytes.
  const std::string bytes(body->GetBuffer(), size);
  if (kind_ == Resource::kImage) {
    LOG(LS_VERBOSE) << "Interpreting data as image";
    auto image = std::make_unique<ImageResource>(key_);
    // The format comes from the request's path, not from the response.
    if (!DecodeImageResource(image.get(), bytes, ImageFormatFromPath(request().path))) {
      return nullptr;
    }
    return image;
  }
  if (kind_ == Resource::kAudio) {
    LOG(LS_VERBOSE) << "Interpreting data as audio";
    auto audio = std::make_unique<AudioResource>(key_);
    if (!ParseWaveByteStream(audio.get(), bytes)) return nullptr;
    return audio;
  }
  LOG(LS_WARNING) << "Resource type not recognized";
  return nullptr;
}

}  // namespace vesk_effects
