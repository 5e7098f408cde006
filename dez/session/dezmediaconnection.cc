/*
 * Runs the RTP and RTCP session of one media stream and keeps the local and remote connection
 * descriptions that steer it. Construction copies the local description, draws keys, opens the
 * session and registers readers for incoming header extensions. A remote description then supplies
 * the destinations and the extension ids for sending and, on request, renumbers the local codecs
 * to the peer's payload types. Outgoing packets are copied, given their extension elements,
 * protected by FEC, sent and counted in the bit rate. The FIR and NACK calls rest on the RTCP
 * state inside the same session, so they need a constructed connection.
 */
#include "dez/session/dezmediaconnection.h"

#include <new>

#include "platform/dez/deztimer.h"

namespace dez {

using platform::DezDataBuffer;
using platform::DezRtpPacket;

namespace {

constexpr uint32_t kDezRtcpSessionBandwidth = 25000;
constexpr int64_t kDezMediaConnectionWindow = 1000000000;
// Room given to a fresh extension area when the caller of a send brings no extension of its own.
constexpr size_t kDezExtensionAreaSize = 32;
// Largest round trip that fits in 24 bits. A larger one makes the TFRC element fail, and with it
// the whole send.
constexpr uint32_t kDezMaxRoundTrip = 0xFFFFFF;
constexpr int kDezFirstDynamicPayloadType = 96;
// Together with the first dynamic type this spans 96 to 127. In the bit set of used types, bit n
// stands for payload type 96 + n, so 32 bits cover the range exactly.
constexpr int kDezDynamicPayloadTypes = 32;
constexpr size_t kDezSaltLength = 14;

int DezMediaConnectionCategory() {
  // A function-local static is initialised once, even when several threads log first at the same
  // moment, so the category is registered a single time.
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezMediaConnection", "Media Connection Management");
    return h;
  }();
  return handle;
}

// The level is appended to platform::, so callers pass the bare enumerator name.
#define DEZ_MC_LOG(level, ...) \
  platform::DezLog(DezMediaConnectionCategory(), platform::level, __VA_ARGS__)

// The order matters: DezMediaConnectionSetRemoteConnection uses the value minus one as an index
// into its array of ids, where 0 is TFRC, 1 the session sequence and 2 the energy. A reordered or
// inserted element would put ids in the wrong fields.
enum DezVendorElement { DEZ_ELEMENT_NONE, DEZ_ELEMENT_TFRC, DEZ_ELEMENT_SESSION_SEQ,
                        DEZ_ELEMENT_ENERGY };

DezVendorElement DezMediaConnectionElementOf(const platform::DezString* uri) {
  if (platform::DezStringEqualsIgnoreCase(uri, DezRtpExtensionHeaderGetTfrcUri())) {
    return DEZ_ELEMENT_TFRC;
  }
  if (platform::DezStringEqualsIgnoreCase(uri, DezRtpExtensionHeaderGetSessionSeqUri())) {
    return DEZ_ELEMENT_SESSION_SEQ;
  }
  if (platform::DezStringEqualsIgnoreCase(uri, DezRtpExtensionHeaderGetEnergyUri())) {
    return DEZ_ELEMENT_ENERGY;
  }
  return DEZ_ELEMENT_NONE;
}

// Component 0 carries RTP and component 1 RTCP. The result points into |connection|, so it must
// not be used after that component is gone. Null means there is no such component; a component
// without addresses gives an empty vector instead.
const platform::DezVector<platform::DezTransportAddress>* DezMediaConnectionAddresses(
    const DezConnection* connection, int id) {
  const DezConnectionComponent* component = DezConnectionFindComponent(connection, id);
  return component != nullptr ? &component->addresses : nullptr;
}

bool DezMediaConnectionSetSdes(DezMediaConnection* mc) {
  platform::DezRtcpSessionSetLocalSsrc(&mc->rtp_session, 1);
  // The name is not attempted once the cname has been refused, and either refusal makes the result
  // false.
  return platform::DezRtcpSessionSetLocalMemberSdesItem(&mc->rtp_session, 1, platform::kDezRtcpSdesCname,
                                                        platform::DezStringGet(&mc->cname)) &&
         platform::DezRtcpSessionSetLocalMemberSdesItem(&mc->rtp_session, 1, platform::kDezRtcpSdesName,
                                                        platform::DezStringGet(&mc->name));
}

// Writes the vendor elements into a copy of the packet's header and sets it
// as the copy's extension. |real| takes the values from |aba| and the clock;
// placeholders are zero.
bool DezMediaConnectionWriteElements(DezMediaConnection* mc, DezRtpPacket* copy,
                                     const DezDataBuffer* extension, DezAba* aba, bool real) {
  DezDataBuffer area;
  if (extension != nullptr) {
    platform::DezDataBufferShare(&area, extension);
  } else if (platform::DezDataBufferConstructEmpty(&area, kDezExtensionAreaSize, mc->allocator) ==
             nullptr) {
    DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to construct local RTP extension header");
    return false;
  }
  bool ok = true;
  // DezMediaConnectionSetRemoteConnection stores announced ids only up to the maximum, so a larger
  // value here is the initial kDezNoExtensionId and the element is left out.
  if (mc->tfrc_id <= kDezExtensionMaxId) {
    DezTfrcValues values = {0, 0};
    if (real) {
      const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
      values.round_trip_time = aba != nullptr ? DezAbaGetRoundTripTime(aba) : 0;
      // The cast keeps the low 32 bits, so the send time wraps round to zero after 2^32 steps. A
      // reader has to compare such times by difference.
      values.send_time = static_cast<uint32_t>(now / 1000);
    }
    if (values.round_trip_time > kDezMaxRoundTrip) {
      DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to construct TFRC extension header");
      ok = false;
    } else if (!DezRtpExtensionHeaderAddTfrc(&values, &area, mc->tfrc_id)) {
      DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to add TFRC extension header to RTP extension header");
      ok = false;
    }
  }
  // Skipped after a TFRC failure, so that the aba is not asked for a sequence number on behalf of
  // a packet that will not go out.
  if (ok && mc->session_seq_id <= kDezExtensionMaxId) {
    const uint32_t seq = real && aba != nullptr ? DezAbaGetNextSessionSeq(aba) : 0;
    if (!DezRtpExtensionHeaderAddSessionSeq(seq, &area, mc->session_seq_id)) {
      DEZ_MC_LOG(DEZ_LOG_ERROR,
                 "Unable to add session sequence extension header to RTP extension header");
      ok = false;
    }
  }
  if (ok) {
    // With no elements and no extension from the caller the area is empty. Padding is then
    // skipped, but the empty area is still handed to the packet.
    if (area.length > 0 && DezRtpExtensionHeaderPad(&area) == nullptr) ok = false;
    if (ok && !platform::DezRtpPacketSetExtensionHeader(copy, &area, platform::kDezRtpOneByteProfile)) {
      ok = false;
    }
    if (!ok) DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to add RTP extension header to RTP header");
  }
  // Reached on success and failure alike once the area exists, so the shared or constructed buffer
  // is given up exactly once.
  platform::DezDataBufferRelease(&area);
  return ok;
}

// Looking up the peer's text fills the cached peer_text as a side effect. A caller that wants the
// cache empty must clear it after logging, as DezMediaConnectionStop does.
void DezMediaConnectionLogState(DezMediaConnection* mc, const char* what) {
  DEZ_MC_LOG(DEZ_LOG_DEBUG, "%s connection to %s has been %s",
             DezMediaTypeGetName(mc->local.media_type), DezMediaConnectionGetPeerText(mc), what);
}

// The new payload type of the codec that had |old| before the assignment;
// -2 when it cannot be followed.
int32_t DezMediaConnectionFollow(const DezMediaCodecVector* before,
                                 const DezMediaCodecVector* working, int32_t old) {
  // Goes from the old number to the codec that had it in |before|, then to the equivalent codec in
  // |working|. If a codec had 100 before and its equivalent has 96 now, an old value of 100 gives
  // 96.
  for (size_t i = 0; i < platform::DezVectorSize(before); ++i) {
    const DezMediaCodec* was = platform::DezVectorAt(before, i);
    if (was->payload_type != old) continue;
    for (size_t k = 0; k < platform::DezVectorSize(working); ++k) {
      const DezMediaCodec* now = platform::DezVectorAt(working, k);
      if (DezMediaCodecEquivalent(was, now)) return now->payload_type;
    }
    // Only the first codec that had the old number is followed; a later one with the same number
    // is not tried. The value differs from the -1 that marks a codec left without a payload type,
    // so callers can tell the two apart.
    return -2;
  }
  return -2;
}

// The codec of |codecs| carrying |payload_type|, or null.
const DezMediaCodec* DezMediaConnectionCodecOf(const DezMediaCodecVector* codecs,
                                               int32_t payload_type) {
  for (size_t i = 0; i < platform::DezVectorSize(codecs); ++i) {
    const DezMediaCodec* c = platform::DezVectorAt(codecs, i);
    // Associated entries such as "rtx" are passed over, so the result is the media codec itself
    // even if an associated entry earlier in the list has the same number.
    if (c->payload_type == payload_type && !c->associated) return c;
  }
  return nullptr;
}

// Whether the remote codec |r| of |remote| can lend its payload type to
// |local|, a codec of |before|. The design takes the first remote codec
// equivalent to the local one (name, clock rate, channels); for "rtx"
// entries that gives every local one the payload type of the first remote
// one, so that the retransmissions of two codecs shared one
// payload type and the receiver, which looks for the one associated with
// its decoder's, refused those of the other. An "rtx" entry whose
// associated codec is known takes only a remote "rtx" entry associated with
// an equivalent codec.
bool DezMediaConnectionMatches(const DezMediaCodec* local, const DezMediaCodecVector* before,
                               const DezMediaCodec* r, const DezMediaCodecVector* remote) {
  if (!DezMediaCodecEquivalent(local, r)) return false;
  if (!local->associated) return true;
  const DezMediaCodec* mine = DezMediaConnectionCodecOf(before, local->associated_payload_type);
  // With the local association unknown there is nothing to compare, so equivalence alone decides.
  if (mine == nullptr) return true;
  const DezMediaCodec* theirs =
      r->associated ? DezMediaConnectionCodecOf(remote, r->associated_payload_type) : nullptr;
  // Say local "rtx" belongs to codec 96 and a remote "rtx" to codec 100. They match only if local
  // 96 and remote 100 are equivalent. A remote entry without an association, or with one that is
  // not in its list, is refused.
  return theirs != nullptr && DezMediaCodecEquivalent(mine, theirs);
}

}  // namespace

