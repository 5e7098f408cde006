/*
 * Follows the camera nodes of a PipeWire daemon and captures frames from them. A thread loop runs
 * the library's callbacks; the public methods take that loop's lock before they touch state the
 * callbacks change. Registry events create nodes, a node's info event starts reading its formats,
 * and the answer to a sync publishes them to Cameras and Capture. A stream's frames are compacted
 * on the loop thread into a slot holding one frame, guarded by the capture's own mutex, from which
 * Next takes them. A timer makes later connection attempts and does the teardown after a broken
 * connection. A capture uses its graph's loop when destroyed, so it must go before the graph.
 */
#include "platform/pipewire/pwgraph.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/param.h>
#include <spa/pod/builder.h>

// The client library's call macros compare its unsigned version numbers
// with plain ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"

namespace platform {

namespace {

// The pause between attempts to connect.
constexpr int kPwGraphRetryMs = 2000;
// How long after a connection Cameras may wait for the node list to be complete.
constexpr int64_t kPwGraphSettleNs = 2000000000;
// How long a capture may go without a first frame. Next writes this as "5 s" in its messages, so
// the two have to change together.
constexpr int64_t kPwCaptureAgreeNs = 5000000000;
constexpr uint64_t kPwCaptureRefusedLineEvery = 300;

// Frame header times are compared with this value, so it has to stay on the monotonic clock.
int64_t PwGraphNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void PwGraphInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// An empty value counts as missing, so that callers go on to their next choice of key.
const char* PwGraphProp(const spa_dict* props, const char* key) {
  if (props == nullptr) return nullptr;
  const char* v = spa_dict_lookup(props, key);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

}  // namespace

// One bound node. It lives on the heap because the library holds pointers to its listener and to
// the object itself, so its address must not change while the proxy exists.
struct PwGraphNode {
  PwGraph::Impl* impl = nullptr;
  PwCameraNode node;
  pw_proxy* proxy = nullptr;
  spa_hook listener{};
  // Formats gather here while an enumeration runs and replace node.formats when it is complete, so
  // a half-read list does not show.
  std::vector<PwVideoFormat> pending;
  bool enumerating = false;
  // The sync sent after the latest enumeration request. A done event with another number does not
  // finish this node.
  int sync_seq = -1;
  // Set once the first enumeration is over or there is nothing to read. It stays set during a
  // later enumeration, so the node keeps its old formats until the new ones are in.
  bool settled = false;
};

// State shared by the callbacks and the public methods. Outside the loop thread it is used with
// the loop locked, except for what is fixed before the thread starts.
struct PwGraph::Impl {
  PwGraph* owner = nullptr;
  std::string remote;
  int change_fd = -1;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook core_listener{};
  spa_hook registry_listener{};
  spa_source* timer = nullptr;
  bool connected = false;
  int64_t connected_ns = 0;
  // The connection has broken, but its objects stay until the timer runs. The public methods
  // already treat this as no connection.
  bool teardown_pending = false;
  // The sync sent right after asking for the registry. Its answer follows the nodes that existed
  // then, so initial_done means they have been announced.
  int initial_seq = -1;
  bool initial_done = false;
  std::string problem;
  // The last line printed; the same text twice in a row is printed once.
  std::string said;
  std::map<uint32_t, std::unique_ptr<PwGraphNode>> nodes;
  // Not owned. Capture adds an entry and the capture's destructor removes it, both with the loop
  // locked.
  std::set<PwCapture*> captures;

