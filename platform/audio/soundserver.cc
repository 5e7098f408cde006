/*
 * Keeps a connection to a PulseAudio server and a cached picture of its sinks and sources. Connect
 * starts an event loop thread and a notifier thread, then waits for the server to be ready and its
 * devices to be read. After that, server events lead through Refresh, OnFetched and Publish, which
 * replace the cache and wake the listeners on the notifier thread. A lost connection empties the
 * cache and is retried by a timer. Connection state belongs to the event loop's lock, the cache to
 * mutex_; callbacks already hold the loop's lock when they take mutex_.
 */
#include "platform/audio/soundserver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/audio/soundserverlibrary.h"
#include "platform/audio/soundserverstream.h"
#include "platform/threads.h"

namespace platform {

namespace {

std::atomic<SoundServerLogHandler> g_sound_server_log{nullptr};

constexpr int kRetryMs = 1000;

// The instant |ms| from now, as the event loop's timers take it.
timeval LoopDeadline(int ms) {
  // Absolute wall-clock time, as the timer calls expect. A negative |ms| counts as 0, so such a
  // timer is due at once.
  timeval when;
  Pulse().pa_gettimeofday(&when);
  Pulse().pa_timeval_add(&when, pa_usec_t{static_cast<unsigned>(std::max(ms, 0))} *
                            PA_USEC_PER_MSEC);
  return when;
}

// Index into defaults_: Refresh stores the default sink at 0 and the default source at 1.
int FlowIndex(AudioFlow flow) { return flow == AudioFlow::kRender ? 0 : 1; }

// A sink and a source may share a name, so the prefix keeps their entries in channelVolumes_
// apart.
std::string VolumeKey(AudioFlow flow, const std::string& name) {
  return (flow == AudioFlow::kRender ? "sink/" : "source/") + name;
}

SoundServer::Device DeviceOf(AudioFlow flow, const char* name,
                             const char* description,
                             const pa_sample_spec& spec,
                             const pa_cvolume& volume, int mute,
                             std::vector<uint32_t>* channels) {
  SoundServer::Device d;
  d.name = name ? name : "";
  d.description = description && *description ? description : d.name;
  d.flow = flow;
  d.rate = spec.rate;
  // Anything above stereo is reported as 2 channels: a sink with 6 gives 2, a mono source gives 1.
  d.channels = spec.channels >= 2 ? 2 : 1;
  d.volume = Pulse().pa_cvolume_max(&volume);
  d.mute = mute != 0;
  // Keeps the level of every channel, not just the loudest one reported above, so that SetVolume
  // can preserve the balance.
  channels->assign(volume.values, volume.values + volume.channels);
  return d;
}

// Volume, mute, rate and channels are left out on purpose of the comparison, so a change in those
// alone does not wake the listeners. The order counts: the same devices listed differently are a
// change.
bool SameDeviceSet(const std::vector<SoundServer::Device>& a,
                   const std::vector<SoundServer::Device>& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].description != b[i].description ||
        a[i].flow != b[i].flow)
      return false;
  }
  return true;
}

}  // namespace

void SetSoundServerLogHandler(SoundServerLogHandler handler) {
  g_sound_server_log = handler;
}

void SoundServerLog(const std::string& line) {
  // Read once, so the handler that was tested is the one called even if another thread changes it
  // in between.
  SoundServerLogHandler handler = g_sound_server_log.load();
  if (handler != nullptr)
    handler(line);
  else
    fprintf(stderr, "sound server: %s\n", line.c_str());
}

// One reading of the server's devices: its defaults, sinks and sources, in
// flight together.
struct SoundServer::Fetch {
  // Requests not yet answered; the reading is published when this reaches 0.
  int pending = 0;
  std::vector<Device> sinks;
  std::vector<Device> sources;
  std::map<std::string, std::vector<uint32_t>> volumes;
  std::string defaults[2];
};

SoundServer::SoundServer(const std::string& server) : server_(server) {}