// Builds the connection in memory supplied by the caller and returns |mc|, or null on failure. On
// null all that was taken has been given back, so DezMediaConnectionDestruct must not be called.
// The local description must have both an RTP and an RTCP component.
DezMediaConnection* DezMediaConnectionConstruct(DezMediaConnection* mc,
                                                const platform::DezRtpSessionSettings* settings,
                                                const DezConnection* local, const char* cname,
                                                const char* name, uint32_t local_ssrc,
                                                const void* ice, void* owner,
                                                const platform::DezAllocator* allocator) {
  // The design lets a media connection run its RTP session over an ICE media
  // stream of the kit: the stream takes the remote credentials when a remote
  // description is applied and gives the host addresses and local
  // credentials when the local addresses are refreshed. No caller of this
  // system asks for it: the client media session never passes an ICE
  // session (its ICE mode is left unspecified, as no caller uses it), and
  // the kit's RTP session beneath binds fixed addresses only, with no ICE
  // media stream to hand the steps to. The kit's packets go through the
  // video media channel onto the helper's own transport channel, whose ICE
  // finds the path. So the ICE steps cannot run here, and a request for
  // them is refused rather than run without them.
  if (mc == nullptr || settings == nullptr || local == nullptr || ice != nullptr) return nullptr;
  const auto* rtp_local = DezMediaConnectionAddresses(local, 0);
  const auto* rtcp_local = DezMediaConnectionAddresses(local, 1);
  if (rtp_local == nullptr || rtcp_local == nullptr) {
    DEZ_MC_LOG(DEZ_LOG_ERROR, "Local connection without RTP and RTCP components");
    return nullptr;
  }
  mc->allocator = allocator;
  if (platform::DezStringConstructFromText(&mc->cname, cname != nullptr ? cname : "", allocator) ==
      nullptr) {
    return nullptr;
  }
  if (platform::DezStringConstructFromText(&mc->name, name != nullptr ? name : "", allocator) ==
      nullptr) {
    platform::DezStringDestruct(&mc->cname);
    return nullptr;
  }
  platform::DezStringConstruct(&mc->peer_text, allocator);
  if (DezConnectionConstructCopy(&mc->local, local) == nullptr) {
    DEZ_MC_LOG(DEZ_LOG_ERROR, "DezConnectionConstructCopy failed");
    platform::DezStringDestruct(&mc->peer_text);
    platform::DezStringDestruct(&mc->name);
    platform::DezStringDestruct(&mc->cname);
    return nullptr;
  }
  mc->owner = owner;
  mc->transport_ready = 0;
  // Must be null before any update: DezMediaConnectionSetRemoteConnection decides by it whether to
  // allocate or assign, and the destructor whether there is something to free.
  mc->remote = nullptr;
  mc->tfrc_id = mc->session_seq_id = mc->energy_id = kDezNoExtensionId;
  DezMediaConnectionGenerateKeys(mc);
  bool built = false;
  // Each flag records that a part has been constructed. A break from the loop below reaches the
  // one teardown block, which destructs only the parts whose flag is set.
  bool session = false, sent = false, received = false;
  do {
    platform::DezRtpSessionSettings medium = *settings;
    // The fallback goes into the copy, so the caller's settings stay as they were.
    if (medium.allocator == nullptr) medium.allocator = allocator;
    const int profile = DezConnectionGetProfile(&mc->local) == kDezProfileFeedback
                            ? platform::kDezRtpProfileFeedback
                            : platform::kDezRtpProfilePlain;
    if (!platform::DezRtpSessionConstruct(&mc->rtp_session, profile, &medium,
                                          kDezRtcpSessionBandwidth, rtp_local->begin,
                                          platform::DezVectorSize(rtp_local), rtcp_local->begin,
                                          platform::DezVectorSize(rtcp_local), nullptr, mc)) {
      DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to construct the RTP session");
      break;
    }
    session = true;
    // Has to follow the construction of the session, which is asked for the addresses it really
    // bound. From here on the local description holds those instead of the configured ones.
    DezMediaConnectionRefreshLocalAddresses(mc);
    platform::DezRtcpSessionSetLocalSsrc(&mc->rtp_session, local_ssrc);
    if (!platform::DezRtcpSessionSetLocalMemberSdesItem(&mc->rtp_session, local_ssrc,
                                                        platform::kDezRtcpSdesCname,
                                                        platform::DezStringGet(&mc->cname)) ||
        !platform::DezRtcpSessionSetLocalMemberSdesItem(&mc->rtp_session, local_ssrc,
                                                        platform::kDezRtcpSdesName,
                                                        platform::DezStringGet(&mc->name))) {
      break;
    }
    if (DezRateTrackerConstruct(&mc->sent_bits, kDezMediaConnectionWindow, allocator) == nullptr) {
      break;
    }
    sent = true;
    if (DezRateTrackerConstruct(&mc->received_bits, kDezMediaConnectionWindow, allocator) ==
        nullptr) {
      break;
    }
    received = true;
    DezRtpExtensionHeaderParserConstruct(&mc->extension_readers);
    bool readers = true;
    // Reading uses the ids of the local description, while sending uses those the remote
    // description announces. The two sets are independent and may give the same element different
    // ids.
    if (mc->local.flags.extensions_valid) {
      for (size_t i = 0; i < platform::DezVectorSize(&mc->local.extensions) && readers; ++i) {
        const DezExtension* e = platform::DezVectorAt(&mc->local.extensions, i);
        DezRtpExtensionHeaderReader reader = nullptr;
        switch (DezMediaConnectionElementOf(&e->uri)) {
          case DEZ_ELEMENT_TFRC: reader = DezRtpExtensionHeaderParseTfrc; break;
          case DEZ_ELEMENT_SESSION_SEQ: reader = DezRtpExtensionHeaderParseSessionSeq; break;
          case DEZ_ELEMENT_ENERGY: reader = DezRtpExtensionHeaderParseEnergy; break;
          // The continue applies to the for loop, so an extension with a URI not handled here is
          // passed over and never reaches the registration with a null reader.
          case DEZ_ELEMENT_NONE: continue;
        }
        // One refused id fails the whole construction instead of leaving the stream without that
        // reader.
        if (!DezRtpExtensionHeaderParserRegister(&mc->extension_readers, e->id, reader, 0)) {
          DEZ_MC_LOG(DEZ_LOG_ERROR, "Extension %s has the id %d outside 1 to 14",
                     platform::DezStringGet(&e->uri), e->id);
          readers = false;
        }
      }
    }
    if (!readers) break;
    built = true;
  } while (false);
  if (!built) {
    // Undoes the construction in reverse order. The description and the strings need no flag,
    // since they exist whenever this block is reached.
    if (received) DezRateTrackerDestruct(&mc->received_bits);
    if (sent) DezRateTrackerDestruct(&mc->sent_bits);
    if (session) platform::DezRtpSessionDestruct(&mc->rtp_session);
    DezConnectionDestruct(&mc->local);
    platform::DezStringDestruct(&mc->peer_text);
    platform::DezStringDestruct(&mc->name);
    platform::DezStringDestruct(&mc->cname);
    return nullptr;
  }
  mc->enabled = 0;
  mc->sending_extension_ids = 0;
  mc->min_receive_buffer = kDezMinReceiveBufferSize;
  mc->stats = DezMediaConnectionStats{};
  // Overrides the zero left by the reset above, so this line has to come after it.
  mc->stats.round_trip_time = kDezInitialRoundTripTime;
  return mc;
}