  std::string Where() const { return remote.empty() ? "the environment's socket" : remote; }
  void Say(const std::string& text) {
    if (text == said) return;
    said = text;
    fprintf(stderr, "PipeWire: %s\n", text.c_str());
  }
  // Adds one to the event counter, so several changes before a read merge into one wake-up. It
  // also wakes a Cameras call waiting on the loop.
  void Changed() {
    const uint64_t one = 1;
    ssize_t n = write(change_fd, &one, sizeof(one));
    (void)n;
    pw_thread_loop_signal(loop, false);
  }
  void ArmTimer(int64_t ms) {
    // Splits milliseconds into seconds and nanoseconds: 2000 becomes 2 s and 0 ns. An all-zero
    // value would disarm the timer, so 0 ms becomes 1 ns. The zero interval makes it fire once,
    // and false makes the time relative.
    timespec value{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    if (ms == 0) value.tv_nsec = 1;
    timespec interval{0, 0};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &value, &interval, false);
  }
  bool Connect();
  void Teardown(const std::string& reason);
  void StartEnumeration(PwGraphNode* n);
  // No connection counts as settled, so a wait does not go on after the daemon has left.
  bool Settled() const {
    if (!connected) return true;
    if (!initial_done) return false;
    for (const auto& [id, n] : nodes) {
      if (!n->settled) return false;
    }
    return true;
  }
};

namespace {

void PwGraphNodeInfo(void* data, const pw_node_info* info) {
  auto* n = static_cast<PwGraphNode*>(data);
  if (info == nullptr) return;
  bool changed = false;
  if ((info->change_mask & PW_NODE_CHANGE_MASK_PROPS) != 0) {
    const char* d = PwGraphProp(info->props, PW_KEY_NODE_DESCRIPTION);
    if (d == nullptr) d = PwGraphProp(info->props, PW_KEY_NODE_NICK);
    if (d != nullptr && n->node.description != d) {
      n->node.description = d;
      // A change is announced here only for a node already on the list. For the others PwGraphDone
      // announces the node when its formats arrive.
      changed = n->settled && !n->node.formats.empty();
    }
  }
  if ((info->change_mask & PW_NODE_CHANGE_MASK_STATE) != 0 &&
      info->state == PW_NODE_STATE_ERROR) {
    // The node stays in the map until the registry removes it; just its captures end here.
    for (PwCapture* c : n->impl->captures) {
      if (c->NodeId() == n->node.id) {
        c->MarkLost(std::string("the camera's node failed: ") +
                    (info->error ? info->error : "no reason given"));
      }
    }
  }
  if ((info->change_mask & PW_NODE_CHANGE_MASK_PARAMS) != 0) {
    bool readable = false;
    for (uint32_t i = 0; i < info->n_params; ++i) {
      if (info->params[i].id == SPA_PARAM_EnumFormat &&
          (info->params[i].flags & SPA_PARAM_INFO_READ) != 0) {
        readable = true;
      }
    }
    if (readable) {
      // Runs again whenever the node reports its parameters as changed, which keeps the formats
      // current.
      n->impl->StartEnumeration(n);
    } else if (!n->settled && !n->enumerating) {
      n->settled = true;  // no formats to read
      pw_thread_loop_signal(n->impl->loop, false);
    }
  }
  if (changed) n->impl->Changed();
}

void PwGraphNodeParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
  auto* n = static_cast<PwGraphNode*>(data);
  if (id == SPA_PARAM_EnumFormat && n->enumerating && param != nullptr) {
    // Called once for each pod the node sends, so the formats of one enumeration add up across
    // calls.
    PwParseEnumFormat(param, &n->pending);
  }
}

const pw_node_events kPwGraphNodeEvents = {
    .version = PW_VERSION_NODE_EVENTS,
    .info = PwGraphNodeInfo,
    .param = PwGraphNodeParam,
};

void PwGraphGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                   const spa_dict* props) {
  auto* impl = static_cast<PwGraph::Impl*>(data);
  if (type == nullptr || strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
  const char* media_class = PwGraphProp(props, PW_KEY_MEDIA_CLASS);
  if (media_class == nullptr || strcmp(media_class, "Video/Source") != 0) return;
  // An id already known is ignored, and at most 64 nodes are followed.
  if (impl->nodes.count(id) != 0 || impl->nodes.size() >= 64) return;
  auto n = std::make_unique<PwGraphNode>();
  n->impl = impl;
  n->node.id = id;
  if (const char* serial = PwGraphProp(props, PW_KEY_OBJECT_SERIAL)) {
    // Capture aims its stream at this serial, and it stands in as the name when the node has none.
    n->node.serial = static_cast<uint32_t>(strtoul(serial, nullptr, 10));
  }
  const char* name = PwGraphProp(props, PW_KEY_NODE_NAME);
  n->node.name = name ? name : std::to_string(n->node.serial);
  const char* description = PwGraphProp(props, PW_KEY_NODE_DESCRIPTION);
  if (description == nullptr) description = PwGraphProp(props, PW_KEY_NODE_NICK);
  n->node.description = description ? description : n->node.name;
  // Binding is what makes the node's info and param events arrive. If it fails, the node is
  // dropped and not listed.
  n->proxy = static_cast<pw_proxy*>(
      pw_registry_bind(impl->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  if (n->proxy == nullptr) return;
  // The raw pointer stays good after the move below, since the move hands over ownership without
  // moving the object.
  pw_proxy_add_object_listener(n->proxy, &n->listener, &kPwGraphNodeEvents, n.get());
  impl->nodes[id] = std::move(n);
}

void PwGraphGlobalRemove(void* data, uint32_t id) {
  auto* impl = static_cast<PwGraph::Impl*>(data);
  auto it = impl->nodes.find(id);
  if (it == impl->nodes.end()) return;
  // Read before the node is erased: the removal of a node that was never listed is not announced
  // as a change.
  const bool listed = it->second->settled && !it->second->node.formats.empty();
  for (PwCapture* c : impl->captures) {
    if (c->NodeId() == id) c->MarkLost("the camera's node was removed from the graph");
  }
  // The listener is embedded in the node, so it is unhooked and the proxy destroyed before the
  // erase frees the memory.
  spa_hook_remove(&it->second->listener);
  pw_proxy_destroy(it->second->proxy);
  impl->nodes.erase(it);
  if (listed) impl->Changed();
  pw_thread_loop_signal(impl->loop, false);
}

const pw_registry_events kPwGraphRegistryEvents = {
    .version = PW_VERSION_REGISTRY_EVENTS,
    .global = PwGraphGlobal,
    .global_remove = PwGraphGlobalRemove,
};

// The daemon answers requests in order, so this event means that everything asked for before the
// matching sync has arrived.
void PwGraphDone(void* data, uint32_t id, int seq) {
  auto* impl = static_cast<PwGraph::Impl*>(data);
  if (id != PW_ID_CORE) return;
  if (seq == impl->initial_seq) impl->initial_done = true;
  for (auto& [node_id, n] : impl->nodes) {
    // When an enumeration was restarted, the answer to its earlier sync no longer matches and is
    // passed over.
    if (n->sync_seq != seq || !n->enumerating) continue;
    n->enumerating = false;
    const bool was_listed = n->settled && !n->node.formats.empty();
    const bool differ = !n->settled || n->node.formats != n->pending;
    n->node.formats = n->pending;
    n->settled = true;
    // Announced only if the visible list changes. A first result with no formats stays quiet; a
    // listed node whose formats drop to none does not.
    if (differ && (was_listed || !n->node.formats.empty())) impl->Changed();
  }
  pw_thread_loop_signal(impl->loop, false);
}

void PwGraphError(void* data, uint32_t id, int, int res, const char* message) {
  auto* impl = static_cast<PwGraph::Impl*>(data);
  // Only a broken connection ends it; the daemon also reports here, say,
  // a request on a node it has just removed.
  if (id != PW_ID_CORE || res != -EPIPE) return;
  impl->problem = "the daemon at " + impl->Where() + " ended the connection (" +
                  (message ? message : "") + ": " + strerror(-res) + ")";
  // Not from inside the core's own event: the timer tears it down.
  impl->teardown_pending = true;
  // The timer fires after this callback has returned to the loop, when the core can be destroyed.
  impl->ArmTimer(0);
}

// The client library's event tables name every member, each release adding
// some: only those set here, the rest empty.
pw_core_events PwGraphCoreEventTable() {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.done = PwGraphDone;
  e.error = PwGraphError;
  return e;
}

// Static storage, because the listener keeps pointing at this table while it is attached.
const pw_core_events kPwGraphCoreEvents = PwGraphCoreEventTable();

// Does one of two jobs: finishes a pending teardown and plans the next attempt, or tries to
// connect. A failed attempt prints nothing; its reason is kept for Problem.
void PwGraphTimer(void* data, uint64_t) {
  auto* impl = static_cast<PwGraph::Impl*>(data);
  if (impl->teardown_pending) {
    impl->teardown_pending = false;
    // Teardown leaves the problem text as it is, so it can still be printed here and returned by
    // Problem until a connection clears it.
    impl->Teardown(impl->problem);
    impl->Say(impl->problem + "; its cameras are gone");
    impl->ArmTimer(kPwGraphRetryMs);
    return;
  }
  if (impl->connected) return;
  if (impl->Connect()) {
    impl->Say("connected to the daemon at " + impl->Where());
  } else {
    impl->ArmTimer(kPwGraphRetryMs);
  }
}

}  // namespace

// Runs with the loop locked or on its thread. A failure leaves no core and no listeners behind, so
// it can simply be called again.
bool PwGraph::Impl::Connect() {
  pw_properties* props =
      remote.empty() ? nullptr : pw_properties_new(PW_KEY_REMOTE_NAME, remote.c_str(), nullptr);
  // Null properties let the library find the socket from the environment. The call takes over the
  // properties, so they are not freed here.
  core = pw_context_connect(context, props, 0);
  if (core == nullptr) {
    problem = "no daemon answers at " + Where() + " (" + strerror(errno) + ")";
    return false;
  }
  pw_core_add_listener(core, &core_listener, &kPwGraphCoreEvents, this);
  registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(registry, &registry_listener, &kPwGraphRegistryEvents, this);
  initial_done = false;
  // Sent after the registry request, so its answer comes after the existing nodes.
  initial_seq = pw_core_sync(core, PW_ID_CORE, 0);
  connected = true;
  connected_ns = PwGraphNowNs();
  problem.clear();
  Changed();
  return true;
}

// Takes things down in order of dependence: streams, node proxies, registry, then the core they
// all use. The null checks let it run when nothing is connected, as the graph's destructor may do.
void PwGraph::Impl::Teardown(const std::string& reason) {
  for (PwCapture* c : captures) {
    // The capture object stays with its owner; it loses its stream here and keeps the reason for
    // Next and LostReason.
    c->MarkLost(reason);
    c->DropStream();
  }
  const bool listed = !nodes.empty();
  for (auto& [id, n] : nodes) {
    spa_hook_remove(&n->listener);
    pw_proxy_destroy(n->proxy);
  }
  nodes.clear();
  if (registry != nullptr) {
    spa_hook_remove(&registry_listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    registry = nullptr;
  }
  if (core != nullptr) {
    spa_hook_remove(&core_listener);
    pw_core_disconnect(core);
    core = nullptr;
  }
  const bool was = connected;
  connected = false;
  if (was || listed) Changed();
  pw_thread_loop_signal(loop, false);
}

void PwGraph::Impl::StartEnumeration(PwGraphNode* n) {
  if (core == nullptr) return;
  n->enumerating = true;
  n->pending.clear();
  // From index 0, with no limit and no filter, asks for all formats. The sync after it marks the
  // end of the replies.
  pw_node_enum_params(reinterpret_cast<pw_node*>(n->proxy), 0, SPA_PARAM_EnumFormat, 0,
                      UINT32_MAX, nullptr);
  n->sync_seq = pw_core_sync(core, PW_ID_CORE, 0);
}

// ---------------------------------------------------------------------------

struct PwCapture::Stream {
  PwCapture* owner = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  PwVideoFormat agreed;
  bool agreed_known = false;
  // A stream that has not yet reached paused or streaming may report itself unconnected without
  // that being a loss.
  bool was_connected = false;
  ~Stream() {
    // The listener goes first, so destroying the stream sends no more events to the owner.
    if (stream != nullptr) {
      spa_hook_remove(&listener);
      pw_stream_destroy(stream);
    }
  }
};

// The five seconds for a first frame count from here. Capture attaches the stream afterwards.
PwCapture::PwCapture(PwGraph* graph, const std::string& camera, const PwVideoFormat& format)
    : graph_(graph), camera_(camera), format_(format), started_ns_(PwGraphNowNs()) {}

PwCapture::~PwCapture() {
  PwGraph::Impl* impl = graph_->impl_.get();
  // With the loop locked no callback can be running in this capture while its stream is destroyed.
  pw_thread_loop_lock(impl->loop);
  impl->captures.erase(this);
  stream_.reset();
  pw_thread_loop_unlock(impl->loop);
}

void PwCapture::DropStream() { stream_.reset(); }

void PwCapture::MarkLost(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mu_);
  // The first reason is kept; later ones are mostly its consequences.
  if (lost_) return;
  lost_ = true;
  lost_reason_ = reason;
  fprintf(stderr, "PipeWire camera \"%s\": capture ended: %s\n", camera_.c_str(),
          reason.c_str());
  cv_.notify_all();
}

// A frame already waiting is handed over even if the capture has since been lost. After that a
// loss is reported, and last the timeout. A timeout of zero or less looks once without waiting.
PwCapture::Wait PwCapture::Next(PwFrame* frame, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    if (have_frame_) {
      // A swap, so the caller's old byte buffer comes back for a later frame and large buffers are
      // not allocated anew.
      std::swap(*frame, frame_);
      have_frame_ = false;
      return Wait::kFrame;
    }
    if (lost_) return Wait::kLost;
    const int64_t now = PwGraphNowNs();
    // Refused frames count as a sign of life: a node that sends unusable frames is not ended here.
    if (frames_ == 0 && refused_ == 0 && now - started_ns_ > kPwCaptureAgreeNs) {
      // Set directly and not through MarkLost, which would lock mu_ a second time.
      lost_ = true;
      lost_reason_ = negotiated_ ? "the node agreed on " + format_.ToString() +
                                       " but sent no frame within 5 s"
                                 : "the node agreed on no format within 5 s (asked for " +
                                       format_.ToString() + ")";
      fprintf(stderr, "PipeWire camera \"%s\": capture ended: %s\n", camera_.c_str(),
              lost_reason_.c_str());
      return Wait::kLost;
    }
    auto until = deadline;
    if (frames_ == 0 && refused_ == 0) {
      // Wakes 1 ms after the five seconds are up, so that the strict comparison above holds. If 2
      // s have passed, the wait is 3.001 s, or less when the caller's deadline comes first.
      until = std::min(until, std::chrono::steady_clock::now() +
                                  std::chrono::nanoseconds(started_ns_ + kPwCaptureAgreeNs -
                                                           now + 1000000));
    }
    // Waking for the five-second check is not the caller's timeout, so the loop goes round again
    // unless the deadline itself has passed.
    if (cv_.wait_until(lock, until) == std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline && !have_frame_ && !lost_) {
      return Wait::kTimeout;
    }
  }
}

bool PwCapture::Lost() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lost_;
}

std::string PwCapture::LostReason() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lost_reason_;
}