std::unique_ptr<SoundServer> SoundServer::Connect(const std::string& server,
                                                  int timeout_ms,
                                                  std::string* error) {
  std::string why;
  if (SoundServerLibrary::Load(&why) == nullptr) {
    if (error)
      *error = "no client library: " + why;
    return nullptr;
  }
  std::unique_ptr<SoundServer> s(new SoundServer(server));
  // On failure |s| goes out of scope, and its destructor takes down whatever Start had set up.
  if (!s->Start(timeout_ms, &why)) {
    if (error)
      *error = why;
    return nullptr;
  }
  return s;
}

bool SoundServer::Start(int timeout_ms, std::string* error) {
  loop_ = Pulse().pa_threaded_mainloop_new();
  if (loop_ == nullptr) {
    *error = "cannot make the event loop";
    return false;
  }
  Pulse().pa_threaded_mainloop_set_name(loop_, "vesk_sound_server");
  if (Pulse().pa_threaded_mainloop_start(loop_) < 0) {
    Pulse().pa_threaded_mainloop_free(loop_);
    // Tells the destructor that there is no loop to lock, stop or free.
    loop_ = nullptr;
    *error = "cannot start the event loop";
    return false;
  }
  notifier_ = std::thread(&SoundServer::NotifierLoop, this);
  // What is left of a failed start is the destructor's.
  Pulse().pa_threaded_mainloop_lock(loop_);
  // This only begins the connection. The outcome arrives in OnContextState on the loop's thread,
  // which sets ready_ or startError_ and signals the wait below.
  bool ok = ConnectLocked(error);
  if (ok && !WaitLocked([this] { return ready_ || !startError_.empty(); },
                        timeout_ms)) {
    *error = "no answer within " + std::to_string(timeout_ms) + " ms";
    ok = false;
  } else if (ok && !ready_) {
    *error = startError_;
    ok = false;
  }
  // The devices are read before anyone asks for them.
  if (ok && !WaitLocked([this] { return fetched_ || !ready_; }, timeout_ms)) {
    *error = "the server did not list its devices";
    ok = false;
  }
  // Set before the lock is released, so a late state change on the loop's thread does not schedule
  // a reconnection while the object is on its way out.
  if (!ok)
    closing_ = true;
  Pulse().pa_threaded_mainloop_unlock(loop_);
  return ok;
}

SoundServer::~SoundServer() {
  if (loop_ != nullptr) {
    Pulse().pa_threaded_mainloop_lock(loop_);
    closing_ = true;
    if (retry_ != nullptr) {
      // The timer's callback holds a pointer to this object, so it has to go while the loop is
      // locked and cannot run it.
      Pulse().pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
      retry_ = nullptr;
    }
    if (context_ != nullptr) {
      // Callbacks come off first, because disconnecting changes the context's state and would
      // otherwise call back into an object being destroyed.
      Pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
      Pulse().pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      Pulse().pa_context_disconnect(context_);
      Pulse().pa_context_unref(context_);
      context_ = nullptr;
    }
    Pulse().pa_threaded_mainloop_unlock(loop_);
    // Stopping waits for the loop's thread, which may need the lock to finish, so the lock must be
    // released before this.
    Pulse().pa_threaded_mainloop_stop(loop_);
    Pulse().pa_threaded_mainloop_free(loop_);
  }
  {
    // Set under the mutex, so the notifier cannot miss it between testing its condition and going
    // to sleep. Joining is required: destroying a joinable std::thread ends the process.
    std::lock_guard<std::mutex> lock(notifyMutex_);
    notifyStop_ = true;
  }
  notifyCv_.notify_all();
  if (notifier_.joinable())
    notifier_.join();
}