void DezMediaConnectionDestruct(DezMediaConnection* mc) {
  // The session was given a pointer to |mc| at construction, so it goes first, while the rest of
  // the object is still whole.
  platform::DezRtpSessionDestruct(&mc->rtp_session);
  DezRateTrackerDestruct(&mc->received_bits);
  DezRateTrackerDestruct(&mc->sent_bits);
  if (mc->remote != nullptr) {
    DezConnectionDestruct(mc->remote);
    // The size and allocator must be those of the allocation in
    // DezMediaConnectionSetRemoteConnection. The memory of |mc| itself stays with the caller.
    platform::DezRelease(mc->allocator, mc->remote, sizeof(DezConnection));
    mc->remote = nullptr;
  }
  DezConnectionDestruct(&mc->local);
  platform::DezStringDestruct(&mc->peer_text);
  platform::DezStringDestruct(&mc->name);
  platform::DezStringDestruct(&mc->cname);
}

bool DezMediaConnectionSetRemoteConnection(DezMediaConnection* mc, const DezConnection* remote,
                                           bool renegotiate) {
  // The cached text describes the previous peer. It is dropped before any check, so even a refused
  // description makes the next DezMediaConnectionGetPeerText ask the session again.
  platform::DezStringAssignText(&mc->peer_text, "");
  if (remote == nullptr) return false;
  // No ICE media stream beneath (see the construction), so there are no
  // remote ICE credentials to hand on.
  const auto* rtp = DezMediaConnectionAddresses(remote, 0);
  const auto* rtcp = DezMediaConnectionAddresses(remote, 1);
  if (rtp == nullptr || rtcp == nullptr) {
    DEZ_MC_LOG(DEZ_LOG_ERROR, "Remote connection without RTP and RTCP components");
    return false;
  }
  // The design takes the sending element ids here, before the destinations
  // are set and the description is stored, so an update that then fails
  // would leave the ids of a description that was refused beside the
  // previous one, and the elements would go out under ids the peer in place
  // never announced. They are gathered here and taken only with the stored
  // description: a failed update changes none of them.
  uint8_t ids[3] = {mc->tfrc_id, mc->session_seq_id, mc->energy_id};
  uint16_t sending = mc->sending_extension_ids;
  // Extension ids are taken only from a description with the feedback profile; with the plain one
  // the present ids stay in place.
  if (DezConnectionGetProfile(remote) == kDezProfileFeedback && remote->flags.extensions_valid) {
    for (size_t i = 0; i < platform::DezVectorSize(&remote->extensions); ++i) {
      const DezExtension* e = platform::DezVectorAt(&remote->extensions, i);
      const DezVendorElement element = DezMediaConnectionElementOf(&e->uri);
      if (element == DEZ_ELEMENT_NONE || e->id < kDezExtensionMinId || e->id > kDezExtensionMaxId) {
        continue;
      }
      ids[element - 1] = static_cast<uint8_t>(e->id);
      // Bit id - 1 stands for the id: id 1 sets bit 0 and id 3 sets bit 2, adding the value 4. The
      // mask starts from the stored one, so bits gather over successive descriptions and none is
      // cleared here.
      sending = static_cast<uint16_t>(sending | (1u << (e->id - 1)));
    }
  }
  const uint8_t was_ready = mc->transport_ready;
  if (!platform::DezRtpSessionSetDestinations(&mc->rtp_session, rtp->begin,
                                              platform::DezVectorSize(rtp), rtcp->begin,
                                              platform::DezVectorSize(rtcp))) {
    mc->transport_ready = was_ready;
    DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to set the RTP session's destinations");
    return false;
  }
  if (platform::DezRtpSessionTransportsReady(&mc->rtp_session)) {
    mc->transport_ready = 1;
    int size = 0;
    // The buffer is only ever raised to the minimum. A larger one is kept, and when the size
    // cannot be read nothing is changed.
    if (platform::DezRtpSessionGetReceiveBufferSize(&mc->rtp_session, &size) &&
        size < static_cast<int>(mc->min_receive_buffer)) {
      platform::DezRtpSessionSetReceiveBufferSize(&mc->rtp_session,
                                                  static_cast<int>(mc->min_receive_buffer));
    }
  }
  // The first description gets its own memory and later ones are assigned into it, so mc->remote
  // keeps its address across updates.
  if (mc->remote == nullptr) {
    void* memory = platform::DezAllocate(mc->allocator, sizeof(DezConnection));
    if (memory == nullptr) return false;
    mc->remote = DezConnectionConstructCopy(static_cast<DezConnection*>(memory), remote);
    // The failed copy has already set mc->remote to null, so releasing the memory leaves no
    // dangling pointer and the next update starts afresh.
    if (mc->remote == nullptr) {
      platform::DezRelease(mc->allocator, memory, sizeof(DezConnection));
      return false;
    }
  } else if (DezConnectionAssign(mc->remote, remote) == nullptr) {
    return false;
  }
  mc->tfrc_id = ids[0];
  mc->session_seq_id = ids[1];
  mc->energy_id = ids[2];
  mc->sending_extension_ids = sending;
  // Has to come after the description is stored, because the assignment reads mc->remote. It
  // returns nothing, so a failure inside it is logged but this method still reports success.
  if (renegotiate) DezMediaConnectionAssignPayloadTypes(mc);
  return true;
}

