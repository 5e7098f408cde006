// The negotiated description of one medium on the kit path: transport
// components, codecs, ICE credentials, RTCP feedback names, RTP header
// extensions and local keys, with the validity flags that say which parts
// were set. Copies are deep; a failed construct or copy leaves nothing to
// destroy, a failed assignment leaves empty, destroyable fields.
#ifndef DEZ_SESSION_DEZCONNECTION_H_
#define DEZ_SESSION_DEZCONNECTION_H_

#include <cstdint>

#include "dez/session/dezmediacodec.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/deztransport.h"

namespace dez {

// RTP profiles: 2 with feedback; any other value is the plain one.
constexpr int32_t kDezProfilePlain = 1;
constexpr int32_t kDezProfileFeedback = 2;

// The second word is the authentication-tag length in bits.
struct DezCipher {
  platform::DezString name;
  platform::DezString parameters;
  uint32_t words[4];
};

// The second word is the master-key length in bits.
struct DezKeying {
  platform::DezString name;
  platform::DezString parameters;
  uint32_t words[3];
};

// Component 0 carries RTP, 1 RTCP; the addresses are the local ones to
// bind (local description) or the destinations (remote one).
struct DezConnectionComponent {
  int32_t id;
  DezCipher* cipher;
  DezKeying* keying;
  platform::DezVector<platform::DezTransportAddress> addresses;
  const platform::DezAllocator* allocator;
};
// Copies |addresses| (null: none); no cipher or keying description.
DezConnectionComponent* DezConnectionComponentConstruct(
    DezConnectionComponent* component, int32_t id,
    const platform::DezVector<platform::DezTransportAddress>* addresses,
    const platform::DezAllocator* allocator);
DezConnectionComponent* DezConnectionComponentConstructCopy(DezConnectionComponent* component,
                                                            const DezConnectionComponent* from);
void DezConnectionComponentDestruct(DezConnectionComponent* component);

// Random material generated at run time; nothing stored is a key.
struct DezKeyEntry {
  platform::DezString salt;
  uint32_t salt_length;
  platform::DezString key;
  uint32_t key_length;
  uint32_t words[2];
  platform::DezString text;
  uint32_t more_words[3];
  const platform::DezAllocator* allocator;
};
DezKeyEntry* DezKeyEntryConstruct(DezKeyEntry* entry, const void* salt, uint32_t salt_length,
                                  const void* key, uint32_t key_length,
                                  const platform::DezAllocator* allocator);
DezKeyEntry* DezKeyEntryConstructCopy(DezKeyEntry* entry, const DezKeyEntry* from);
void DezKeyEntryDestruct(DezKeyEntry* entry);

struct DezExtension {
  platform::DezString uri;
  int32_t id;  // 1-14: one-byte-header ids
  uint32_t attribute;
};
// Attribute word 1.
DezExtension* DezExtensionConstruct(DezExtension* extension, const char* uri, int32_t id,
                                    const platform::DezAllocator* allocator);
DezExtension* DezExtensionConstructCopy(DezExtension* extension, const DezExtension* from);
void DezExtensionDestruct(DezExtension* extension);

}  // namespace dez

namespace platform {

template <>
struct DezElementOps<dez::DezConnectionComponent>
    : DezRecordElementOps<dez::DezConnectionComponent, &dez::DezConnectionComponentConstructCopy,
                          &dez::DezConnectionComponentDestruct> {};

template <>
struct DezElementOps<dez::DezKeyEntry>
    : DezRecordElementOps<dez::DezKeyEntry, &dez::DezKeyEntryConstructCopy,
                          &dez::DezKeyEntryDestruct> {};

template <>
struct DezElementOps<dez::DezExtension>
    : DezRecordElementOps<dez::DezExtension, &dez::DezExtensionConstructCopy,
                          &dez::DezExtensionDestruct> {};

}  // namespace platform

namespace dez {

struct DezKeyList {
  platform::DezVector<DezKeyEntry> keys;
  uint32_t word;
};

struct DezConnection {
  int32_t kind;  // the creator's, carried along
  int32_t media_type;
  platform::DezString ice_ufrag;
  platform::DezString ice_password;
  uint8_t ice_mode;
  int32_t profile;
  platform::DezVector<DezConnectionComponent> components;
  DezMediaCodecVector codecs;
  platform::DezVector<DezAttribute> feedback_names;
  platform::DezVector<DezExtension> extensions;
  DezKeyList* local_keys;  // null until keys are set
  // Copied together as one block.
  struct Flags {
    uint8_t old_feedback;
    uint8_t vendor_extensions;
    uint8_t extensions_valid;
    uint8_t feedback_names_valid;
    uint8_t codecs_valid;
    uint8_t ufrag_valid;
    uint8_t password_valid;
  } flags;
  const platform::DezAllocator* allocator;
};

// Empty strings and lists, no key list, only the vendor-extensions flag
// set. Null for a media type outside the table.
DezConnection* DezConnectionConstruct(DezConnection* connection, int32_t kind, int32_t media_type,
                                      int32_t profile, const platform::DezAllocator* allocator);
// The key list is copied only when present.
DezConnection* DezConnectionConstructCopy(DezConnection* connection, const DezConnection* from);
// Null on failure: the destination then holds empty lists and strings and
// no key list, and is destroyed by the caller.
DezConnection* DezConnectionAssign(DezConnection* connection, const DezConnection* from);
void DezConnectionDestruct(DezConnection* connection);
// 2 for the feedback profile, else 1.
int32_t DezConnectionGetProfile(const DezConnection* connection);

bool DezConnectionAddComponent(DezConnection* connection, const DezConnectionComponent* component);
bool DezConnectionSetComponents(DezConnection* connection,
                                const platform::DezVector<DezConnectionComponent>* components);
// Sets the codecs-valid flag.
bool DezConnectionSetCodecs(DezConnection* connection, const DezMediaCodecVector* codecs);
// Sets the extensions-valid flag.
bool DezConnectionSetExtensions(DezConnection* connection,
                                const platform::DezVector<DezExtension>* extensions);
// Creates the key list on first use.
bool DezConnectionSetKeys(DezConnection* connection, const DezKeyList* keys);
const DezConnectionComponent* DezConnectionFindComponent(const DezConnection* connection,
                                                         int32_t id);
// Replaces the extension list by the vendor entries (TFRC 6, session
// sequence 7, and for audio energy 8, attribute word 0) and sets the
// extensions-valid flag; true without change when the vendor-extensions
// flag is clear. Without memory false, the previous list kept.
bool DezConnectionAddVendorExtensions(DezConnection* connection,
                                      const platform::DezAllocator* allocator);

}  // namespace dez

namespace platform {

template <>
struct DezElementOps<dez::DezConnection>
    : DezRecordElementOps<dez::DezConnection, &dez::DezConnectionConstructCopy,
                          &dez::DezConnectionDestruct> {};

}  // namespace platform

namespace dez {

typedef platform::DezVector<DezConnection> DezConnectionVector;
// |count| copies of |connection| (none when null or |count| is 0).
DezConnectionVector* DezConnectionVectorConstruct(DezConnectionVector* connections, size_t count,
                                                  const DezConnection* connection,
                                                  const platform::DezAllocator* allocator);
void DezConnectionVectorDestruct(DezConnectionVector* connections);

}  // namespace dez

#endif  // DEZ_SESSION_DEZCONNECTION_H_