uint64_t PwCapture::Frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

uint64_t PwCapture::Skipped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return skipped_;
}

uint64_t PwCapture::Refused() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refused_;
}

namespace {

void PwCaptureState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* s = static_cast<PwCapture::Stream*>(data);
  if (state == PW_STREAM_STATE_ERROR) {
    s->owner->MarkLost(std::string("the stream failed: ") + (error ? error : "no reason given"));
  } else if (state == PW_STREAM_STATE_UNCONNECTED && s->was_connected) {
    s->owner->MarkLost("the stream was disconnected");
  } else if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
    s->was_connected = true;
  }
}

void PwCaptureParam(void* data, uint32_t id, const spa_pod* param) {
  auto* s = static_cast<PwCapture::Stream*>(data);
  // A null format means the stream's format was cleared, which is not a failure.
  if (id != SPA_PARAM_Format || param == nullptr) return;
  PwVideoFormat got;
  if (!PwParseFormat(param, &got)) {
    s->owner->MarkLost("the node agreed on a format this layer does not take");
    return;
  }
  // Frames are compacted for the agreed format, so one that differs from the request ends the
  // capture and is not passed on.
  if (!got.SameFrames(s->owner->Format())) {
    s->owner->MarkLost("the node agreed on " + got.ToString() + ", not the " +
                       s->owner->Format().ToString() + " asked for");
    return;
  }
  s->agreed = got;
  s->agreed_known = true;
  // The buffers carry a header when both sides ask for one: its
  // presentation time is the frame's capture time.
  uint8_t buffer[256];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* meta = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
      SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
      SPA_POD_Int(static_cast<int32_t>(sizeof(spa_meta_header)))));
  pw_stream_update_params(s->stream, &meta, 1);
  // Decides which of the two five-second messages Next gives if no frame follows.
  s->owner->Agreed();
}