// Renumbers a copy of the local codecs in three steps: take types from the peer or keep the
// present ones, fill the gaps, then translate references between codecs. mc->local.codecs stays
// untouched until the end because it is the record of the old numbers. Example without remote
// codecs: A has 96 and B is unassigned with no static type, so bit 0 is taken and B gets 97.
void DezMediaConnectionAssignPayloadTypes(DezMediaConnection* mc) {
  if (!mc->local.flags.codecs_valid) return;
  DezMediaCodecVector working;
  if (DezMediaCodecVectorConstructCopy(&working, &mc->local.codecs) == nullptr) {
    DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to copy the local codecs");
    return;
  }
  platform::DezBitSet32 used;
  platform::DezBitSet32Construct(&used);
  const bool remote_list = mc->remote != nullptr && mc->remote->flags.codecs_valid;
  bool unassigned = false;
  if (remote_list) {
    if (platform::DezVectorSize(&working) == 0) {
      DezMediaCodecVectorDestruct(&working);
      return;
    }
    for (size_t i = 0; i < platform::DezVectorSize(&working); ++i) {
      DezMediaCodec* codec = platform::DezVectorAt(&working, i);
      const DezMediaCodec* match = nullptr;
      for (size_t k = 0; k < platform::DezVectorSize(&mc->remote->codecs) && match == nullptr; ++k) {
        const DezMediaCodec* r = platform::DezVectorAt(&mc->remote->codecs, k);
        // The unchanged local list is passed as |before|, since the association of |codec| still
        // uses old numbers while earlier entries of |working| may already have new ones.
        if (DezMediaConnectionMatches(codec, &mc->local.codecs, r, &mc->remote->codecs)) match = r;
      }
      if (match != nullptr) {
        codec->payload_type = match->payload_type;
        if (match->payload_type >= kDezFirstDynamicPayloadType) {
          // Marked so that the filling step cannot give a type taken from the peer to another
          // codec. Types below 96 are not tracked in the set.
          platform::DezBitSet32Set(&used, match->payload_type - kDezFirstDynamicPayloadType);
        }
      } else {
        // A codec the peer does not list loses the number it had, which the peer may use for
        // something else, and is given a new one below. If a matched codec took 100, bit 4 is set
        // and the first unmatched one without a static type gets 96.
        codec->payload_type = kDezPayloadTypeUnassigned;
        unassigned = true;
      }
    }
  } else {
    for (size_t i = 0; i < platform::DezVectorSize(&working); ++i) {
      const DezMediaCodec* codec = platform::DezVectorAt(&working, i);
      if (codec->payload_type == kDezPayloadTypeUnassigned) unassigned = true;
      // Dynamic types the local codecs already carry stay theirs: they are
      // marked used, where the set could start empty, since an unassigned
      // codec would otherwise be given a type another local codec carries and
      // two codecs would share one payload type.
      if (codec->payload_type >= kDezFirstDynamicPayloadType &&
          codec->payload_type < kDezFirstDynamicPayloadType + kDezDynamicPayloadTypes) {
        platform::DezBitSet32Set(&used, codec->payload_type - kDezFirstDynamicPayloadType);
      }
    }
    // Without a peer's list and with no gap to fill there is nothing to change, so the description
    // is not stored again.
    if (!unassigned) {
      DezMediaCodecVectorDestruct(&working);
      return;
    }
  }
  if (unassigned) {
    for (size_t i = 0; i < platform::DezVectorSize(&working); ++i) {
      DezMediaCodec* codec = platform::DezVectorAt(&working, i);
      if (codec->payload_type != kDezPayloadTypeUnassigned) continue;
      const int fixed =
          platform::DezRtpGetStaticPayloadType(platform::DezStringGet(&codec->name), codec->clock_rate, 1);
      // Zero is a valid static type (PCMU at 8000 Hz has it in the RTP audio/video profile), so
      // only a negative result means there is none.
      if (fixed >= 0) {
        codec->payload_type = fixed;
        continue;
      }
      const int bit = platform::DezBitSet32FindFirstClear(&used, 0);
      // Either a negative result or an index past the range means that 96 to 127 are used up.
      if (bit < 0 || bit >= kDezDynamicPayloadTypes) {
        // The codec is left without a payload type, so it is offered to no
        // peer; the warning says which, where it would drop out unsaid.
        DEZ_MC_LOG(DEZ_LOG_WARNING, "No dynamic payload type left for codec %s",
                   platform::DezStringGet(&codec->name));
        codec->payload_type = -1;
        continue;
      }
      platform::DezBitSet32Set(&used, bit);
      codec->payload_type = kDezFirstDynamicPayloadType + bit;
    }
  }
  // A separate pass, because a reference may point to a codec later in the list, which has its
  // final number only once the loops above are done.
  for (size_t i = 0; i < platform::DezVectorSize(&working); ++i) {
    DezMediaCodec* codec = platform::DezVectorAt(&working, i);
    if (codec->has_related_payload_types) {
      size_t keep = 0;
      for (size_t k = 0; k < platform::DezVectorSize(&codec->related_payload_types); ++k) {
        const int32_t now = DezMediaConnectionFollow(
            &mc->local.codecs, &working, *platform::DezVectorAt(&codec->related_payload_types, k));
        // Compacts the list in place. |keep| never runs ahead of |k|, so no entry is overwritten
        // before it is read. With three entries of which the second cannot be followed, the third
        // moves to index 1, |keep| ends at 2 and the loop below erases index 2.
        if (now != -2) *platform::DezVectorAt(&codec->related_payload_types, keep++) = now;
      }
      while (platform::DezVectorSize(&codec->related_payload_types) > keep) {
        platform::DezVectorErase(&codec->related_payload_types, keep);
      }
    }
    if (codec->associated) {
      const int32_t now =
          DezMediaConnectionFollow(&mc->local.codecs, &working, codec->associated_payload_type);
      // An association that cannot be followed keeps its old number, whereas a related type in the
      // same position is dropped from its list.
      if (now != -2) codec->associated_payload_type = now;
    }
  }
  if (!DezConnectionSetCodecs(&mc->local, &working)) {
    DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to store the assigned codecs");
  }
  DezMediaCodecVectorDestruct(&working);
}