bool SoundServer::WaitLocked(const std::function<bool()>& done,
                             int timeout_ms) {
  // The loop's own thread must not wait here, since it is the one that would deliver the answer.
  // It gets the current state instead.
  if (done() || Pulse().pa_threaded_mainloop_in_thread(loop_))
    return done();
  struct Timer {
    pa_threaded_mainloop* loop;
    bool fired;
  } timer{loop_, false};
  pa_mainloop_api* api = Pulse().pa_threaded_mainloop_get_api(loop_);
  const timeval when = LoopDeadline(timeout_ms);
  // The library's wait has no time limit of its own, so a timer on the same loop sets a flag and
  // wakes it. The caller must hold the loop's lock.
  pa_time_event* event = api->time_new(
      api, &when,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        Timer* t = static_cast<Timer*>(data);
        t->fired = true;
        Pulse().pa_threaded_mainloop_signal(t->loop, 0);
      },
      &timer);
  // A signal only says that something happened, so the condition is tested again after each one.
  // Waiting releases the loop's lock, which lets the callbacks run meanwhile.
  while (!done() && !timer.fired)
    Pulse().pa_threaded_mainloop_wait(loop_);
  // The timer points at a local variable, so it must be freed before returning, whether or not it
  // fired.
  api->time_free(event);
  return done();
}

void SoundServer::ContextStateThunk(pa_context* context, void* self) {
  static_cast<SoundServer*>(self)->OnContextState(context);
}

// Needs the loop's lock or the loop's thread. True means the attempt has begun, not that the
// server answered; |error| may be null, as it is when Reconnect calls.
bool SoundServer::ConnectLocked(std::string* error) {
  pa_proplist* props = Pulse().pa_proplist_new();
  Pulse().pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "vesk");
  Pulse().pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "vesk");
  Pulse().pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
  context_ = Pulse().pa_context_new_with_proplist(Pulse().pa_threaded_mainloop_get_api(loop_),
                                          "vesk", props);
  Pulse().pa_proplist_free(props);
  if (context_ == nullptr) {
    if (error)
      *error = "cannot make a connection";
    return false;
  }
  Pulse().pa_context_set_state_callback(context_, &SoundServer::ContextStateThunk,
                                this);
  // A server that is not running is not started for us.
  if (Pulse().pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(),
                         PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (error)
      *error = Pulse().pa_strerror(Pulse().pa_context_errno(context_));
    // The context is dropped completely on failure, so neither the destructor nor Reconnect
    // releases it a second time.
    Pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
    Pulse().pa_context_unref(context_);
    context_ = nullptr;
    return false;
  }
  return true;
}

void SoundServer::OnContextState(pa_context* context) {
  // Ignores a context that a reconnection has already replaced.
  if (context != context_)
    return;
  // Wakes WaitLocked on each state change. The waiter gets the lock only after this callback is
  // done, so it sees the flags set below.
  Pulse().pa_threaded_mainloop_signal(loop_, 0);
  switch (Pulse().pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      ready_ = true;
      const char* at = Pulse().pa_context_get_server(context);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        address_ = at ? at : server_;
        connected_ = true;
      }
      // Logs only from the second connection on. address() takes mutex_ itself, so this must stay
      // outside the block above.
      if (everReady_)
        SoundServerLog("connected again to " + address());
      everReady_ = true;
      Pulse().pa_context_set_subscribe_callback(
          context,
          [](pa_context* c, pa_subscription_event_type_t, uint32_t,
             void* self) {
            SoundServer* s = static_cast<SoundServer*>(self);
            if (c == s->context_)
              s->Refresh();
          },
          this);
      // Subscribing comes before the first reading: a device that changes while the lists are
      // under way then triggers another one instead of being missed.
      pa_operation* op = Pulse().pa_context_subscribe(
          context,
          static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                              PA_SUBSCRIPTION_MASK_SOURCE |
                                              PA_SUBSCRIPTION_MASK_SERVER),
          nullptr, nullptr);
      if (op)
        Pulse().pa_operation_unref(op);
      Refresh();
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // Three cases: a working connection broke, the very first attempt failed and Start should
      // report why, or a later attempt failed and is to be repeated.
      if (ready_) {
        ready_ = false;
        OnLost();
      } else if (!everReady_) {
        startError_ = Pulse().pa_strerror(Pulse().pa_context_errno(context));
      } else if (!closing_) {
        // A reconnection that failed: the next one in a second.
        ScheduleReconnect();
      }
      break;
    default:
      break;
  }
}

