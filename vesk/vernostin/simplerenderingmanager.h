// Binds video streams of the helper to textures of the browser's 3D plugin.
//
// Call sessions register the streams they receive; the local camera preview
// is a stream too. A page asks with "streamon" that a stream be drawn into a
// texture (the plugin's channel address and a texture id) and with
// "streamoff" that this stop. Every frame of a stream goes to all its
// targets; the page hears "streamready" when a target draws and
// "streamfailed" when it cannot.
//
// RenderedStream::SetSize and RenderFrame run on the engines' rendering
// threads and touch targets only under the manager's lock; everything else
// runs on the thread that made the manager.

#ifndef VESK_VERNOSTIN_SIMPLERENDERINGMANAGER_H_
#define VESK_VERNOSTIN_SIMPLERENDERINGMANAGER_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/session/phone/videorenderer.h"
#include "vesk/vernostin/rendereraddress.h"

namespace vesk_base {
class Thread;
}

namespace ostin {

class BrowserListener;
class QuorlRendererFactory;
class QuorlVideoRenderer;
class RendererFactory;
class SimpleRenderingManager;

// What the manager needs of the channel manager for the local camera.
class LocalVideoSource {
 public:
  virtual ~LocalVideoSource() = default;
  // Where captured frames are drawn (null: nowhere); false when refused.
  virtual bool SetLocalRenderer(phone::VideoRenderer* renderer) = 0;
  // Starts or stops capture: 0 success, 1 pending, 2 failure.
  virtual int SetVideoCaptureState(bool on) = 0;
  // The outcome of a capture start (0, 1 or 2).
  sig::signal1<int> SignalCaptureResult;
};

struct StreamKey {
  std::string connection;
  std::string jid;
  std::string session_id;
  uint32_t ssrc = 0;
  bool operator<(const StreamKey& o) const;
};

struct RenderTargetKey {
  std::string connection;
  std::string jid;
  std::string session_id;
  RendererAddress address;
  bool operator<(const RenderTargetKey& o) const;
};

class RenderedStream : public phone::VideoRenderer {
 public:
  struct Target {
    bool ready = false;
    QuorlVideoRenderer* renderer = nullptr;  // the factory's
    int generation = 0;
  };

  RenderedStream(SimpleRenderingManager* manager, bool local, uint32_t ssrc)
      : manager_(manager), local_(local), ssrc_(ssrc) {}

  bool SetSize(int width, int height, int reserved) override;
  bool RenderFrame(const phone::VideoFrame* frame) override;

  bool local() const { return local_; }
  uint32_t ssrc() const { return ssrc_; }
  // Under the manager's lock, as SetSize writes them.
  int width() const { return width_; }
  int height() const { return height_; }
  // Under the manager's lock.
  std::map<RenderTargetKey, Target>& targets() { return targets_; }

 private:
  SimpleRenderingManager* manager_;
  bool local_;
  uint32_t ssrc_;
  int width_ = 0;
  int height_ = 0;
  std::map<RenderTargetKey, Target> targets_;
};

class RenderingManager {
 public:
  virtual ~RenderingManager() = default;
  virtual void Attach(BrowserListener* listener) = 0;
  virtual void Shutdown() = 0;
  virtual phone::VideoRenderer* RegisterStream(const std::string& connection,
                                               const std::string& jid,
                                               const std::string& session_id,
                                               uint32_t ssrc) = 0;
  virtual void UnregisterStream(const std::string& connection, const std::string& jid,
                                const std::string& session_id, uint32_t ssrc) = 0;
  virtual void UnregisterSessionStreams(const std::string& connection, const std::string& jid,
                                        const std::string& session_id) = 0;
  virtual RendererFactory* GetRendererFactory() = 0;
};

class SimpleRenderingManager : public RenderingManager,
                               public sig::has_slots<>,
                               public vesk_base::MessageHandler {
 public:
  static constexpr uint32_t kStreamReadyMessage = 0;
  static constexpr uint32_t kReadinessCheckMessage = 2;
  static constexpr int kRemoteCheckDelayMs = 3000;
  static constexpr int kLocalCheckDelayMs = 10000;

  // |source| (not owned, may be null: no local camera) must outlive the
  // manager.
  explicit SimpleRenderingManager(LocalVideoSource* source);
  ~SimpleRenderingManager() override;

  void Attach(BrowserListener* listener) override;
  void Shutdown() override;
  phone::VideoRenderer* RegisterStream(const std::string& connection, const std::string& jid,
                                       const std::string& session_id, uint32_t ssrc) override;
  void UnregisterStream(const std::string& connection, const std::string& jid,
                        const std::string& session_id, uint32_t ssrc) override;
  void UnregisterSessionStreams(const std::string& connection, const std::string& jid,
                                const std::string& session_id) override;
  RendererFactory* GetRendererFactory() override;

  // Page methods.
  void OnStreamOn(const std::string& connection, const Json::Value& message);
  void OnStreamOff(const std::string& connection, const Json::Value& message);
  void OnConnectionClosed(const std::string& connection);
  void OnCaptureResult(int result);

  void OnMessage(vesk_base::Message* msg) override;

  // (session id, SSRC) of a stream whose target became ready.
  sig::signal2<const std::string&, uint32_t> SignalStreamReady;

  // Called by the streams, under the lock.
  void PostStreamReady(const RenderTargetKey& key, RenderedStream* stream,
                       QuorlVideoRenderer* renderer);
  vesk_base::CriticalSection* lock() { return &lock_; }

  RenderedStream* local_stream() { return &local_stream_; }

 private:
  bool AddLocalTarget(const RenderTargetKey& key, QuorlVideoRenderer* renderer);
  bool AddRemoteTarget(const RenderTargetKey& key, QuorlVideoRenderer* renderer,
                       RenderedStream* stream);
  // False when the key was already a target (a ready one is reported again).
  bool AddTarget(RenderedStream* stream, const RenderTargetKey& key,
                 QuorlVideoRenderer* renderer, int generation);
  bool IsTargetOfRegisteredStream(const RenderTargetKey& key, const RenderedStream* except);
  void StopLocalIfUnused();
  void ReleaseUnusedRenderers(std::set<RendererAddress> addresses);
  void SendStreamFailed(const RenderTargetKey& key, const RenderedStream& stream);
  void Send(const std::string& connection, const Json::Value& message);

  LocalVideoSource* source_;
  BrowserListener* listener_ = nullptr;
  std::map<StreamKey, std::unique_ptr<RenderedStream>> streams_;
  int generation_ = 0;
  vesk_base::CriticalSection lock_;
  vesk_base::Thread* thread_;
  RenderedStream local_stream_;
  std::unique_ptr<QuorlRendererFactory> factory_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_SIMPLERENDERINGMANAGER_H_