// The addresses of the transport connections; the design's ICE form (the
// stream's host addresses and local credentials) has no stream to ask here
// (see the construction).
void DezMediaConnectionRefreshLocalAddresses(DezMediaConnection* mc) {
  platform::DezVector<DezConnectionComponent> components;
  // The work is done on a copy, which is stored only if every component succeeded. A failure
  // halfway leaves the addresses in the local description as they were.
  if (platform::DezVectorConstructCopy(&components, &mc->local.components) == nullptr) return;
  bool ok = true;
  for (size_t i = 0; i < platform::DezVectorSize(&components) && ok; ++i) {
    DezConnectionComponent* c = platform::DezVectorAt(&components, i);
    // A component that lists no address is left empty and not given the bound one.
    if (platform::DezVectorSize(&c->addresses) == 0) continue;
    platform::DezTransportAddress bound;
    // The session is asked only about RTP (0) and RTCP (1). A component with another id that has
    // addresses ends the whole refresh.
    if ((c->id != 0 && c->id != 1) ||
        !platform::DezRtpSessionGetLocalAddress(&mc->rtp_session, c->id, &bound)) {
      ok = false;
      break;
    }
    // However many addresses were configured, the single bound one takes their place.
    platform::DezVectorClear(&c->addresses);
    ok = platform::DezVectorPushBack(&c->addresses, &bound);
  }
  if (ok) DezConnectionSetComponents(&mc->local, &components);
  platform::DezVectorDestruct(&components);
}