void PwCaptureProcess(void* data) {
  auto* s = static_cast<PwCapture::Stream*>(data);
  s->owner->Process(s);
}

pw_stream_events PwCaptureEventTable() {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = PwCaptureState;
  e.param_changed = PwCaptureParam;
  e.process = PwCaptureProcess;
  return e;
}

const pw_stream_events kPwCaptureEvents = PwCaptureEventTable();

}  // namespace

void PwCapture::Agreed() {
  std::lock_guard<std::mutex> lock(mu_);
  negotiated_ = true;
}

// Runs on the loop thread. It takes the newest queued buffer, copies its frame out and puts the
// result in the slot for Next.
void PwCapture::Process(Stream* s) {
  pw_buffer* newest = nullptr;
  uint64_t skipped = 0;
  // Empties the queue and keeps the last buffer. With three waiting, the first two go straight
  // back to the stream and count as skipped.
  while (pw_buffer* b = pw_stream_dequeue_buffer(s->stream)) {
    if (newest != nullptr) {
      pw_stream_queue_buffer(s->stream, newest);
      ++skipped;
    }
    newest = b;
  }
  if (newest == nullptr) return;
  spa_buffer* buf = newest->buffer;
  PwPlane planes[4];
  int count = 0;
  bool corrupted = false;
  for (uint32_t i = 0; buf != nullptr && i < buf->n_datas && count < 4; ++i) {
    const spa_data& d = buf->datas[i];
    if (d.data == nullptr || d.chunk == nullptr) {
      // An empty plane holds the place of a missing block, so later planes keep their index.
      planes[count++] = PwPlane();
      continue;
    }
    // Offset and size come from the sender, so both are held within the block. With maxsize 1000,
    // offset 600 and size 800, only 400 bytes are used.
    const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
    planes[count].data = static_cast<const uint8_t*>(d.data) + offset;
    planes[count].size = std::min<uint32_t>(d.chunk->size, d.maxsize - offset);
    planes[count].stride = d.chunk->stride;
    if ((d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) corrupted = true;
    ++count;
  }
  const int64_t now = PwGraphNowNs();
  int64_t at = now;
  if (buf != nullptr) {
    const auto* h = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)));
    if (h != nullptr && (h->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) corrupted = true;
    // A presentation time on this clock, not older than a second, is the
    // capture time; else the time it arrived.
    if (h != nullptr && h->pts > now - 1000000000 && h->pts <= now) at = h->pts;
  }
  std::string why;
  bool ok = false;
  if (!s->agreed_known) {
    why = "a frame before any format was agreed";
  } else if (corrupted) {
    why = "a frame its source marked corrupted";
  } else {
    // Copied without holding mu_, so Next is not held up by it. That works because spare_ is used
    // only in this method.
    ok = PwCompactFrame(s->agreed, planes, count, &spare_, &why);
  }
  // Returned after the copy, since the planes point into the buffer's memory and the source may
  // then write to it again.
  pw_stream_queue_buffer(s->stream, newest);
  std::lock_guard<std::mutex> lock(mu_);
  skipped_ += skipped;
  if (!ok) {
    ++refused_;
    // Prints the first refusal, then the 300th, the 600th and so on, so a bad source does not
    // flood the log.
    if (refused_ == 1 || refused_ % kPwCaptureRefusedLineEvery == 0) {
      fprintf(stderr, "PipeWire camera \"%s\": frame dropped (%llu so far): %s\n",
              camera_.c_str(), static_cast<unsigned long long>(refused_), why.c_str());
    }
    return;
  }
  // The reader did not take the previous frame in time; it is replaced and counted as skipped.
  if (have_frame_) ++skipped_;
  std::swap(frame_.bytes, spare_);
  frame_.format = s->agreed;
  frame_.capture_ns = at;
  // Numbers start at 0. A frame replaced in the slot has used up a number, so the reader sees a
  // gap; buffers skipped in the queue leave none.
  frame_.sequence = frames_;
  ++frames_;
  have_frame_ = true;
  cv_.notify_all();
}

