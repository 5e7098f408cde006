#include "dez/session/dezclientmediasession.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace dez {

namespace {

constexpr uint32_t kDezSessionLiveRecord = 0x535A4544u;  // "DEZS"
constexpr int32_t kDezSessionMaxBandwidth = 100000000;
constexpr size_t kDezSessionFrameHistory = 64;

struct DezSessionCategory {
  int handle = -1;
  const char* name;
  const char* description;
};

DezSessionCategory g_dez_session_categories[] = {
    {-1, "DezClient", "General client library logging"},
    {-1, "DezClientSender", "Codec-independent aspects of media transmission"},
    {-1, "DezClientReceiver", "Codec-independent aspects of media reception"},
    {-1, "DezClientBw", "Bandwidth allocation for different connections"},
    {-1, "DezClientBitRate", "Bit rate setting for individual sources"},
    {-1, "DezClientBitRateDebug", "Debug info about bit rate setting for individual sources"},
};

}  // namespace

// Held by the session's state, so outside the file's private namespace.
struct DezSessionPlugIn {
  std::string name;
  const platform::DezEncoderPlugInOps* encoder = nullptr;
  void* encoder_user = nullptr;
  const platform::DezDecoderPlugInFactory* decoder = nullptr;
  void* decoder_user = nullptr;
};

struct DezSessionLocal {
  std::unique_ptr<DezClientSender> sender;
  DezLocalSourceInfo info{};
};

struct DezClientMediaSessionState {
  std::mutex lock;
  std::string cname;
  std::string name;
  std::vector<DezSessionPlugIn> plugins;
  DezSessionMediaConnection connections[kDezMediaTypes] = {};
  bool has_connection[kDezMediaTypes] = {};
  DezConnectionVector remote{};  // constructed with the session
  int remote_times = 0;
  std::map<uint32_t, DezSessionLocal> locals;
  std::map<uint32_t, std::unique_ptr<DezClientReceiver>> remotes;
  std::deque<DezSentFrame> sent;
  int32_t max_send_bandwidth = kDezSessionMaxBandwidth;
  DezAba aba;
};

DezVideoFrame* DezVideoFrameConstructYuv420(DezVideoFrame* frame, platform::DezImage420* image,
                                            uint32_t pixel_width, uint32_t pixel_height,
                                            int64_t elapsed_time, int64_t time_stamp,
                                            const platform::DezAllocator* allocator) {
  if (frame == nullptr || !platform::DezImage420Valid(image)) return nullptr;
  frame->header = kDezSessionLiveRecord;
  frame->kind = 0;
  frame->format = kDezFormat420;
  frame->width = image->width;
  frame->height = image->height;
  frame->pixel_width = pixel_width;
  frame->pixel_height = pixel_height;
  frame->elapsed_time = elapsed_time;
  frame->presentation_time = time_stamp;
  frame->image = image;
  frame->allocator = allocator;
  return frame;
}

platform::DezImage420* DezVideoFrameGetBuffer(const DezVideoFrame* frame) {
  return frame ? frame->image : nullptr;
}

void DezVideoFrameDestruct(DezVideoFrame* frame) {
  if (frame == nullptr) return;
  frame->image = nullptr;
  frame->header = 0;
}

int DezMediaConnectionGetFeedbackMode(const DezSessionMediaConnection* connection) {
  return connection != nullptr && connection->profile == kDezProfileFeedback ? 2 : 1;
}

bool DezMediaConnectionSendFir(DezSessionMediaConnection* connection, uint32_t) {
  if (connection == nullptr) return false;
  ++connection->firs_sent;
  return true;
}

bool DezClientInitialize() {
  bool ok = true;
  for (DezSessionCategory& c : g_dez_session_categories) {
    if (c.handle == -1) {
      ok = platform::DezLogRegisterCategory(&c.handle, c.name, c.description) && ok;
    }
  }
  return ok;
}