void SoundServer::OnLost() {
  const std::string why = Pulse().pa_strerror(Pulse().pa_context_errno(context_));
  fetching_ = false;
  dirty_ = false;
  // Drops a reading in progress. Its callbacks may still arrive, find no fetch_ and return.
  fetch_.reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    devices_.clear();
    channelVolumes_.clear();
    defaults_[0].clear();
    defaults_[1].clear();
  }
  if (closing_)
    return;
  SoundServerLog("lost the connection to " + address() + " (" + why +
                 "): no microphones or speakers until it answers again");
  Notify();
  ScheduleReconnect();
}

void SoundServer::ScheduleReconnect() {
  pa_mainloop_api* api = Pulse().pa_threaded_mainloop_get_api(loop_);
  const timeval when = LoopDeadline(kRetryMs);
  // A timer that exists is moved, not doubled. This matters when a failing attempt reports its
  // state and Reconnect then also asks for a retry.
  if (retry_ != nullptr) {
    api->time_restart(retry_, &when);
    return;
  }
  retry_ = api->time_new(
      api, &when,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        static_cast<SoundServer*>(self)->Reconnect();
      },
      this);
}

void SoundServer::Reconnect() {
  // The timer has fired but still exists; freeing it here lets the next ScheduleReconnect make a
  // new one.
  if (retry_ != nullptr) {
    Pulse().pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
    retry_ = nullptr;
  }
  if (closing_)
    return;
  if (context_ != nullptr) {
    // The old context is silenced before it is disconnected, so its end is not taken for another
    // lost connection.
    Pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
    Pulse().pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    Pulse().pa_context_disconnect(context_);
    Pulse().pa_context_unref(context_);
    context_ = nullptr;
  }
  if (!ConnectLocked(nullptr))
    ScheduleReconnect();
}

void SoundServer::Refresh() {
  // Events during a reading are folded together: ten of them set one flag, and OnFetched then
  // starts a single further reading.
  if (fetching_) {
    dirty_ = true;
    return;
  }
  fetching_ = true;
  fetch_ = std::make_unique<Fetch>();
  // One for each request below. The count is set before they are sent, since every answer or
  // refusal lowers it.
  fetch_->pending = 3;
  pa_operation* ops[3] = {
      Pulse().pa_context_get_server_info(
          context_,
          [](pa_context* c, const pa_server_info* info, void* self) {
            SoundServer* s = static_cast<SoundServer*>(self);
            // An answer may belong to a replaced context or to a reading that OnLost dropped;
            // either way there is nothing to store it in.
            if (c != s->context_ || !s->fetch_)
              return;
            if (info != nullptr) {
              if (info->default_sink_name)
                s->fetch_->defaults[0] = info->default_sink_name;
              if (info->default_source_name)
                s->fetch_->defaults[1] = info->default_source_name;
            }
            s->OnFetched(c);
          },
          this),
      Pulse().pa_context_get_sink_info_list(
          context_,
          [](pa_context* c, const pa_sink_info* info, int eol, void* self) {
            SoundServer* s = static_cast<SoundServer*>(self);
            if (c != s->context_ || !s->fetch_)
              return;
            // List callbacks come once per device and then once more with a non-zero |eol|,
            // positive at the end and negative on an error. Only that last call counts as an
            // answer, and |info| must not be read in it.
            if (eol != 0) {
              s->OnFetched(c);
              return;
            }
            std::vector<uint32_t> volumes;
            s->fetch_->sinks.push_back(DeviceOf(
                AudioFlow::kRender, info->name, info->description,
                info->sample_spec, info->volume, info->mute, &volumes));
            s->fetch_->volumes[VolumeKey(AudioFlow::kRender, info->name)] =
                volumes;
          },
          this),
      Pulse().pa_context_get_source_info_list(
          context_,
          [](pa_context* c, const pa_source_info* info, int eol, void* self) {
            SoundServer* s = static_cast<SoundServer*>(self);
            if (c != s->context_ || !s->fetch_)
              return;
            if (eol != 0) {
              s->OnFetched(c);
              return;
            }
            // A sink's monitor is no microphone.
            if (info->monitor_of_sink != PA_INVALID_INDEX)
              return;
            std::vector<uint32_t> volumes;
            s->fetch_->sources.push_back(DeviceOf(
                AudioFlow::kCapture, info->name, info->description,
                info->sample_spec, info->volume, info->mute, &volumes));
            s->fetch_->volumes[VolumeKey(AudioFlow::kCapture, info->name)] =
                volumes;
          },
          this)};
  // Giving up the reference does not cancel a request; its callback still comes.
  for (pa_operation* op : ops) {
    if (op != nullptr)
      Pulse().pa_operation_unref(op);
    else
      OnFetched(context_);  // refused at once: counted as done
  }
}