// ---------------------------------------------------------------------------

PwGraph::PwGraph(const std::string& remote) : impl_(new Impl()) {
  // The library has to be initialised before its other calls.
  PwGraphInitOnce();
  change_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  Impl* impl = impl_.get();
  impl->owner = this;
  impl->remote = remote;
  impl->change_fd = change_fd_;
  impl->loop = pw_thread_loop_new("pw-graph", nullptr);
  impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
  impl->timer = pw_loop_add_timer(pw_thread_loop_get_loop(impl->loop), PwGraphTimer, impl);
  pw_thread_loop_start(impl->loop);
  // The thread is running from here on, so the first attempt to connect needs the lock. It is made
  // at once, and the timer takes over if it fails.
  pw_thread_loop_lock(impl->loop);
  // Without a context no timer is armed, so there are no further attempts.
  if (impl->context == nullptr) {
    impl->problem = std::string("no client context (") + strerror(errno) + ")";
  } else if (!impl->Connect()) {
    impl->ArmTimer(kPwGraphRetryMs);
  }
  pw_thread_loop_unlock(impl->loop);
}

PwGraph::~PwGraph() {
  Impl* impl = impl_.get();
  pw_thread_loop_lock(impl->loop);
  impl->Teardown("the graph's client was closed");
  pw_loop_destroy_source(pw_thread_loop_get_loop(impl->loop), impl->timer);
  // Unlocked before the stop, which waits for the loop thread to end, and that thread needs the
  // lock to finish. The context goes next and the loop it runs on after it.
  pw_thread_loop_unlock(impl->loop);
  pw_thread_loop_stop(impl->loop);
  if (impl->context != nullptr) pw_context_destroy(impl->context);
  pw_thread_loop_destroy(impl->loop);
  close(change_fd_);
}