// Draws one random salt and key for the whole connection, from the first component that names a
// cipher or a usable keying; later components are not looked at. It returns nothing, and when the
// draw fails the keys already in the local description stay. Construction and
// DezMediaConnectionRestart both call it, so a restart changes the local description.
void DezMediaConnectionGenerateKeys(DezMediaConnection* mc) {
  for (size_t i = 0; i < platform::DezVectorSize(&mc->local.components); ++i) {
    const DezConnectionComponent* c = platform::DezVectorAt(&mc->local.components, i);
    const bool cipher = c->cipher != nullptr && platform::DezStringLength(&c->cipher->name) > 0;
    const bool keying = c->keying != nullptr && platform::DezStringLength(&c->keying->name) > 0 &&
                        c->keying->words[1] != 0;
    if (!cipher && !keying) continue;
    // The keying's second word is a length in bits: 128 gives 16 bytes. With a cipher but no
    // usable keying the length is 0 and the entry has only the salt.
    const uint32_t key_length = keying ? c->keying->words[1] / 8 : 0;
    uint8_t salt[kDezSaltLength];
    uint8_t key[256];
    // The length check must stay first: it keeps the draw into the 256-byte buffer within bounds,
    // and || stops before the draw when it fails.
    if (key_length > sizeof key || !platform::DezRandomBytes(salt, sizeof salt) ||
        !platform::DezRandomBytes(key, key_length)) {
      DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to draw local key material");
      return;
    }
    DezKeyList list{};
    platform::DezVectorConstruct(&list.keys, mc->allocator);
    DezKeyEntry entry;
    if (DezKeyEntryConstruct(&entry, salt, sizeof salt, key, key_length, mc->allocator) != nullptr) {
      if (!platform::DezVectorPushBack(&list.keys, &entry) ||
          !DezConnectionSetKeys(&mc->local, &list)) {
        DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to store the local keys");
      }
      DezKeyEntryDestruct(&entry);
    }
    platform::DezVectorDestruct(&list.keys);
    return;
  }
}

