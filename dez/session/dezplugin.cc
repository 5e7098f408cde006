/*
 * Keeps the state that all codec plug-ins share, counts their references and carries calls in both
 * directions. Towards the plug-in, the host looks up numbered table entries and tests the optional
 * ones for null before the call. Towards the host, the services forward to the owner's table and
 * fall back to a neutral result when the owner or the function is missing. The count starts at one
 * with construction, and whoever brings it to zero runs the destroy entry. Apart from that, it
 * rebuilds the retransmission entries of a codec list from the answers of the encoder tables.
 */
#include "dez/session/dezplugin.h"

#include "platform/dez/deztimer.h"

namespace dez {

namespace {

constexpr uint32_t kDezDefaultClockRate = 90000;

// The category is registered on the first call only; C++ runs the initializer of a local static
// once even when several threads arrive together.
int DezPlugInReceiverCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezClientReceiver",
                                    "Codec-independent aspects of media reception");
    return h;
  }();
  return handle;
}

// Entries are numbered from 1 and stored from 0, so entry 23 is entries[22]. The cast is
// unchecked: F must be the exact signature the table's entry was written with.
template <typename F>
F DezPlugInEntry(const platform::DezEncoderPlugInOps* ops, int entry) {
  return reinterpret_cast<F>(ops->entries[entry - 1]);
}
template <typename F>
F DezPlugInEntry(const platform::DezDecoderPlugInFactory* ops, int entry) {
  return reinterpret_cast<F>(ops->entries[entry - 1]);
}

// Serves both plug-in records, which name their lock and count alike. The caller must already hold
// a reference, or the object could be destroyed before the lock is taken.
template <typename P>
void DezPlugInTake(P* plugin) {
  std::lock_guard<std::mutex> hold(plugin->reference_lock);
  ++plugin->references;
}

template <typename P>
void DezPlugInDrop(P* plugin) {
  bool last;
  {
    // The decrement and the test for zero share one lock hold, so with two concurrent drops from 2
    // only one caller sees zero. The scope ends before the destroy entry runs because that entry
    // may free the record, and the mutex with it.
    std::lock_guard<std::mutex> hold(plugin->reference_lock);
    last = --plugin->references == 0;
  }
  if (!last) return;
  // Destroy is entry 1 in the encoder table and in the decoder table, so one number does for both.
  auto destroy = DezPlugInEntry<void (*)(P*)>(plugin->ops, 1);
  if (destroy != nullptr) destroy(plugin);
}

}  // namespace

DezEncoderPlugIn* DezEncoderPlugInConstruct(DezEncoderPlugIn* plugin, const DezMediaCodec* codec,
                                            const platform::DezEncoderPlugInOps* ops,
                                            DezPlugInOwner* owner) {
  if (plugin == nullptr || codec == nullptr || ops == nullptr) return nullptr;
  // The codec copy is the only step that can fail and comes first, so a null result leaves nothing
  // to destruct. The mutex is not set up here: the record must already be a live C++ object. A
  // null owner is accepted.
  if (DezMediaCodecConstructCopy(&plugin->codec, codec) == nullptr) return nullptr;
  plugin->references = 1;
  plugin->ops = ops;
  plugin->owner = owner;
  plugin->words[0] = plugin->words[1] = nullptr;
  return plugin;
}

// Releases the codec copy only; it runs no table entry and does not look at the count.
void DezEncoderPlugInDestruct(DezEncoderPlugIn* plugin) { DezMediaCodecDestruct(&plugin->codec); }

DezDecoderPlugIn* DezDecoderPlugInConstruct(DezDecoderPlugIn* plugin, const DezMediaCodec* codec,
                                            const platform::DezDecoderPlugInFactory* ops,
                                            DezPlugInOwner* owner) {
  if (plugin == nullptr || codec == nullptr || ops == nullptr) return nullptr;
  if (DezMediaCodecConstructCopy(&plugin->codec, codec) == nullptr) return nullptr;
  plugin->references = 1;
  plugin->ops = ops;
  plugin->owner = owner;
  plugin->word = nullptr;
  return plugin;
}

void DezDecoderPlugInDestruct(DezDecoderPlugIn* plugin) { DezMediaCodecDestruct(&plugin->codec); }

void DezEncoderPlugInAddReference(DezEncoderPlugIn* plugin) { DezPlugInTake(plugin); }