bool PwGraph::Connected() const {
  pw_thread_loop_lock(impl_->loop);
  const bool connected = impl_->connected && !impl_->teardown_pending;
  pw_thread_loop_unlock(impl_->loop);
  return connected;
}

std::string PwGraph::Problem() const {
  pw_thread_loop_lock(impl_->loop);
  const std::string problem = impl_->problem;
  pw_thread_loop_unlock(impl_->loop);
  return problem;
}

// Needs no lock: the remote is set before the loop thread starts and does not change.
std::string PwGraph::Where() const { return impl_->Where(); }

// Waits for the list to settle, at most until 2 s after the connection was made. A call 0.5 s
// after connecting waits up to 1.5 s; a later one than 2 s takes what is there.
std::vector<PwCameraNode> PwGraph::Cameras() {
  Impl* impl = impl_.get();
  std::vector<PwCameraNode> out;
  pw_thread_loop_lock(impl->loop);
  if (impl->connected) {
    timespec until;
    pw_thread_loop_get_time(impl->loop, &until,
                            std::max<int64_t>(0, impl->connected_ns + kPwGraphSettleNs -
                                                     PwGraphNowNs()));
    while (!impl->Settled() && PwGraphNowNs() < impl->connected_ns + kPwGraphSettleNs) {
      // The wait gives up the lock so that the callbacks can fill in the nodes. A result other
      // than zero means that the time is up.
      if (pw_thread_loop_timed_wait_full(impl->loop, &until) != 0) break;
    }
  }
  // Checked again, because the connection may have ended while the lock was given up.
  if (impl->connected && !impl->teardown_pending) {
    for (const auto& [id, n] : impl->nodes) {
      if (n->settled && !n->node.formats.empty()) out.push_back(n->node);
    }
  }
  pw_thread_loop_unlock(impl->loop);
  return out;
}

