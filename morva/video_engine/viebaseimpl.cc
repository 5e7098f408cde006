/*
 * Implements the base interface on top of the shared data, which holds the channel manager, input
 * manager, performance monitor and last error. A typical operation traces the call, looks the
 * channel up through a scoped access object, lets the channel, encoder or manager do the work, and
 * turns a failure into a ViEBaseError code and -1. Creating, deleting and audio pairing also
 * require Init first, and close their scoped access before calling the manager to make the change.
 */
#include "morva/video_engine/viebaseimpl.h"

#include <cstdio>
#include <cstring>

#include "morva/system/trace.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/vieframeproviderbase.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_engine/vieversion.h"

namespace morva {

namespace {
// A channel's own answer to a second start of sending.
constexpr int32_t kViEBaseChannelAlreadySending = 12006;
// What a channel answers when it was not sending. StopSend maps it to the public code by name, so
// the two sets of codes need not stay equal.
constexpr int32_t kViEBaseChannelNotSending = 12007;
}  // namespace

ViEBaseImpl::ViEBaseImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_.instance_id(),
             "ViEBaseImpl::ViEBaseImpl() Ctor");
}

ViEBaseImpl::~ViEBaseImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_.instance_id(),
             "ViEBaseImpl::ViEBaseImpl() Dtor");
}

// Passes this interface's own count; releasing more often than GetInterface was called records
// kViEAPIDoesNotExist.
int ViEBaseImpl::Release() {
  return sharedData_.ReleaseInterface(
      refCount_, "ViEBase::Release()",
      "ViEBase release too many times", "ViEBase", kViEAPIDoesNotExist);
}

// Looks a channel up for the operations below and records kViEBaseInvalidChannelId when there is
// none. |missingFormat| must take a string and then an integer, in that order. The pointer comes
// from |scoped| and should be used only while that object lives.
ViEChannel* ViEBaseImpl::ChannelOrError(const ViEScopedChannelAccess& scoped,
                                        int videoChannel, const char* function,
                                        const char* missingFormat) {
  ViEChannel* channel = scoped.Channel(videoChannel);
  if (!channel) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_.instance_id(), videoChannel),
               missingFormat, function, videoChannel);
    sharedData_.SetLastError(kViEBaseInvalidChannelId);
  }
  return channel;
}

int ViEBaseImpl::Init() {
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_.instance_id()),
             "Init");
  // A second Init is only a warning and returns 0, so callers may repeat it.
  if (sharedData_.Initialized()) {
    Trace::Add(kTraceWarning, kTraceVideo,
               ViETraceId(sharedData_.instance_id()), "Init called twice");
    return 0;
  }
  sharedData_.SetInitialized();
  return 0;
}

int ViEBaseImpl::SetVoiceEngine(VoiceEngine* voiceEngine) {
  const char* fn = "morva::ViEBaseImpl::SetVoiceEngine";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_.instance_id()),
             "%s", fn);
  if (!sharedData_.CheckInitialized(fn))
    return -1;
  // Whatever the manager's reason, the caller sees kViEBaseVoEFailure.
  if (sharedData_.channel_manager()->SetVoiceEngine(voiceEngine) != 0) {
    sharedData_.SetLastError(kViEBaseVoEFailure);
    return -1;
  }
  return 0;
}

// -1 stands for no original channel.
int ViEBaseImpl::CreateChannel(int& videoChannel) {
  return CreateChannel(videoChannel, -1, true);
}

int ViEBaseImpl::CreateChannel(int& videoChannel, int originalChannel) {
  return CreateChannel(videoChannel, originalChannel, true);
}

int ViEBaseImpl::CreateReceiveChannel(int& videoChannel, int originalChannel) {
  return CreateChannel(videoChannel, originalChannel, false);
}

// All public variants end here. |sender| matters only with an original channel; for -1 the
// manager's one-argument form is called and the flag is not passed on.
int ViEBaseImpl::CreateChannel(int& videoChannel, int originalChannel,
                               bool sender) {
  const char* fn = "morva::ViEBaseImpl::CreateChannel";
  const int instance = sharedData_.instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance),
             "%s(original_channel: %d)", fn, originalChannel);
  if (!sharedData_.CheckInitialized(fn))
    return -1;
  ViEChannelManager& manager = *sharedData_.channel_manager();
  // The braces end the scoped access before the manager is asked to create the channel.
  if (originalChannel != -1) {
    ViEScopedChannelAccess scoped(manager);
    if (!scoped.Channel(originalChannel)) {
      Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance),
                 "%s - original_channel does not exist.", fn);
      sharedData_.SetLastError(kViEBaseInvalidChannelId);
      return -1;
    }
  }
  const int result =
      originalChannel == -1
          ? manager.CreateChannel(videoChannel)
          : manager.CreateChannel(videoChannel, originalChannel, sender);
  if (result != 0) {
    // The id is set to -1 only when the manager fails; the earlier error returns leave the
    // caller's variable untouched.
    videoChannel = -1;
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance),
               "%s: Could not create channel", fn);
    sharedData_.SetLastError(kViEBaseChannelCreationFailed);
    return -1;
  }
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(instance),
             "%s: channel created: %d", fn, videoChannel);
  return 0;
}