DezClientMediaSession* DezClientMediaSessionConstruct(DezClientMediaSession* session,
                                                      const char* cname, const char* name, bool,
                                                      const char*, platform::DezTimerManager*,
                                                      const platform::DezAllocator* allocator,
                                                      void* user_data) {
  if (session == nullptr) return nullptr;
  void* memory = platform::DezAllocate(allocator, sizeof(DezClientMediaSessionState));
  if (memory == nullptr) return nullptr;
  DezClientMediaSessionState* state = new (memory) DezClientMediaSessionState();
  state->cname = cname ? cname : "";
  state->name = name ? name : "";
  DezConnectionVectorConstruct(&state->remote, 0, nullptr, allocator);
  if (DezAbaConstruct(&state->aba, nullptr, state->name.c_str(), nullptr, allocator) == nullptr) {
    state->~DezClientMediaSessionState();
    platform::DezRelease(allocator, memory, sizeof(DezClientMediaSessionState));
    return nullptr;
  }
  session->header = kDezSessionLiveRecord;
  session->allocator = allocator;
  session->state = state;
  session->user_data = user_data;
  session->on_encoder_created = nullptr;
  session->on_decoded_frame = nullptr;
  session->on_unknown_source = nullptr;
  session->on_intra_request = nullptr;
  return session;
}

bool DezClientMediaSessionStop(DezClientMediaSession* session) {
  return session != nullptr && session->state != nullptr;
}

void DezClientMediaSessionDestruct(DezClientMediaSession* session) {
  if (session == nullptr || session->state == nullptr) return;
  DezAbaDestruct(&session->state->aba);
  DezConnectionVectorDestruct(&session->state->remote);
  session->state->~DezClientMediaSessionState();
  platform::DezRelease(session->allocator, session->state, sizeof(DezClientMediaSessionState));
  session->state = nullptr;
  session->header = 0;
}

namespace {

DezSessionPlugIn* DezSessionPlugInEntry(DezClientMediaSessionState* s, const char* name) {
  for (DezSessionPlugIn& p : s->plugins) {
    if (p.name == name) return &p;
  }
  s->plugins.push_back(DezSessionPlugIn());
  s->plugins.back().name = name;
  return &s->plugins.back();
}

}  // namespace

bool DezClientMediaSessionRegisterEncoderPlugIn(DezClientMediaSession* session, const char* name,
                                                const platform::DezEncoderPlugInOps* ops,
                                                void* user) {
  if (session == nullptr || session->state == nullptr || name == nullptr) return false;
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezSessionPlugIn* entry = DezSessionPlugInEntry(session->state, name);
  entry->encoder = ops;
  entry->encoder_user = user;
  return true;
}

bool DezClientMediaSessionRegisterDecoderPlugIn(DezClientMediaSession* session, const char* name,
                                                const platform::DezDecoderPlugInFactory* factory,
                                                void* user) {
  if (session == nullptr || session->state == nullptr || name == nullptr) return false;
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezSessionPlugIn* entry = DezSessionPlugInEntry(session->state, name);
  entry->decoder = factory;
  entry->decoder_user = user;
  return true;
}

