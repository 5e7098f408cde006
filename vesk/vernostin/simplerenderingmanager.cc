#include "vesk/vernostin/simplerenderingmanager.h"

#include <climits>
#include <tuple>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/pagemessage.h"
#include "vesk/vernostin/quorlvideorenderer.h"
#include "vesk/vernostin/rendererfactory.h"

namespace ostin {

namespace {

struct StreamReadyData : public vesk_base::MessageData {
  RenderTargetKey key;
  bool local = false;
  uint32_t ssrc = 0;
  int width = 0, height = 0;
  int frame_width = 0, frame_height = 0, pixel_width = 1, pixel_height = 1;
};

struct ReadinessCheckData : public vesk_base::MessageData {
  RenderTargetKey key;
  int generation = 0;
};

void LogMissingStreamElement(const char* what) {
  LOG(LS_ERROR) << "Could not extract " << what << " from JSON candidate string";
}

// |message| (the kind alone) with elements 1 to 5 of "streamready" and
// "streamfailed".
Json::Value StreamReportMessage(Json::Value message, const RenderTargetKey& key, bool local,
                                uint32_t ssrc) {
  message.append(key.jid);
  message.append(key.session_id);
  message.append(key.address.quorl_address);
  message.append(Json::UInt(static_cast<uint32_t>(key.address.texture_id)));
  message.append(local ? Json::Value() : Json::Value(Json::UInt(ssrc)));
  return message;
}

// The texture id: an unsigned decimal. Returns 0 ok, 1 missing, 2 outside
// the int range.
int ReadStreamTextureId(const Json::Value& message, int* id) {
  unsigned int value = 0;
  if (vesk_base::GetUIntFromJsonArray(message, 4, &value)) {
    if (value > static_cast<unsigned int>(INT_MAX)) return 2;
    *id = static_cast<int>(value);
    return 0;
  }
  std::string text;
  if (vesk_base::GetStringFromJsonArray(message, 4, &text) && !text.empty() &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    return 2;  // digits beyond 32 bits
  }
  return 1;
}

std::string LumetVersionText(BrowserConnection* connection) {
  if (connection == nullptr || !connection->vn_args.isObject()) return std::string();
  const Json::Value& version = connection->vn_args["lumetVersion"];
  std::string text;
  if (version.isString() || version.isNumeric() || version.isBool()) {
    vesk_base::GetStringFromJson(version, &text);
  }
  return text;
}

}  // namespace

bool StreamKey::operator<(const StreamKey& o) const {
  return std::tie(connection, session_id, ssrc) < std::tie(o.connection, o.session_id, o.ssrc);
}

bool RenderTargetKey::operator<(const RenderTargetKey& o) const {
  if (connection != o.connection) return connection < o.connection;
  if (session_id != o.session_id) return session_id < o.session_id;
  return address < o.address;
}

bool RenderedStream::SetSize(int width, int height, int reserved) {
  // The decoder's thread sets the size; a page's stream request reads it
  // on the main thread as it adds a target.
  vesk_base::CritScope lock(manager_->lock());
  if (width == width_ && height == height_) return true;
  width_ = width;
  height_ = height;
  bool result = true;
  for (auto& [key, target] : targets_) {
    if (target.renderer == nullptr || !target.renderer->SetSize(width, height, reserved)) {
      result = false;
    } else if (target.ready) {
      manager_->PostStreamReady(key, this, target.renderer);
    }
  }
  return result;
}

bool RenderedStream::RenderFrame(const phone::VideoFrame* frame) {
  vesk_base::CritScope lock(manager_->lock());
  for (auto& [key, target] : targets_) {
    if (target.renderer == nullptr) continue;
    if (!target.renderer->RenderFrame(frame)) {
      LOG(LS_VERBOSE) << "Failed to render frame for "
                      << (local_ ? std::string("local") : std::to_string(ssrc_)) << " to "
                      << "Quorl @ " << key.address.quorl_address << ":"
                      << key.address.texture_id;
    }
    if (!target.ready && target.renderer->IsReady()) {
      target.ready = true;
      manager_->PostStreamReady(key, this, target.renderer);
    }
  }
  return true;
}

SimpleRenderingManager::SimpleRenderingManager(LocalVideoSource* source)
    : source_(source), thread_(vesk_base::Thread::Current()), local_stream_(this, true, 0) {
  if (source_ != nullptr) {
    source_->SignalCaptureResult.connect(this, &SimpleRenderingManager::OnCaptureResult);
  }
}

SimpleRenderingManager::~SimpleRenderingManager() {
  if (thread_ != nullptr) thread_->Clear(this);
  {
    vesk_base::CritScope lock(&lock_);
    streams_.clear();
    local_stream_.targets().clear();
  }
  factory_.reset();
}

void SimpleRenderingManager::Attach(BrowserListener* listener) {
  listener_ = listener;
  listener->RegisterHandler("streamon", this, &SimpleRenderingManager::OnStreamOn);
  listener->RegisterHandler("streamoff", this, &SimpleRenderingManager::OnStreamOff);
  listener->SignalConnectionClosed.connect(this, &SimpleRenderingManager::OnConnectionClosed);
}

void SimpleRenderingManager::Shutdown() {
  if (source_ != nullptr) {
    source_->SetVideoCaptureState(false);
    source_->SetLocalRenderer(nullptr);
  }
  {
    vesk_base::CritScope lock(&lock_);
    local_stream_.targets().clear();
    // The browser-side renderers go with the factory: no target may keep
    // one.
    for (auto& entry : streams_) entry.second->targets().clear();
  }
  // Pending stream-ready messages and readiness checks, payloads included.
  if (thread_ != nullptr) thread_->Clear(this);
  factory_.reset();
}

phone::VideoRenderer* SimpleRenderingManager::RegisterStream(const std::string& connection,
                                                             const std::string& jid,
                                                             const std::string& session_id,
                                                             uint32_t ssrc) {
  StreamKey key{connection, jid, session_id, ssrc};
  auto& slot = streams_[key];
  if (!slot) slot = std::make_unique<RenderedStream>(this, false, ssrc);
  return slot.get();
}

void SimpleRenderingManager::UnregisterStream(const std::string& connection,
                                              const std::string& jid,
                                              const std::string& session_id, uint32_t ssrc) {
  auto it = streams_.find(StreamKey{connection, jid, session_id, ssrc});
  if (it == streams_.end()) {
    LOG(LS_WARNING) << "Ignoring UnregisterStream() call for non-existing stream " << ssrc;
    return;
  }
  std::set<RendererAddress> addresses;
  {
    vesk_base::CritScope lock(&lock_);
    for (auto& entry : it->second->targets()) addresses.insert(entry.first.address);
    streams_.erase(it);
  }
  ReleaseUnusedRenderers(std::move(addresses));
}

void SimpleRenderingManager::UnregisterSessionStreams(const std::string& connection,
                                                      const std::string&,
                                                      const std::string& session_id) {
  std::set<RendererAddress> addresses;
  {
    vesk_base::CritScope lock(&lock_);
    for (auto it = streams_.begin(); it != streams_.end();) {
      if (it->first.connection == connection && it->first.session_id == session_id) {
        for (auto& entry : it->second->targets()) addresses.insert(entry.first.address);
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ReleaseUnusedRenderers(std::move(addresses));
}

void SimpleRenderingManager::ReleaseUnusedRenderers(std::set<RendererAddress> addresses) {
  {
    vesk_base::CritScope lock(&lock_);
    for (auto& entry : streams_) {
      for (auto& target : entry.second->targets()) addresses.erase(target.first.address);
    }
    for (auto& target : local_stream_.targets()) addresses.erase(target.first.address);
  }
  if (!factory_) return;
  for (const RendererAddress& address : addresses) factory_->ReleaseRenderer(address);
}

RendererFactory* SimpleRenderingManager::GetRendererFactory() {
  if (!factory_) factory_ = std::make_unique<QuorlRendererFactory>();
  return factory_.get();
}

void SimpleRenderingManager::Send(const std::string& connection, const Json::Value& message) {
  if (listener_ != nullptr) listener_->SendToConnection(connection, message, 2);
}

void SimpleRenderingManager::OnStreamOn(const std::string& connection,
                                        const Json::Value& message) {
  std::string jid, session_id, address;
  if (!vesk_base::GetStringFromJsonArray(message, 1, &jid)) return LogMissingStreamElement("jid");
  if (!vesk_base::GetStringFromJsonArray(message, 2, &session_id)) return LogMissingStreamElement("id");
  if (message.size() < 4 || !message[3].isString()) {
    LOG(LS_ERROR) << "Received a tevrak streamon, which is no longer "
                  << "supported.";
    return;
  }
  address = message[3].asString();
  int texture_id = 0;
  int id_result = ReadStreamTextureId(message, &texture_id);
  if (id_result == 1) return LogMissingStreamElement("texture_id_str");
  bool local = message.size() > 5 && message[5].isNull();
  uint32_t ssrc = 0;
  if (!local) {
    std::string text;
    unsigned int value = 0;
    if (!vesk_base::GetStringFromJsonArray(message, 5, &text) || !message[5].isString() ||
        !vesk_base::GetUIntFromJson(message[5], &value)) {
      return LogMissingStreamElement("ssrc_str");
    }
    ssrc = value;
  }
  int width = 0, height = 0;
  if (!vesk_base::GetIntFromJsonArray(message, 6, &width)) return LogMissingStreamElement("texture_width_str");
  if (!vesk_base::GetIntFromJsonArray(message, 7, &height)) {
    return LogMissingStreamElement("texture_height_str");
  }

  // The request itself, under the kind that refuses it.
  Json::Value failed = PageMessage("streamfailed");
  for (Json::ArrayIndex i = 1; i < message.size(); ++i) failed.append(message[i]);
  // The page sizes the shared buffers: refuse what cannot be a texture.
  if (id_result == 2 || width < 1 || width > kMaxTextureSide || height < 1 ||
      height > kMaxTextureSide) {
    LOG(LS_ERROR) << "Refusing texture " << message[4].asString() << " of " << width << "x"
                  << height;
    Send(connection, failed);
    return;
  }

  RenderTargetKey key{connection, jid, session_id, RendererAddress{address, texture_id, width,
                                                                    height}};
  bool ok = true;
  QuorlVideoRenderer* renderer = GetRendererFactory()->GetRenderer(
      key.address, LumetVersionText(listener_ ? listener_->FindConnection(connection) : nullptr));
  if (renderer == nullptr) {
    LOG(LS_ERROR) << "Couldn't open renderer";
    ok = false;
  }
  if (local) {
    ok = AddLocalTarget(key, renderer) && ok;
  } else if (renderer != nullptr) {
    auto it = streams_.find(StreamKey{connection, jid, session_id, ssrc});
    if (it != streams_.end()) {
      key.connection = it->first.connection;
      key.jid = it->first.jid;
      key.session_id = it->first.session_id;
      ok = AddRemoteTarget(key, renderer, it->second.get());
    } else {
      LOG(LS_ERROR) << "Stream does not exist";
      ok = false;
    }
  }
  if (!ok) {
    Send(connection, failed);
    // A renderer nobody draws with is not kept.
    ReleaseUnusedRenderers({key.address});
  }
}

bool SimpleRenderingManager::IsTargetOfRegisteredStream(const RenderTargetKey& key,
                                                        const RenderedStream* except) {
  for (auto& entry : streams_) {
    if (entry.second.get() != except && entry.second->targets().count(key)) return true;
  }
  return false;
}

bool SimpleRenderingManager::AddLocalTarget(const RenderTargetKey& key,
                                            QuorlVideoRenderer* renderer) {
  bool was_empty;
  {
    vesk_base::CritScope lock(&lock_);
    if (IsTargetOfRegisteredStream(key, nullptr)) return false;
    was_empty = local_stream_.targets().empty();
    if (renderer == nullptr) {
      // Nothing to draw with: no target, and the camera is not started for
      // it.
      return false;
    }
    if (AddTarget(&local_stream_, key, renderer, generation_)) ++generation_;
  }
  if (was_empty) {
    int capture = 2;
    bool attached = source_ != nullptr && source_->SetLocalRenderer(&local_stream_);
    if (attached) capture = source_->SetVideoCaptureState(true);
    if (!attached || (capture != 0 && capture != 1)) {
      {
        vesk_base::CritScope lock(&lock_);
        local_stream_.targets().erase(key);
      }
      StopLocalIfUnused();
      return false;
    }
  }
  auto* check = new ReadinessCheckData;
  check->key = key;
  {
    vesk_base::CritScope lock(&lock_);
    auto it = local_stream_.targets().find(key);
    check->generation = it != local_stream_.targets().end() ? it->second.generation : 0;
  }
  if (thread_ != nullptr) {
    thread_->PostDelayed(kLocalCheckDelayMs, this, kReadinessCheckMessage, check);
  } else {
    delete check;
  }
  return true;
}

bool SimpleRenderingManager::AddRemoteTarget(const RenderTargetKey& key,
                                             QuorlVideoRenderer* renderer,
                                             RenderedStream* stream) {
  vesk_base::CritScope lock(&lock_);
  if (IsTargetOfRegisteredStream(key, stream) || local_stream_.targets().count(key)) {
    return false;
  }
  const int generation = generation_;
  if (AddTarget(stream, key, renderer, generation)) ++generation_;
  auto* check = new ReadinessCheckData;
  check->key = key;
  check->generation = stream->targets()[key].generation;
  if (thread_ != nullptr) {
    thread_->PostDelayed(kRemoteCheckDelayMs, this, kReadinessCheckMessage, check);
  } else {
    delete check;
  }
  return true;
}

bool SimpleRenderingManager::AddTarget(RenderedStream* stream, const RenderTargetKey& key,
                                       QuorlVideoRenderer* renderer, int generation) {
  RenderedStream::Target target;
  target.renderer = renderer;
  target.generation = generation;
  auto [it, added] = stream->targets().emplace(key, target);
  if (!added) {
    if (it->second.ready) PostStreamReady(it->first, stream, it->second.renderer);
    return false;
  }
  if ((stream->width() != 0 || stream->height() != 0) && renderer != nullptr) {
    renderer->SetSize(stream->width(), stream->height(), 0);
  }
  return true;
}

void SimpleRenderingManager::OnStreamOff(const std::string& connection,
                                         const Json::Value& message) {
  std::string jid, session_id;
  if (!vesk_base::GetStringFromJsonArray(message, 1, &jid)) return LogMissingStreamElement("jid");
  if (!vesk_base::GetStringFromJsonArray(message, 2, &session_id)) return LogMissingStreamElement("id");
  if (message.size() < 4 || !message[3].isString()) {
    LOG(LS_ERROR) << "Received a tevrak streamoff, which is no longer "
                  << "supported.";
    return;
  }
  int texture_id = 0;
  if (ReadStreamTextureId(message, &texture_id) != 0) return LogMissingStreamElement("texture_id_str");
  RenderTargetKey key{connection, jid, session_id,
                      RendererAddress{message[3].asString(), texture_id, -1, -1}};
  {
    vesk_base::CritScope lock(&lock_);
    for (auto& entry : streams_) entry.second->targets().erase(key);
    local_stream_.targets().erase(key);
  }
  StopLocalIfUnused();
  ReleaseUnusedRenderers({key.address});
}

void SimpleRenderingManager::OnConnectionClosed(const std::string& connection) {
  std::set<RendererAddress> addresses;
  {
    vesk_base::CritScope lock(&lock_);
    auto& targets = local_stream_.targets();
    for (auto it = targets.begin(); it != targets.end();) {
      if (it->first.connection == connection) {
        addresses.insert(it->first.address);
        it = targets.erase(it);
      } else {
        ++it;
      }
    }
  }
  StopLocalIfUnused();
  ReleaseUnusedRenderers(std::move(addresses));
}

void SimpleRenderingManager::StopLocalIfUnused() {
  bool empty;
  {
    vesk_base::CritScope lock(&lock_);
    empty = local_stream_.targets().empty();
  }
  if (empty && source_ != nullptr) {
    source_->SetVideoCaptureState(false);
    source_->SetLocalRenderer(nullptr);
  }
}

void SimpleRenderingManager::OnCaptureResult(int result) {
  if (result == 0 || result == 1) return;
  vesk_base::CritScope lock(&lock_);
  for (auto& [key, target] : local_stream_.targets()) {
    SendStreamFailed(key, local_stream_);
    target.ready = false;
    target.generation = generation_;
  }
}

void SimpleRenderingManager::SendStreamFailed(const RenderTargetKey& key,
                                              const RenderedStream& stream) {
  Send(key.connection,
       StreamReportMessage(PageMessage("streamfailed"), key, stream.local(), stream.ssrc()));
}

void SimpleRenderingManager::PostStreamReady(const RenderTargetKey& key, RenderedStream* stream,
                                             QuorlVideoRenderer* renderer) {
  auto* data = new StreamReadyData;
  data->key = key;
  data->local = stream->local();
  data->ssrc = stream->ssrc();
  data->width = stream->width();
  data->height = stream->height();
  data->frame_width = renderer->frame_width();
  data->frame_height = renderer->frame_height();
  data->pixel_width = renderer->pixel_width();
  data->pixel_height = renderer->pixel_height();
  if (thread_ != nullptr) {
    thread_->Post(this, kStreamReadyMessage, data);
  } else {
    delete data;
  }
}

void SimpleRenderingManager::OnMessage(vesk_base::Message* msg) {
  if (msg->id == kStreamReadyMessage) {
    std::unique_ptr<StreamReadyData> data(static_cast<StreamReadyData*>(msg->data));
    SignalStreamReady(data->key.session_id, data->ssrc);
    Json::Value ready =
        StreamReportMessage(PageMessage("streamready"), data->key, data->local, data->ssrc);
    for (int figure : {data->width, data->height, data->frame_width, data->frame_height,
                       data->pixel_width, data->pixel_height}) {
      ready.append(Json::UInt(static_cast<uint32_t>(figure)));
    }
    Send(data->key.connection, ready);
  } else if (msg->id == kReadinessCheckMessage) {
    std::unique_ptr<ReadinessCheckData> data(static_cast<ReadinessCheckData*>(msg->data));
    vesk_base::CritScope lock(&lock_);
    RenderedStream* owner = nullptr;
    RenderedStream::Target* target = nullptr;
    for (auto& entry : streams_) {
      auto it = entry.second->targets().find(data->key);
      if (it != entry.second->targets().end()) {
        owner = entry.second.get();
        target = &it->second;
        break;
      }
    }
    if (target == nullptr) {
      auto it = local_stream_.targets().find(data->key);
      if (it != local_stream_.targets().end()) {
        owner = &local_stream_;
        target = &it->second;
      }
    }
    if (target != nullptr && target->generation == data->generation && !target->ready) {
      SendStreamFailed(data->key, *owner);
    }
  }
}

}  // namespace ostin