// Works in two steps: under scoped access it checks the channel and cuts the frame supply of its
// encoder, then with that access closed it has the manager delete the channel.
int ViEBaseImpl::DeleteChannel(const int videoChannel) {
  const char* fn = "morva::ViEBaseImpl::DeleteChannel";
  const int instance = sharedData_.instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(%d)", fn, videoChannel);
  if (!sharedData_.CheckInitialized(fn))
    return -1;
  {
    ViEScopedChannelAccess scoped(*sharedData_.channel_manager());
    if (!ChannelOrError(scoped, videoChannel, fn,
                        "%s: channel %d doesn't exist"))
      return -1;
    // No frame may reach an encoder that is about to go.
    if (!scoped.ChannelUsingViEEncoder(videoChannel)) {
      ViEEncoder* encoder = scoped.Encoder(videoChannel);
      // Input access is taken inside channel access; code that needs both should keep this order.
      ViEInputManagerScoped inputScoped(*sharedData_.input_manager());
      // An encoder without a frame source has no provider, and there is nothing to detach.
      if (ViEFrameProviderBase* provider = inputScoped.FrameProvider(encoder))
        provider->DeregisterFrameCallback(encoder);
    }
  }
  if (sharedData_.channel_manager()->DeleteChannel(videoChannel) != 0) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Could not delete channel %d", fn, videoChannel);
    sharedData_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(instance),
             "%s: channel deleted: %d", fn, videoChannel);
  return 0;
}

int ViEBaseImpl::ConnectAudioChannel(const int videoChannel,
                                     const int audioChannel) {
  const char* fn = "morva::ViEBaseImpl::ConnectAudioChannel";
  const int instance = sharedData_.instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(%d)", fn, videoChannel);
  if (!sharedData_.CheckInitialized(fn))
    return -1;
  {
    // Used only to check that the channel exists, so that a bad id gives kViEBaseInvalidChannelId
    // and not the voice engine error below.
    ViEScopedChannelAccess scoped(*sharedData_.channel_manager());
    if (!ChannelOrError(scoped, videoChannel, fn,
                        "%s: channel %d doesn't exist"))
      return -1;
  }
  if (sharedData_.channel_manager()->ConnectVoiceChannel(videoChannel,
                                                         audioChannel) != 0) {
    sharedData_.SetLastError(kViEBaseVoEFailure);
    return -1;
  }
  return 0;
}

// Mirrors ConnectAudioChannel: an unknown channel and a failed disconnection give different error
// codes.
int ViEBaseImpl::DisconnectAudioChannel(const int videoChannel) {
  const char* fn = "morva::ViEBaseImpl::DisconnectAudioChannel";
  const int instance = sharedData_.instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(%d)", fn, videoChannel);
  if (!sharedData_.CheckInitialized(fn))
    return -1;
  {
    ViEScopedChannelAccess scoped(*sharedData_.channel_manager());
    if (!ChannelOrError(scoped, videoChannel, fn,
                        "%s: channel %d doesn't exist"))
      return -1;
  }
  if (sharedData_.channel_manager()->DisconnectVoiceChannel(videoChannel) !=
      0) {
    sharedData_.SetLastError(kViEBaseVoEFailure);
    return -1;
  }
  return 0;
}

// Starts the channel with its encoder paused, then lets the encoder run again from a key frame.
int ViEBaseImpl::StartSend(const int videoChannel) {
  const char* fn = "morva::ViEBaseImpl::StartSend";
  const int instance = sharedData_.instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_.channel_manager());
  ViEChannel* channel =
      ChannelOrError(scoped, videoChannel, fn, "%s: Channel %d does not exist");
  if (!channel)
    return -1;
  ViEEncoder* encoder = scoped.Encoder(videoChannel);
  // A channel may use an encoder that belongs to another. If channel 1 shares the encoder of
  // channel 0, ChannelId() gives 0, which is not 1, so channel 1 can only receive.
  if (!encoder || encoder->ChannelId() != videoChannel) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "Can't start ssend on a receive only channel.");
    sharedData_.SetLastError(kViEBaseReceiveOnlyChannel);
    return -1;
  }
  // Paused before the channel starts and restarted on both ways out below; a new return in between
  // must restart it too.
  encoder->Pause();
  const int32_t error = channel->StartSend();
  if (error != 0) {
    // Also reached when the channel was already sending, where leaving the encoder paused would
    // stop a running stream.
    encoder->Restart();
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Could not start sending on channel %d", fn, videoChannel);
    // Only the already-sending answer keeps its meaning; other channel errors become
    // kViEBaseUnknownError.
    sharedData_.SetLastError(error == kViEBaseChannelAlreadySending
                                 ? kViEBaseAlreadySending
                                 : kViEBaseUnknownError);
    return -1;
  }
  // Requested before the restart, because a receiver that joins now cannot decode frames that
  // depend on earlier ones.
  encoder->SendKeyFrame();
  encoder->Restart();
  return 0;
}

