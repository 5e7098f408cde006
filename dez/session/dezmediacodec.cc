/*
 * Builds, copies, compares and destroys codec records and the name/value pairs and attributes
 * nested in them, then wraps the generic vector for lists of codecs. Construction runs in steps,
 * and a step that fails undoes the ones before it, so a null result must not be followed by a
 * destruct. The full copy is layered on the header copy, which first gives the record valid empty
 * lists. The copy and destruct functions here are also the element operations of the vectors, so
 * copying a codec list goes back through them down to each parameter string.
 */
#include "dez/session/dezmediacodec.h"

namespace dez {

using platform::DezAllocator;
using platform::DezString;
using platform::DezVector;

// The value indexes the table directly, so the names must stay in the order of DezMediaType; the
// signed range check keeps a negative value or one from kDezMediaTypes up out of the table. The
// text is static and the caller must not free it.
const char* DezMediaTypeGetName(int media_type) {
  static const char* const kNames[kDezMediaTypes] = {"video", "audio", "application", "text",
                                                     "message"};
  return media_type >= 0 && media_type < kDezMediaTypes ? kNames[media_type] : "unknown";
}

DezNameValue* DezNameValueConstruct(DezNameValue* pair, const char* name, const char* value,
                                    const DezAllocator* allocator) {
  if (platform::DezStringConstructFromText(&pair->name, name, allocator) == nullptr) {
    return nullptr;
  }
  // The name is already built when the value fails, so it is released here; otherwise its text
  // would leak, as the caller does not destruct after null.
  if (platform::DezStringConstructFromText(&pair->value, value, allocator) == nullptr) {
    platform::DezStringDestruct(&pair->name);
    return nullptr;
  }
  return pair;
}

DezNameValue* DezNameValueConstructCopy(DezNameValue* pair, const DezNameValue* from) {
  if (platform::DezStringConstructCopy(&pair->name, &from->name) == nullptr) return nullptr;
  if (platform::DezStringConstructCopy(&pair->value, &from->value) == nullptr) {
    platform::DezStringDestruct(&pair->name);
    return nullptr;
  }
  return pair;
}

void DezNameValueDestruct(DezNameValue* pair) {
  platform::DezStringDestruct(&pair->name);
  platform::DezStringDestruct(&pair->value);
}

DezAttribute* DezAttributeConstruct(DezAttribute* attribute, const char* name,
                                    const DezAllocator* allocator) {
  if (platform::DezStringConstructFromText(&attribute->name, name, allocator) == nullptr) {
    return nullptr;
  }
  platform::DezVectorConstruct(&attribute->parameters, allocator);
  attribute->word = 0;
  return attribute;
}

DezAttribute* DezAttributeConstructCopy(DezAttribute* attribute, const DezAttribute* from) {
  if (platform::DezStringConstructCopy(&attribute->name, &from->name) == nullptr) return nullptr;
  // Each parameter pair is duplicated through DezNameValueConstructCopy, so this can fail partway.
  // Only the name has to be undone here.
  if (platform::DezVectorConstructCopy(&attribute->parameters, &from->parameters) == nullptr) {
    platform::DezStringDestruct(&attribute->name);
    return nullptr;
  }
  attribute->word = from->word;
  return attribute;
}

void DezAttributeDestruct(DezAttribute* attribute) {
  platform::DezStringDestruct(&attribute->name);
  platform::DezVectorDestruct(&attribute->parameters);
}

namespace {

// For raw storage only: run over lists that hold elements, it would lose them without destroying
// them.
void DezCodecEmptyLists(DezMediaCodec* codec, const DezAllocator* allocator) {
  platform::DezVectorConstruct(&codec->related_payload_types, allocator);
  platform::DezVectorConstruct(&codec->feedback, allocator);
  platform::DezVectorConstruct(&codec->parameters, allocator);
}

// The fields that own nothing.
void DezCodecCopyWords(DezMediaCodec* codec, const DezMediaCodec* from) {
  // The name and the allocator are left to the callers: a header copy takes the allocator of its
  // source, while an assigned codec keeps its own.
  codec->payload_type = from->payload_type;
  codec->associated_payload_type = from->associated_payload_type;
  codec->clock_rate = from->clock_rate;
  codec->channels = from->channels;
  codec->has_related_payload_types = from->has_related_payload_types;
  codec->associated = from->associated;
}

}  // namespace

DezMediaCodec* DezMediaCodecConstruct(DezMediaCodec* codec, int32_t payload_type, const char* name,
                                      const DezAllocator* allocator) {
  // Arguments are checked before anything is built. A payload type of 127 passes, 128 and 254 are
  // refused, and 255 passes only as the unassigned marker.
  if (codec == nullptr || name == nullptr ||
      ((payload_type < 0 || payload_type > 127) && payload_type != kDezPayloadTypeUnassigned)) {
    return nullptr;
  }
  if (platform::DezStringConstructFromText(&codec->name, name, allocator) == nullptr) {
    return nullptr;
  }
  codec->payload_type = payload_type;
  codec->associated_payload_type = 0;
  codec->clock_rate = 0;
  codec->channels = 1;
  DezCodecEmptyLists(codec, allocator);
  codec->has_related_payload_types = 0;
  codec->associated = 0;
  codec->allocator = allocator;
  return codec;
}

DezMediaCodec* DezMediaCodecConstructRtx(DezMediaCodec* codec, int32_t payload_type,
                                         uint32_t clock_rate, int32_t associated_payload_type,
                                         const DezAllocator* allocator) {
  // Range check and defaults come from the plain constructor, which also sets the association to
  // zero; the three fields must therefore be written after it. The associated payload type is
  // stored as given.
  if (DezMediaCodecConstruct(codec, payload_type, "rtx", allocator) == nullptr) return nullptr;
  codec->clock_rate = clock_rate;
  codec->associated_payload_type = associated_payload_type;
  codec->associated = 1;
  return codec;
}

DezMediaCodec* DezMediaCodecConstructHeader(DezMediaCodec* codec, const DezMediaCodec* from) {
  if (codec == nullptr || from == nullptr) return nullptr;
  // The name is the one step whose failure is checked, so it goes first and nothing needs undoing.
  if (platform::DezStringConstructCopy(&codec->name, &from->name) == nullptr) return nullptr;
  DezCodecCopyWords(codec, from);
  // The copied words bring this flag along, but the lists stay empty, so it is cleared again.
  codec->has_related_payload_types = 0;
  codec->allocator = from->allocator;
  DezCodecEmptyLists(codec, from->allocator);
  return codec;
}

DezMediaCodec* DezMediaCodecConstructCopy(DezMediaCodec* codec, const DezMediaCodec* from) {
  // After this the name, the words and three empty lists are in place, and the destructor can run
  // whichever list copy fails below.
  if (DezMediaCodecConstructHeader(codec, from) == nullptr) return nullptr;
  // Puts back the flag that the header copy cleared, now that the related payload types follow.
  codec->has_related_payload_types = from->has_related_payload_types;
  // A failed vector copy leaves that vector empty: the codec destroys whole.
  if (platform::DezVectorConstructCopy(&codec->related_payload_types,
                                       &from->related_payload_types) == nullptr ||
      platform::DezVectorConstructCopy(&codec->feedback, &from->feedback) == nullptr ||
      platform::DezVectorConstructCopy(&codec->parameters, &from->parameters) == nullptr) {
    DezMediaCodecDestruct(codec);
    return nullptr;
  }
  return codec;
}

// The destination must already be constructed, since its old name and lists are replaced rather
// than overwritten as raw storage.
DezMediaCodec* DezMediaCodecAssign(DezMediaCodec* codec, const DezMediaCodec* from) {
  if (codec == nullptr || from == nullptr) return nullptr;
  // Without this, a codec assigned to itself could lose its own contents in the cleanup below.
  if (codec == from) return codec;
  DezCodecCopyWords(codec, from);
  // The chain stops at the first failure, which can leave a new name beside old lists. All four
  // are then emptied so that no mixture remains. The plain words are not rolled back: after a
  // failure they are already those of |from|.
  const bool ok =
      platform::DezStringAssignString(&codec->name, &from->name) &&
      platform::DezVectorAssign(&codec->related_payload_types, &from->related_payload_types) &&
      platform::DezVectorAssign(&codec->feedback, &from->feedback) &&
      platform::DezVectorAssign(&codec->parameters, &from->parameters);
  if (ok) return codec;
  platform::DezStringAssign(&codec->name, nullptr, 0);
  platform::DezVectorClear(&codec->related_payload_types);
  platform::DezVectorClear(&codec->feedback);
  platform::DezVectorClear(&codec->parameters);
  return nullptr;
}

void DezMediaCodecDestruct(DezMediaCodec* codec) {
  if (codec == nullptr) return;
  platform::DezStringDestruct(&codec->name);
  platform::DezVectorDestruct(&codec->related_payload_types);
  platform::DezVectorDestruct(&codec->feedback);
  platform::DezVectorDestruct(&codec->parameters);
}

// The lengths are compared first because the text comparison takes |b| as C text. "H264" against
// "H264x" already ends there, 4 against 5.
bool DezMediaCodecEquivalent(const DezMediaCodec* a, const DezMediaCodec* b) {
  return a->name.length == b->name.length &&
         platform::DezStringEquals(&a->name, platform::DezStringGet(&b->name)) &&
         a->clock_rate == b->clock_rate && a->channels == b->channels;
}

DezMediaCodecVector* DezMediaCodecVectorConstruct(DezMediaCodecVector* codecs,
                                                  const DezAllocator* allocator) {
  return platform::DezVectorConstruct(codecs, allocator);
}

DezMediaCodecVector* DezMediaCodecVectorConstructCopy(DezMediaCodecVector* codecs,
                                                      const DezMediaCodecVector* from) {
  return platform::DezVectorConstructCopy(codecs, from);
}

bool DezMediaCodecVectorAssign(DezMediaCodecVector* codecs, const DezMediaCodecVector* from) {
  return platform::DezVectorAssign(codecs, from);
}

bool DezMediaCodecVectorReserve(DezMediaCodecVector* codecs, size_t n) {
  return platform::DezVectorReserve(codecs, n);
}

// The vector stores a deep copy, so the caller still owns |codec| and destructs it.
bool DezMediaCodecVectorPushBack(DezMediaCodecVector* codecs, const DezMediaCodec* codec) {
  return platform::DezVectorPushBack(codecs, codec);
}

void DezMediaCodecVectorClear(DezMediaCodecVector* codecs) { platform::DezVectorClear(codecs); }

void DezMediaCodecVectorDestruct(DezMediaCodecVector* codecs) {
  platform::DezVectorDestruct(codecs);
}

// |out| is constructed, not assigned, so it must be raw storage or already destructed; after true
// the caller destructs it.
bool DezMediaCodecVectorFindRtx(const DezMediaCodecVector* codecs, int32_t payload_type,
                                DezMediaCodec* out) {
  for (size_t i = 0; i < platform::DezVectorSize(codecs); ++i) {
    const DezMediaCodec* c = platform::DezVectorAt(codecs, i);
    if (!platform::DezStringEquals(&c->name, "rtx") || !c->associated ||
        c->associated_payload_type != payload_type) {
      continue;
    }
    // The search ends at the first match even if copying it fails, so with |out| given, false does
    // not prove that there is no such entry.
    return out == nullptr || DezMediaCodecConstructCopy(out, c) != nullptr;
  }
  return false;
}

bool DezMediaCodecVectorRemoveRtx(DezMediaCodecVector* codecs) {
  size_t i = 0;
  while (i < platform::DezVectorSize(codecs)) {
    // The index advances only past a codec that stays, because erasing moves the next one into
    // position i. With H264, rtx, rtx, H263 the index stays at 1 for both erasures, then H263 is
    // checked there and kept.
    if (!platform::DezStringEqualsIgnoreCase(&platform::DezVectorAt(codecs, i)->name, "rtx")) {
      ++i;
    } else if (!platform::DezVectorErase(codecs, i)) {
      return false;
    }
  }
  return true;
}

}  // namespace dez