std::unique_ptr<PwCapture> PwGraph::Capture(const std::string& name, const PwVideoFormat& format,
                                            std::string* why) {
  Impl* impl = impl_.get();
  pw_thread_loop_lock(impl->loop);
  // Declared before the capture and the stream, so on a failed return those are destroyed while
  // the loop is still locked. The capture's destructor locks it once more, which the loop's
  // recursive lock allows.
  struct Unlock {
    pw_thread_loop* loop;
    ~Unlock() { pw_thread_loop_unlock(loop); }
  } unlock{impl->loop};
  if (!impl->connected || impl->teardown_pending) {
    *why = "no PipeWire daemon: " + impl->problem;
    return nullptr;
  }
  const PwGraphNode* node = nullptr;
  for (const auto& [id, n] : impl->nodes) {
    // The map is ordered by id, so among nodes with the same name the lowest id is taken.
    if (n->settled && n->node.name == name) {
      node = n.get();
      break;
    }
  }
  if (node == nullptr) {
    *why = "the graph has no camera named \"" + name + "\"";
    return nullptr;
  }
  const PwVideoFormat* listed = nullptr;
  for (const PwVideoFormat& f : node->node.formats) {
    // An exact match replaces an earlier one that merely has the same frames. Without an exact
    // match, the first with the same frames stands.
    if (f.SameFrames(format) && (listed == nullptr || f == format)) listed = &f;
  }
  if (listed == nullptr) {
    *why = "camera \"" + name + "\" does not list " + format.ToString();
    return nullptr;
  }
  std::unique_ptr<PwCapture> capture(new PwCapture(this, name, *listed));
  capture->node_id_ = node->node.id;
  auto s = std::make_unique<PwCapture::Stream>();
  s->owner = capture.get();
  // The target is given by serial: the daemon may use an id again after a node has gone, but not a
  // serial.
  const std::string target = std::to_string(node->node.serial);
  // With reconnecting turned off here and in the flags below, a stream whose camera goes away ends
  // and is not moved to another one.
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
      PW_KEY_NODE_NAME, "vesk.camera", PW_KEY_TARGET_OBJECT, target.c_str(),
      PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
  s->stream = pw_stream_new(impl->core, "vesk camera", props);
  if (s->stream == nullptr) {
    *why = std::string("no stream (") + strerror(errno) + ")";
    return nullptr;
  }
  pw_stream_add_listener(s->stream, &s->listener, &kPwCaptureEvents, s.get());
  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  // One fixed format is offered, so there is nothing else to agree on.
  const spa_pod* params[1] = {PwBuildFormat(&b, SPA_PARAM_EnumFormat, *listed)};
  // The target property picks the node, hence no id here. Mapped buffers give Process the data
  // pointers it reads.
  const int r = pw_stream_connect(
      s->stream, PW_DIRECTION_INPUT, PW_ID_ANY,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                   PW_STREAM_FLAG_DONT_RECONNECT),
      params, 1);
  if (r < 0) {
    *why = std::string("the stream did not connect (") + strerror(-r) + ")";
    return nullptr;
  }
  capture->stream_ = std::move(s);
  // The loop has been locked throughout, so no callback has seen the capture half set up.
  impl->captures.insert(capture.get());
  return capture;
}

namespace {
std::mutex g_pw_process_mu;
PwGraph* g_pw_process = nullptr;
}  // namespace

// Builds the shared graph on first use, under the mutex so that two first callers get the same
// one. The reference holds until one of the testing calls below deletes the graph.
PwGraph& PwGraph::Process() {
  std::lock_guard<std::mutex> lock(g_pw_process_mu);
  if (g_pw_process == nullptr) g_pw_process = new PwGraph("");
  return *g_pw_process;
}

void PwGraph::ResetProcessForTesting(const std::string& remote) {
  std::lock_guard<std::mutex> lock(g_pw_process_mu);
  // The old graph is closed before the new one connects. Captures taken from it must be gone by
  // then.
  delete g_pw_process;
  g_pw_process = new PwGraph(remote);
}

void PwGraph::DropProcessForTesting() {
  std::lock_guard<std::mutex> lock(g_pw_process_mu);
  delete g_pw_process;
  // The next call to Process builds a new graph for the environment's socket.
  g_pw_process = nullptr;
}

}  // namespace platform

#pragma GCC diagnostic pop
