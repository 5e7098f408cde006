/*
 * Attaches an application's Encryption object to a video channel, or detaches it, by channel
 * number. Both operations trace the call, look the channel up under a scoped access and pass the
 * work to the channel. A failure returns -1 after storing an error code in the shared data, so the
 * application can ask for the reason.
 */
#include "morva/video_engine/vieencryptionimpl.h"

#include "morva/system/trace.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/viesharedata.h"

namespace morva {

// The shared data is not owned here, and it must outlive this object because the destructor still
// traces through it.
ViEEncryptionImpl::ViEEncryptionImpl(ViESharedData* sharedData)
    : sharedData_(sharedData) {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViEEncryptionImpl::ViEEncryptionImpl() Ctor");
}

ViEEncryptionImpl::~ViEEncryptionImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViEEncryptionImpl::~ViEEncryptionImpl() Dtor");
}

// The count belongs to this object, but the shared data does the release and gets the texts for
// reporting one release too many.
int ViEEncryptionImpl::Release() {
  return sharedData_->ReleaseInterface(
      refCount_, "ViEEncryptionImpl::Release()",
      "ViEEncryptionImpl release too many times", "ViEEncryptionImpl", 12004);
}

// The object comes by reference and its address goes on to the channel. Nothing here deletes it,
// so it stays the application's.
int ViEEncryptionImpl::RegisterExternalEncryption(const int videoChannel,
                                                  Encryption& encryption) {
  const char* fn = "morva::ViEEncryptionImpl::RegisterExternalEncryption";
  const int32_t id = ViETraceId(sharedData_->instance_id(), videoChannel);
  Trace::Add(kTraceApiCall, kTraceVideo, id,
             "RegisterExternalEncryption(video_channel=%d)", videoChannel);
  // Must stay alive for as long as the channel pointer it gives is in use, so it is kept to the
  // end of the method.
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = scoped.Channel(videoChannel);
  if (!channel) {
    Trace::Add(kTraceError, kTraceVideo, id, "%s: No channel %d", fn,
               videoChannel);
    sharedData_->SetLastError(kViEEncryptionInvalidChannelId);
    return -1;
  }
  // Whatever the channel's reason for refusing, the caller gets the one general error code.
  if (channel->RegisterExternalEncryption(&encryption) != 0) {
    sharedData_->SetLastError(kViEEncryptionUnknownError);
    return -1;
  }
  return 0;
}

int ViEEncryptionImpl::DeregisterExternalEncryption(const int videoChannel) {
  const char* fn = "morva::ViEEncryptionImpl::DeregisterExternalEncryption";
  const int32_t id = ViETraceId(sharedData_->instance_id(), videoChannel);
  Trace::Add(kTraceApiCall, kTraceVideo, id, "%s(video_channel=%d)", fn,
             videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = scoped.Channel(videoChannel);
  if (!channel) {
    Trace::Add(kTraceError, kTraceVideo, id, "%s: No channel %d", fn,
               videoChannel);
    sharedData_->SetLastError(kViEEncryptionInvalidChannelId);
    return -1;
  }
  // A channel that exists but fails to remove its encryption gives the general code, which tells
  // it apart from a wrong channel number.
  if (channel->DeRegisterExternalEncryption() != 0) {
    sharedData_->SetLastError(kViEEncryptionUnknownError);
    return -1;
  }
  return 0;
}

}  // namespace morva
