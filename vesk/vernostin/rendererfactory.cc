/*
 * Keeps at most one renderer per address and owns it: a lookup returns the stored pointer or has
 * the derived class build one, and deletion happens per key or for the whole cache. The derived
 * factory opens a listening channel first, passes its handle to the renderers it builds, and
 * closes it last.
 */
#include "vesk/vernostin/rendererfactory.h"

#include "platform/desktop/vchan.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/quorlvideorenderer.h"

namespace ostin {

// After a derived destructor that has already released everything, the map is empty and this does
// nothing.
RendererFactory::~RendererFactory() { ReleaseAll(); }

void RendererFactory::ReleaseAll() {
  for (auto& entry : renderers_) delete entry.second;
  renderers_.clear();
}

QuorlVideoRenderer* RendererFactory::GetRenderer(const RendererAddress& key,
                                                 const std::string& version) {
  auto it = renderers_.find(key);
  if (it != renderers_.end()) return it->second;
  QuorlVideoRenderer* renderer = CreateRenderer(key, version);
  if (renderer == nullptr) return nullptr;
  // Stored only on success, so after a failure the next call with this key tries again.
  renderers_[key] = renderer;
  return renderer;
}

void RendererFactory::ReleaseRenderer(const RendererAddress& key) {
  auto it = renderers_.find(key);
  if (it == renderers_.end()) return;
  delete it->second;
  renderers_.erase(it);
}

QuorlRendererFactory::QuorlRendererFactory()
    : listening_pipe_(platform::CreateListeningPipe(kChannelName)) {
  if (listening_pipe_ == -1) {
    LOG(LS_ERROR) << "Failed to bind socket to address: " << platform::ChannelLastErrorText();
  }
}

QuorlRendererFactory::~QuorlRendererFactory() {
  // The renderers go first: they hold the listening channel's handle.
  ReleaseAll();
  if (listening_pipe_ != -1 && platform::CloseChannelHandle(listening_pipe_) != 0) {
    LOG(LS_ERROR) << "Failed to close socket handle: " << platform::ChannelLastErrorText();
  }
}

QuorlVideoRenderer* QuorlRendererFactory::CreateRenderer(const RendererAddress& key,
                                                         const std::string& version) {
  auto* renderer = new QuorlVideoRenderer(listening_pipe_, key.quorl_address, key.texture_id,
                                          key.width, key.height, kBufferCount, version);
  // A renderer that fails to initialize never reaches the cache, so it must be deleted here.
  if (!renderer->Initialize()) {
    delete renderer;
    return nullptr;
  }
  return renderer;
}

}  // namespace ostin
