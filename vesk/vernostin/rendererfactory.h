// Makes and caches one renderer per renderer address.

#ifndef VESK_VERNOSTIN_RENDERERFACTORY_H_
#define VESK_VERNOSTIN_RENDERERFACTORY_H_

#include <map>
#include <string>

#include "vesk/vernostin/rendereraddress.h"

namespace ostin {

class QuorlVideoRenderer;

class RendererFactory {
 public:
  RendererFactory() = default;
  virtual ~RendererFactory();
  RendererFactory(const RendererFactory&) = delete;
  RendererFactory& operator=(const RendererFactory&) = delete;

  // The cached renderer of an equal key (|version| then unused), else a new
  // one, cached; null when none could be made (nothing cached).
  QuorlVideoRenderer* GetRenderer(const RendererAddress& key, const std::string& version);
  // Deletes the renderer cached under |key|, if any.
  void ReleaseRenderer(const RendererAddress& key);

  size_t size() const { return renderers_.size(); }

 protected:
  virtual QuorlVideoRenderer* CreateRenderer(const RendererAddress& key,
                                             const std::string& version) = 0;
  // Deletes every cached renderer; derived destructors call it before they
  // release what the renderers use.
  void ReleaseAll();

 private:
  std::map<RendererAddress, QuorlVideoRenderer*> renderers_;
};

// Renderers of the browser's 3D plugin; owns the helper's listening channel.
class QuorlRendererFactory : public RendererFactory {
 public:
  static constexpr char kChannelName[] = "VeskHost";
  static constexpr int kBufferCount = 4;

  QuorlRendererFactory();
  ~QuorlRendererFactory() override;

  int listening_pipe() const { return listening_pipe_; }

 protected:
  QuorlVideoRenderer* CreateRenderer(const RendererAddress& key,
                                     const std::string& version) override;

 private:
  int listening_pipe_ = -1;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_RENDERERFACTORY_H_