// Called once for each of the three requests, answered or refused. With |pending| at 3, the first
// two calls only count down and the third publishes.
void SoundServer::OnFetched(pa_context* context) {
  if (context != context_ || !fetch_ || --fetch_->pending > 0)
    return;
  Publish();
  fetching_ = false;
  fetched_ = true;
  Pulse().pa_threaded_mainloop_signal(loop_, 0);
  // Something changed while the lists were being read, so what was just published may be out of
  // date already.
  if (dirty_) {
    dirty_ = false;
    Refresh();
  }
}

// Replaces the whole cache under one lock, so readers see either the old devices, volumes and
// defaults or the new ones. Sinks come before sources.
void SoundServer::Publish() {
  std::vector<Device> devices = std::move(fetch_->sinks);
  devices.insert(devices.end(), fetch_->sources.begin(),
                 fetch_->sources.end());
  bool changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared before the move below, which would leave nothing to compare with.
    changed = !SameDeviceSet(devices, devices_) ||
              defaults_[0] != fetch_->defaults[0] ||
              defaults_[1] != fetch_->defaults[1];
    devices_ = std::move(devices);
    channelVolumes_ = std::move(fetch_->volumes);
    defaults_[0] = fetch_->defaults[0];
    defaults_[1] = fetch_->defaults[1];
  }
  fetch_.reset();
  if (changed)
    Notify();
}

void SoundServer::Notify() {
  {
    // A flag, not a queue: several changes before the notifier wakes lead to one round of calls.
    std::lock_guard<std::mutex> lock(notifyMutex_);
    notifyPending_ = true;
  }
  notifyCv_.notify_all();
}

// Listeners run on this thread instead of the event loop's, so a slow one does not hold up the
// connection and may itself use calls that lock the loop.
void SoundServer::NotifierLoop() {
  SetCurrentThreadName("vesk_sound_events");
  std::unique_lock<std::mutex> lock(notifyMutex_);
  for (;;) {
    notifyCv_.wait(lock, [this] { return notifyPending_ || notifyStop_; });
    // Stopping goes before a pending notice, which is then dropped.
    if (notifyStop_)
      return;
    // Cleared before the listeners run, so a change that comes during the round causes another
    // one.
    notifyPending_ = false;
    lock.unlock();
    {
      // Held for the whole round, so a listener must not call AddListener or RemoveListener: the
      // mutex is not recursive and it would wait for itself.
      std::lock_guard<std::mutex> listeners(listenerMutex_);
      for (auto& entry : listeners_)
        entry.second();
    }
    lock.lock();
  }
}

std::string SoundServer::address() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_;
}

bool SoundServer::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

std::vector<SoundServer::Device> SoundServer::Devices(AudioFlow flow) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Gives copies, which stay usable after the next Publish or a lost connection.
  std::vector<Device> out;
  for (const Device& d : devices_) {
    if (d.flow == flow)
      out.push_back(d);
  }
  return out;
}

bool SoundServer::FindDevice(AudioFlow flow, const std::string& name,
                             Device* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Device& d : devices_) {
    if (d.flow == flow && d.name == name) {
      if (out != nullptr)
        *out = d;
      return true;
    }
  }
  return false;
}

std::string SoundServer::DefaultDevice(AudioFlow flow) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return defaults_[FlowIndex(flow)];
}

// The caller must hold mutex_ and keep it while using the pointer, because Publish replaces the
// vector it leads into.
SoundServer::Device* SoundServer::FindLocked(AudioFlow flow,
                                             const std::string& name) {
  for (Device& d : devices_) {
    if (d.flow == flow && d.name == name)
      return &d;
  }
  return nullptr;
}