const platform::DezEncoderPlugInOps* DezClientMediaSessionGetEncoderPlugInByMimeType(
    DezClientMediaSession* session, const char* name, void** user) {
  if (session == nullptr || session->state == nullptr || name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(session->state->lock);
  for (const DezSessionPlugIn& p : session->state->plugins) {
    if (p.name == name && p.encoder != nullptr) {
      if (user) *user = p.encoder_user;
      return p.encoder;
    }
  }
  return nullptr;
}

int DezClientMediaSessionPlugInCount(DezClientMediaSession* session, bool decoder) {
  if (session == nullptr || session->state == nullptr) return 0;
  std::lock_guard<std::mutex> lock(session->state->lock);
  int n = 0;
  for (const DezSessionPlugIn& p : session->state->plugins) {
    if (decoder ? p.decoder != nullptr : p.encoder != nullptr) ++n;
  }
  return n;
}

DezSessionMediaConnection* DezClientMediaSessionCreateMediaConnection(DezClientMediaSession* session,
                                                               const DezConnection* local) {
  if (session == nullptr || session->state == nullptr || local == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(session->state->lock);
  const int type = local->media_type;
  if (type < 0 || type >= kDezMediaTypes || session->state->has_connection[type]) return nullptr;
  DezSessionMediaConnection& c = session->state->connections[type];
  c = {kDezSessionLiveRecord, type, DezConnectionGetProfile(local), 0};
  session->state->has_connection[type] = true;
  return &c;
}

DezSessionMediaConnection* DezClientMediaSessionGetMediaConnection(DezClientMediaSession* session,
                                                            int media_type) {
  if (session == nullptr || session->state == nullptr || media_type < 0 ||
      media_type >= kDezMediaTypes) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(session->state->lock);
  return session->state->has_connection[media_type] ? &session->state->connections[media_type]
                                                    : nullptr;
}

void DezClientMediaSessionSetConnections(DezClientMediaSession* session,
                                         const DezConnectionVector* remote, bool) {
  if (session == nullptr || session->state == nullptr || remote == nullptr) return;
  std::lock_guard<std::mutex> lock(session->state->lock);
  // A failed copy leaves the stored vector empty.
  platform::DezVectorAssign(&session->state->remote, remote);
  ++session->state->remote_times;
}

const DezConnectionVector* DezClientMediaSessionGetConnections(DezClientMediaSession* session,
                                                               int* times) {
  if (session == nullptr || session->state == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(session->state->lock);
  if (times) *times = session->state->remote_times;
  return session->state->remote_times > 0 ? &session->state->remote : nullptr;
}

DezClientSender* DezClientMediaSessionRegisterLocalSource(DezClientMediaSession* session,
                                                          const DezMediaSource* source, void*,
                                                          int* status) {
  int code = 3;
  DezClientSender* result = nullptr;
  if (session != nullptr && session->state != nullptr && source != nullptr) {
    DezClientMediaSessionState* s = session->state;
    std::lock_guard<std::mutex> lock(s->lock);
    if (source->media_type < 0 || source->media_type >= kDezMediaTypes ||
        !s->has_connection[source->media_type]) {
      code = 1;
    } else if (s->locals.count(source->source_id) != 0) {
      code = 2;
    } else {
      DezSessionLocal& local = s->locals[source->source_id];
      local.sender.reset(new DezClientSender());
      local.sender->header = kDezSessionLiveRecord;
      local.sender->source_id = source->source_id;
      local.sender->stats = DezClientSendStats();
      local.sender->stats.round_trip_time = kDezUnknownTime;
      local.info.payload_type = -1;
      result = local.sender.get();
      code = 0;
    }
  }
  if (status) *status = code;
  return result;
}

void DezClientMediaSessionUnregisterLocalSource(DezClientMediaSession* session,
                                                uint32_t source_id) {
  if (session == nullptr || session->state == nullptr) return;
  std::lock_guard<std::mutex> lock(session->state->lock);
  session->state->locals.erase(source_id);
}

DezClientReceiver* DezClientMediaSessionRegisterRemoteSource(DezClientMediaSession* session,
                                                             const DezMediaSource* source, void*) {
  if (session == nullptr || session->state == nullptr || source == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(session->state->lock);
  auto& slot = session->state->remotes[source->source_id];
  if (slot) return nullptr;
  slot.reset(new DezClientReceiver{kDezSessionLiveRecord, source->source_id});
  return slot.get();
}

void DezClientMediaSessionUnregisterRemoteSource(DezClientMediaSession* session,
                                                 uint32_t source_id) {
  if (session == nullptr || session->state == nullptr) return;
  std::lock_guard<std::mutex> lock(session->state->lock);
  session->state->remotes.erase(source_id);
}

bool DezClientMediaSessionSelectCodec(DezClientMediaSession* session, uint32_t source_id,
                                      const DezMediaCodec* codec) {
  if (session == nullptr || session->state == nullptr || codec == nullptr) return false;
  std::lock_guard<std::mutex> lock(session->state->lock);
  auto it = session->state->locals.find(source_id);
  if (it == session->state->locals.end()) return false;
  it->second.info.payload_type = codec->payload_type;
  std::snprintf(it->second.info.codec_name, kDezNameLength, "%s",
                platform::DezStringGet(&codec->name));
  return true;
}

void DezClientMediaSessionEnableLocalSource(DezClientMediaSession* session, uint32_t source_id,
                                            int width, int height, int frame_rate) {
  if (session == nullptr || session->state == nullptr) return;
  std::lock_guard<std::mutex> lock(session->state->lock);
  auto it = session->state->locals.find(source_id);
  if (it == session->state->locals.end()) return;
  it->second.info.enabled = true;
  it->second.info.width = width;
  it->second.info.height = height;
  it->second.info.frame_rate = frame_rate;
}

void DezClientMediaSessionDisableLocalSource(DezClientMediaSession* session, uint32_t source_id) {
  if (session == nullptr || session->state == nullptr) return;
  std::lock_guard<std::mutex> lock(session->state->lock);
  auto it = session->state->locals.find(source_id);
  if (it != session->state->locals.end()) it->second.info.enabled = false;
}

int DezClientMediaSessionSendFrame(DezClientMediaSession* session, uint32_t source_id,
                                   const DezVideoFrame* frame) {
  if (session == nullptr || session->state == nullptr) return 1;
  DezClientMediaSessionState* s = session->state;
  std::lock_guard<std::mutex> lock(s->lock);
  auto it = s->locals.find(source_id);
  if (it == s->locals.end()) return 1;
  ++it->second.info.frames;
  if (frame != nullptr) {
    s->sent.push_back(
        {source_id, frame->format, frame->width, frame->height, frame->presentation_time});
    if (s->sent.size() > kDezSessionFrameHistory) s->sent.pop_front();
  }
  return 0;
}

bool DezClientMediaSessionGetLocalSourceInfo(DezClientMediaSession* session, uint32_t source_id,
                                             DezLocalSourceInfo* info) {
  if (session == nullptr || session->state == nullptr || info == nullptr) return false;
  std::lock_guard<std::mutex> lock(session->state->lock);
  auto it = session->state->locals.find(source_id);
  if (it == session->state->locals.end()) return false;
  *info = it->second.info;
  return true;
}

int DezClientMediaSessionGetSentFrames(DezClientMediaSession* session, DezSentFrame* out, int max) {
  if (session == nullptr || session->state == nullptr || out == nullptr || max <= 0) return 0;
  std::lock_guard<std::mutex> lock(session->state->lock);
  const std::deque<DezSentFrame>& sent = session->state->sent;
  const int n = static_cast<int>(sent.size()) < max ? static_cast<int>(sent.size()) : max;
  for (int i = 0; i < n; ++i) out[i] = sent[sent.size() - n + i];
  return n;
}

void DezClientMediaSessionSetMaxSendBandwidth(DezClientMediaSession* session, int32_t bps) {
  if (session == nullptr || session->state == nullptr) return;
  std::lock_guard<std::mutex> lock(session->state->lock);
  session->state->max_send_bandwidth = bps;
}

int32_t DezClientMediaSessionGetMaxSendBandwidth(DezClientMediaSession* session) {
  if (session == nullptr || session->state == nullptr) return kDezSessionMaxBandwidth;
  std::lock_guard<std::mutex> lock(session->state->lock);
  return session->state->max_send_bandwidth;
}

int32_t DezClientMediaSessionGetAvailableSendBitRate(DezClientMediaSession*) { return -1; }

DezAba* DezClientMediaSessionGetAba(DezClientMediaSession* session) {
  return session != nullptr && session->state != nullptr ? &session->state->aba : nullptr;
}

void DezClientMediaSessionGetSendStats(DezClientMediaSession*, int, int, int, int32_t out[6]) {
  for (int i = 0; i < 6; ++i) out[i] = 0;
}

bool DezClientMediaSessionGetRemoteSourceStats(DezClientMediaSession*, uint32_t,
                                               DezClientReceiveStats*) {
  return false;
}

void* DezClientSenderGetEncoderPlugIn(DezClientSender*) { return nullptr; }
void DezClientSenderReleaseEncoderPlugIn(DezClientSender*, void*) {}

}  // namespace dez