// Sends one packet and returns the bytes it cost, or 0 if it did not go out. The elements go into
// a copy, so the caller's packet keeps its header and can be passed in again for a later send.
uint32_t DezMediaConnectionSendRtp(DezMediaConnection* mc, const DezRtpPacket* packet,
                                   const DezDataBuffer* extension, const DezDataBuffer* payload,
                                   int64_t send_time, int precedence, DezAba* aba,
                                   const platform::DezBufferList* fec_packets) {
  // Counted before anything can fail, so this is the number of attempts and not of packets that
  // left.
  ++mc->stats.sent_packets;
  DezRtpPacket copy;
  platform::DezRtpPacketConstruct(&copy, mc->allocator);
  if (packet == nullptr || payload == nullptr || !platform::DezRtpPacketAssign(&copy, packet)) {
    DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to construct local copy of RTP header");
    platform::DezRtpPacketDestruct(&copy);
    return 0;
  }
  uint32_t sent = 0;
  if (DezMediaConnectionWriteElements(mc, &copy, extension, aba, true)) {
    // A refusal is logged and does not hold the packet back.
    if (!platform::DezRtpSessionCanSend(&mc->rtp_session, precedence)) {
      DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to set RTP precedence");
    }
    for (size_t i = 0; fec_packets != nullptr && i < platform::DezVectorSize(fec_packets); ++i) {
      const platform::DezUlpFecHolder* holder = platform::DezVectorAt(fec_packets, i);
      // Protection has to come after the elements are written and before the send, so that the FEC
      // data covers the header that goes on the wire. A holder that fails costs only a warning,
      // and the media packet is still sent.
      if (holder->packet == nullptr || !platform::DezUlpFecPacketProtect(holder->packet, &copy)) {
        DEZ_MC_LOG(DEZ_LOG_WARNING, "Unable to update media header for FEC packet");
      }
    }
    if (platform::DezRtpSessionSendRtp(&mc->rtp_session, &copy, payload->data, payload->length,
                                       send_time)) {
      // Header, payload and a fixed overhead per packet: a 20-byte header and 1000 bytes of
      // payload give 1020 plus kDezPacketOverhead. The tracker below counts bits, hence the factor
      // 8.
      sent = static_cast<uint32_t>(platform::DezRtpPacketGetHeaderLength(&copy) + payload->length +
                                   kDezPacketOverhead);
      DezRateTrackerUpdate(&mc->sent_bits, sent * 8, platform::DezTimeGetCurrentMonotonicTime());
    } else {
      DEZ_MC_LOG(DEZ_LOG_ERROR, "Unable to send RTP packet seq=%d", copy.sequence);
    }
  }
  platform::DezRtpPacketDestruct(&copy);
  return sent;
}

// Writes zero-valued elements straight into |packet|, not into a copy. No aba is passed, so no
// session sequence number is drawn for a placeholder.
bool DezMediaConnectionAddDummyExtensionHeaders(DezMediaConnection* mc, DezRtpPacket* packet,
                                                const DezDataBuffer* extension) {
  return packet != nullptr && DezMediaConnectionWriteElements(mc, packet, extension, nullptr, false);
}

bool DezMediaConnectionSendFir(DezMediaConnection* mc, uint32_t source) {
  // Widened because the %lu in the messages requires an unsigned long, which may be larger than
  // uint32_t.
  const unsigned long id = source;
  // A request already under way counts as success, so repeated calls for one source do not pile up
  // further FIRs.
  if (platform::DezRtcpSessionIsFirPending(&mc->rtp_session, source)) {
    DEZ_MC_LOG(DEZ_LOG_DEBUG, "mc=%p: Already sending FIR for source %lu", static_cast<void*>(mc), id);
    return true;
  }
  DEZ_MC_LOG(DEZ_LOG_DEBUG, "mc=%p: Sending FIR for source %lu", static_cast<void*>(mc), id);
  if (platform::DezRtcpSessionSendFir(&mc->rtp_session, source)) return true;
  DEZ_MC_LOG(DEZ_LOG_ERROR, "mc=%p: Sending FIR for source %lu failed", static_cast<void*>(mc), id);
  return false;
}

bool DezMediaConnectionClearFir(DezMediaConnection* mc, uint32_t source) {
  if (platform::DezRtcpSessionClearFir(&mc->rtp_session, source)) return true;
  DEZ_MC_LOG(DEZ_LOG_ERROR, "mc=%p: Clearing FIR for source %lu failed", static_cast<void*>(mc),
             static_cast<unsigned long>(source));
  return false;
}

bool DezMediaConnectionIsFirPending(DezMediaConnection* mc, uint32_t source) {
  return platform::DezRtcpSessionIsFirPending(&mc->rtp_session, source);
}