int SoundServer::AddListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  const int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

// Waits for a round of calls in progress, so once this returns the listener no longer runs.
void SoundServer::RemoveListener(int id) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listeners_.erase(id);
}

bool SoundServer::SetVolume(AudioFlow flow, const std::string& name,
                            uint32_t volume) {
  volume = std::min<uint32_t>(volume, PA_VOLUME_MAX);
  pa_cvolume levels;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Device* d = FindLocked(flow, name);
    if (d == nullptr || !connected_)
      return false;
    // The balance between the channels stays.
    const std::vector<uint32_t>& now = channelVolumes_[VolumeKey(flow, name)];
    Pulse().pa_cvolume_init(&levels);
    // At least one channel and no more than the library's arrays hold. A channel without a known
    // level starts at normal volume.
    levels.channels = static_cast<uint8_t>(
        std::clamp<size_t>(now.size(), 1, PA_CHANNELS_MAX));
    for (uint8_t c = 0; c < levels.channels; ++c)
      levels.values[c] = c < now.size() ? now[c] : PA_VOLUME_NORM;
    // Scaling makes the loudest channel equal |volume| and keeps the ratios: 40000 and 20000
    // scaled to 20000 give 20000 and 10000. With all channels at zero there is no ratio to keep,
    // so they are all set alike.
    if (Pulse().pa_cvolume_max(&levels) == PA_VOLUME_MUTED)
      Pulse().pa_cvolume_set(&levels, levels.channels, volume);
    else
      Pulse().pa_cvolume_scale(&levels, volume);
    // The cache takes the new level at once, so a read right after this call does not have to wait
    // for the server's change event.
    d->volume = Pulse().pa_cvolume_max(&levels);
    channelVolumes_[VolumeKey(flow, name)].assign(
        levels.values, levels.values + levels.channels);
  }
  // mutex_ was released first: callbacks run with the loop locked and then take mutex_, so locking
  // in the opposite order here could deadlock. That is also why the levels were worked out in a
  // local copy.
  Pulse().pa_threaded_mainloop_lock(loop_);
  pa_operation* op =
      !ready_ ? nullptr
      : flow == AudioFlow::kRender
          ? Pulse().pa_context_set_sink_volume_by_name(context_, name.c_str(),
                                               &levels, nullptr, nullptr)
          : Pulse().pa_context_set_source_volume_by_name(context_, name.c_str(),
                                                 &levels, nullptr, nullptr);
  if (op != nullptr)
    Pulse().pa_operation_unref(op);
  Pulse().pa_threaded_mainloop_unlock(loop_);
  // True means the request was sent; the server's answer is not awaited.
  return op != nullptr;
}

bool SoundServer::SetMute(AudioFlow flow, const std::string& name,
                          bool mute) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Device* d = FindLocked(flow, name);
    if (d == nullptr || !connected_)
      return false;
    // As in SetVolume, the cache changes first, and the request goes out under the loop's lock
    // after mutex_ is released.
    d->mute = mute;
  }
  Pulse().pa_threaded_mainloop_lock(loop_);
  pa_operation* op =
      !ready_ ? nullptr
      : flow == AudioFlow::kRender
          ? Pulse().pa_context_set_sink_mute_by_name(context_, name.c_str(), mute,
                                             nullptr, nullptr)
          : Pulse().pa_context_set_source_mute_by_name(context_, name.c_str(), mute,
                                               nullptr, nullptr);
  if (op != nullptr)
    Pulse().pa_operation_unref(op);
  Pulse().pa_threaded_mainloop_unlock(loop_);
  return op != nullptr;
}

std::unique_ptr<SoundServerStream> SoundServer::OpenStream(
    AudioFlow flow, const std::string& name, uint32_t rate, uint16_t channels,
    uint32_t buffer_frames, std::string* error) {
  return SoundServerStream::Open(this, flow, name, rate, channels,
                                 buffer_frames, error);
}

}  // namespace platform