// Acts on the channel alone; the encoder is neither paused nor looked up, so a receive-only
// channel is not told apart here.
int ViEBaseImpl::StopSend(const int videoChannel) {
  const char* fn = "morva::ViEBaseImpl::StopSend";
  const int instance = sharedData_.instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_.channel_manager());
  ViEChannel* channel =
      ChannelOrError(scoped, videoChannel, fn, "%s: Channel %d does not exist");
  if (!channel)
    return -1;
  const int32_t error = channel->StopSend();
  if (error != 0) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Could not stop sending on channel %d", fn, videoChannel);
    // Stopping a channel that is not sending is an error with its own code, not a silent success.
    sharedData_.SetLastError(error == kViEBaseChannelNotSending
                                 ? kViEBaseNotSending
                                 : kViEBaseUnknownError);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::StartReceive(const int videoChannel) {
  const char* fn = "morva::ViEBaseImpl::StartReceive";
  const int instance = sharedData_.instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_.channel_manager());
  ViEChannel* channel =
      ChannelOrError(scoped, videoChannel, fn, "%s: Channel %d does not exist");
  if (!channel)
    return -1;
  // Asked beforehand so that a second start gets its own code; a failure of StartReceive itself is
  // reported as unknown.
  if (channel->Receiving()) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Channel %d already receive.", fn, videoChannel);
    sharedData_.SetLastError(kViEBaseAlreadyReceiving);
    return -1;
  }
  if (channel->StartReceive() != 0) {
    sharedData_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  return 0;
}

// Unlike StartReceive it does not ask whether the channel is receiving and leaves that case to the
// channel's own result.
int ViEBaseImpl::StopReceive(const int videoChannel) {
  const char* fn = "morva::ViEBaseImpl::StopReceive";
  const int instance = sharedData_.instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_.channel_manager());
  ViEChannel* channel =
      ChannelOrError(scoped, videoChannel, fn, "%s: Channel %d does not exist");
  if (!channel)
    return -1;
  if (channel->StopReceive() != 0) {
    sharedData_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::RegisterObserver(ViEBaseObserver& observer) {
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_.instance_id()),
             "%s", "morva::ViEBaseImpl::RegisterObserver");
  ViEPerformanceMonitor& monitor = *sharedData_.vie_performance_monitor();
  // One observer at a time: a second is refused, not swapped in, so DeregisterObserver has to come
  // first.
  if (monitor.ViEBaseObserverRegistered()) {
    sharedData_.SetLastError(kViEBaseObserverAlreadyRegistered);
    return -1;
  }
  // The monitor's result is returned as it is, and a failure here sets no last error.
  return monitor.Init(&observer);
}

int ViEBaseImpl::DeregisterObserver() {
  const char* fn = "morva::ViEBaseImpl::DeregisterObserver";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_.instance_id()),
             "%s", fn);
  ViEPerformanceMonitor& monitor = *sharedData_.vie_performance_monitor();
  // Deregistering without an observer is an error, so a second call in a row fails once the first
  // has removed it.
  if (!monitor.ViEBaseObserverRegistered()) {
    sharedData_.SetLastError(kViEBaseObserverNotRegistered);
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_.instance_id()),
               "%s No observer registered.", fn);
    return -1;
  }
  return monitor.Terminate();
}

int ViEBaseImpl::GetVersion(char version[1024]) {
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_.instance_id()),
             "GetVersion(version=?)");
  // An array parameter is really a pointer, so it can be null, and its size cannot be checked
  // here.
  if (!version) {
    sharedData_.SetLastError(kViEBaseInvalidArgument);
    return -1;
  }
  // Formatted locally first, so the caller's buffer is not touched when formatting fails.
  char text[1024];
  const int length = std::snprintf(text, sizeof(text),
                                   "VideoEngine 3.8.2\nBuild: svn:%s %s\n",
                                   "n/a", ViEBuildDateTime());
  // snprintf returns the length the full text would have had, so 1024 or more means it was cut
  // off; 1023 is the longest that fits with its terminator.
  if (length < 0 || length >= static_cast<int>(sizeof(text))) {
    sharedData_.SetLastError(kViEBaseUnknownError);
    return -1;
  }
  // The extra byte is the terminating zero: a text of 50 characters copies 51 bytes.
  std::memcpy(version, text, static_cast<size_t>(length) + 1);
  Trace::Add(kTraceStateInfo, kTraceVideo,
             ViETraceId(sharedData_.instance_id()), "GetVersion() => %s",
             version);
  return 0;
}

// Reading uses the code up, so call it once per failure and keep the value.
int ViEBaseImpl::LastError() { return sharedData_.LastErrorInternal(); }

}  // namespace morva