void DezEncoderPlugInReleaseReference(DezEncoderPlugIn* plugin) { DezPlugInDrop(plugin); }

void DezEncoderPlugInStopAndRelease(DezEncoderPlugIn* plugin) {
  // Stop runs while the caller's reference is still held, so the plug-in cannot be destroyed
  // during the call.
  auto stop = DezPlugInEntry<void (*)(DezEncoderPlugIn*)>(plugin->ops, DEZ_ENCODER_STOP);
  if (stop != nullptr) stop(plugin);
  DezPlugInDrop(plugin);
}

void DezDecoderPlugInAddReference(DezDecoderPlugIn* plugin) { DezPlugInTake(plugin); }

void DezDecoderPlugInReleaseReference(DezDecoderPlugIn* plugin) { DezPlugInDrop(plugin); }

// Takes the table instead of a plug-in, so the question can be put before any encoder exists. A
// null table, as for a name nobody registered, answers false.
bool DezEncoderPlugInWantsRetransmission(const platform::DezEncoderPlugInOps* ops,
                                         const DezMediaCodec* codec) {
  if (ops == nullptr) return false;
  auto wants = DezPlugInEntry<bool (*)(const DezMediaCodec*)>(ops, DEZ_ENCODER_WANTS_RTX);
  return wants != nullptr && wants(codec);
}

bool DezEncoderPlugInAddRetransmissionCodecs(DezMediaCodecVector* codecs,
                                             DezEncoderPlugInLookup find, void* user) {
  // Removal comes first so that the payload types of the old entries count as free again. A
  // failure further down does not bring those entries back.
  if (codecs == nullptr || find == nullptr || !DezMediaCodecVectorRemoveRtx(codecs)) return false;
  // The loop walks a copy because the list itself grows meanwhile: a push may move its elements,
  // and the new entries must not be visited.
  DezMediaCodecVector copy;
  if (DezMediaCodecVectorConstructCopy(&copy, codecs) == nullptr) return false;
  constexpr int32_t kDynamic = 96;
  uint32_t used = 0;  // bit i: payload type 96 + i
  for (size_t i = 0; i < platform::DezVectorSize(&copy); ++i) {
    const int32_t pt = platform::DezVectorAt(&copy, i)->payload_type;
    // Types outside 96 to 127 take no bit; the check also keeps the shift between 0 and 31.
    if (pt >= kDynamic && pt < kDynamic + 32) used |= 1u << (pt - kDynamic);
  }
  bool ok = true;
  for (size_t i = 0; ok && i < platform::DezVectorSize(&copy); ++i) {
    const DezMediaCodec* codec = platform::DezVectorAt(&copy, i);
    const platform::DezEncoderPlugInOps* ops = find(user, platform::DezStringGet(&codec->name));
    if (!DezEncoderPlugInWantsRetransmission(ops, codec)) continue;
    // The full mask is tested first because __builtin_ctz is undefined for 0. With 96 and 97 in
    // use, used is 0b11, the lowest clear bit is 2 and the result is 98.
    const int32_t pt = used == ~0u ? -1 : kDynamic + __builtin_ctz(~used);
    DezMediaCodec rtx;
    if (DezMediaCodecConstructRtx(&rtx, pt < 0 ? kDezPayloadTypeUnassigned : pt,
                                  codec->clock_rate, codec->payload_type,
                                  codec->allocator) == nullptr) {
      ok = false;
      break;
    }
    // Matters only when no type was free: it replaces kDezPayloadTypeUnassigned with -1.
    rtx.payload_type = pt;
    ok = DezMediaCodecVectorPushBack(codecs, &rtx);
    // The local record is destructed whether or not the push worked; a failed push then ends the
    // loop through ok.
    DezMediaCodecDestruct(&rtx);
    // Marks the type as taken, so the next codec that wants retransmission gets another one.
    if (pt >= kDynamic) used |= 1u << (pt - kDynamic);
  }
  DezMediaCodecVectorDestruct(&copy);
  return ok;
}

uint32_t DezDecoderPlugInGetNackWindow(DezDecoderPlugIn* plugin) {
  auto window = DezPlugInEntry<uint32_t (*)(DezDecoderPlugIn*)>(plugin->ops, DEZ_DECODER_NACK_WINDOW);
  return window != nullptr ? window(plugin) : 0;
}