// The NACK and feedback calls from here on go straight to the RTCP session, which holds the state
// for each source; |mc| keeps none of it. Unlike the FIR calls they log nothing, so a caller has
// to look at the result.
bool DezMediaConnectionSendNack(DezMediaConnection* mc, uint32_t source, uint16_t seq) {
  return platform::DezRtcpSessionSendNack(&mc->rtp_session, source, seq);
}

bool DezMediaConnectionIsNackPending(DezMediaConnection* mc, uint32_t source, uint16_t seq) {
  return platform::DezRtcpSessionIsNackPending(&mc->rtp_session, source, seq);
}

bool DezMediaConnectionClearNack(DezMediaConnection* mc, uint32_t source, uint16_t seq) {
  return platform::DezRtcpSessionClearNack(&mc->rtp_session, source, seq);
}

bool DezMediaConnectionUpdateNackState(DezMediaConnection* mc, uint32_t source, size_t window) {
  return platform::DezRtcpSessionUpdateNackState(&mc->rtp_session, source, window);
}

uint32_t DezMediaConnectionGetSourceFeedbackCounter(DezMediaConnection* mc, uint32_t source) {
  return platform::DezRtcpSessionGetSourceFeedbackCounter(&mc->rtp_session, source);
}

uint32_t DezMediaConnectionGetSourceFeedbackAverage(DezMediaConnection* mc, uint32_t source) {
  return platform::DezRtcpSessionGetSourceFeedbackAverage(&mc->rtp_session, source);
}

void DezMediaConnectionEnable(DezMediaConnection* mc) {
  // A repeated call returns early, so the message appears once for each real change. The flag is
  // only recorded: DezMediaConnectionSendRtp does not read it.
  if (mc->enabled) return;
  mc->enabled = 1;
  DezMediaConnectionLogState(mc, "enabled");
}

void DezMediaConnectionDisable(DezMediaConnection* mc) {
  if (!mc->enabled) return;
  mc->enabled = 0;
  DezMediaConnectionLogState(mc, "disabled");
}

bool DezMediaConnectionStop(DezMediaConnection* mc) {
  mc->enabled = 0;
  platform::DezRtpSessionStop(&mc->rtp_session, "Session closed");
  DezMediaConnectionLogState(mc, "stopped");
  // Cleared after the log line, which fills the cache again through DezMediaConnectionGetPeerText.
  // The result tells whether this clearing worked, not how the session stopped.
  return platform::DezStringAssignText(&mc->peer_text, "");
}

// Sets the member items, drops the cached peer text and draws new keys before the session starts,
// so nothing runs with the old keys in the local description. Only the start decides the result; a
// failure in the earlier steps does not stop it.
bool DezMediaConnectionRestart(DezMediaConnection* mc) {
  DezMediaConnectionSetSdes(mc);
  platform::DezStringAssignText(&mc->peer_text, "");
  DezMediaConnectionGenerateKeys(mc);
  return platform::DezRtpSessionStart(&mc->rtp_session);
}

bool DezMediaConnectionRemoveSource(DezMediaConnection* mc, uint32_t source, const char* reason) {
  // The connection's own source, when it is the only member, has nobody to be told, so the call
  // succeeds without doing anything.
  if (source == platform::DezRtcpSessionGetLocalSsrc(&mc->rtp_session) &&
      platform::DezRtcpSessionGetMemberCount(&mc->rtp_session) <= 1) {
    return true;
  }
  platform::DezRtcpSessionSetMemberText(&mc->rtp_session, source, reason);
  return true;
}

void DezMediaConnectionCountReceivedPacket(DezMediaConnection* mc) { ++mc->stats.received_packets; }

// Gives 2 for the feedback profile and 1 for any other, going by the local description alone.
int DezMediaConnectionGetFeedbackMode(const DezMediaConnection* mc) {
  return DezConnectionGetProfile(&mc->local) == kDezProfileFeedback ? 2 : 1;
}

// Works out the text on first use and caches it. The pointer belongs to |mc| and must not be kept
// across a new remote description, a stop or a restart, each of which resets the string.
const char* DezMediaConnectionGetPeerText(DezMediaConnection* mc) {
  if (platform::DezStringLength(&mc->peer_text) == 0) {
    platform::DezTransportAddress remote;
    char text[64] = "unknown";
    // If the session has no remote address, "unknown" is cached like a real address and stays
    // until the text is cleared.
    if (platform::DezRtpSessionGetRemoteRtpAddress(&mc->rtp_session, &remote)) {
      platform::DezTransportAddressToText(&remote, text, sizeof text);
    }
    if (!platform::DezStringAssignText(&mc->peer_text, text)) return "unknown";
  }
  return platform::DezStringGet(&mc->peer_text);
}

// Returns the kind for the first name it recognises and ignores the others, so order decides: a
// list of "nack", "albr", "abafb" gives 2. A null connection, no valid names or no recognised one
// all give 1.
int DezConnectionGetBandwidthFeedbackKind(const DezConnection* connection) {
  if (connection == nullptr || !connection->flags.feedback_names_valid) return 1;
  for (size_t i = 0; i < platform::DezVectorSize(&connection->feedback_names); ++i) {
    const DezAttribute* name = platform::DezVectorAt(&connection->feedback_names, i);
    if (platform::DezStringEquals(&name->name, "abafb")) return 1;
    if (platform::DezStringEquals(&name->name, "albr")) return 2;
  }
  return 1;
}

#undef DEZ_MC_LOG

}  // namespace dez