// The services from here on hand the owner record itself to the function, which can cast it back
// because the sender or receiver begins with it. A null owner or an empty slot is tolerated, but
// an owner must have its ops set.
uint32_t DezEncoderPlugInSendEncodedFrame(DezEncoderPlugIn* plugin,
                                          const platform::DezDataBuffer* payload,
                                          const void* frame_info, bool restart) {
  DezPlugInOwner* o = plugin->owner;
  if (o == nullptr || o->ops->send_encoded_frame == nullptr) return 0;
  return o->ops->send_encoded_frame(o, payload, frame_info, restart);
}

uint32_t DezEncoderPlugInGetInputFrameRate(DezEncoderPlugIn* plugin) {
  DezPlugInOwner* o = plugin->owner;
  if (o == nullptr || o->ops->input_frame_rate == nullptr) return 0;
  return o->ops->input_frame_rate(o);
}

void DezDecoderPlugInDeliverFrame(DezDecoderPlugIn* plugin, const void* frame) {
  DezPlugInOwner* o = plugin->owner;
  if (o != nullptr && o->ops->process_media != nullptr) o->ops->process_media(o, frame);
}

void DezDecoderPlugInCountFrame(DezDecoderPlugIn* plugin, bool interpolated) {
  DezPlugInOwner* o = plugin->owner;
  if (o != nullptr && o->ops->count_frame != nullptr) o->ops->count_frame(o, interpolated);
}

void DezDecoderPlugInAddCounter(DezDecoderPlugIn* plugin, int index, uint32_t amount) {
  DezPlugInOwner* o = plugin->owner;
  // An index outside 0 to 2 is dropped silently, before the owner is looked at.
  if (index < 0 || index > 2 || o == nullptr || o->ops->add_counter == nullptr) return;
  o->ops->add_counter(o, index, amount);
}

void* DezDecoderPlugInGetThreadPool(DezDecoderPlugIn*) { return nullptr; }

bool DezDecoderPlugInSendFir(DezDecoderPlugIn* plugin) {
  DezPlugInOwner* o = plugin->owner;
  return o != nullptr && o->ops->send_fir != nullptr && o->ops->send_fir(o);
}

bool DezDecoderPlugInClearFir(DezDecoderPlugIn* plugin) {
  DezPlugInOwner* o = plugin->owner;
  return o != nullptr && o->ops->clear_fir != nullptr && o->ops->clear_fir(o);
}

bool DezDecoderPlugInSendNack(DezDecoderPlugIn* plugin, uint16_t seq) {
  DezPlugInOwner* o = plugin->owner;
  return o != nullptr && o->ops->send_nack != nullptr && o->ops->send_nack(o, seq);
}

bool DezDecoderPlugInClearNack(DezDecoderPlugIn* plugin, uint16_t seq) {
  DezPlugInOwner* o = plugin->owner;
  return o != nullptr && o->ops->clear_nack != nullptr && o->ops->clear_nack(o, seq);
}

int64_t DezDecoderPlugInGetPresentationTime(DezDecoderPlugIn* plugin, uint32_t rtp_timestamp) {
  DezPlugInOwner* o = plugin->owner;
  // Without an owner to ask, the answer is infinite, since 0 could be taken for a time.
  if (o == nullptr || o->ops->presentation_time == nullptr) return platform::kDezTimeInfinite;
  return o->ops->presentation_time(o, rtp_timestamp);
}

int64_t DezDecoderPlugInGetElapsedTime(DezDecoderPlugIn* plugin, uint32_t rtp_timestamp) {
  DezPlugInOwner* o = plugin->owner;
  if (o == nullptr || o->ops->elapsed_time == nullptr) return platform::kDezTimeInfinite;
  uint32_t clock_rate = plugin->codec.clock_rate;
  if (clock_rate == 0) {
    // The source is looked up just for the warning and shows as 0 when the owner cannot name it.
    const uint32_t source = o->ops->source_id != nullptr ? o->ops->source_id(o) : 0;
    platform::DezLog(DezPlugInReceiverCategory(), platform::DEZ_LOG_WARNING,
                     "Clock rate is 0 in calculation of elapsed time for RTP timestamp %lu for "
                     "source %u",
                     static_cast<unsigned long>(rtp_timestamp), source);
    // Changes the local value only: the codec keeps its 0, so each further call warns again.
    clock_rate = kDezDefaultClockRate;
  }
  return o->ops->elapsed_time(o, rtp_timestamp, clock_rate);
}

}  // namespace dez
