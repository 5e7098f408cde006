/*
 * Builds, copies and tears down the record of one medium and the records nested in it, through
 * explicit construct, copy and destruct functions. The vectors reach those functions by way of the
 * DezElementOps specializations in the header, so assigning a list of components also copies each
 * address list and description. A whole connection is copied by constructing an empty one and
 * assigning to it, which leaves one field-by-field copy path to maintain. Fallible calls report
 * failure by null or false.
 */
#include "dez/session/dezconnection.h"

#include <new>

#include "dez/session/dezrtpextensionheader.h"

namespace dez {

using platform::DezAllocator;
using platform::DezString;
using platform::DezTransportAddress;
using platform::DezVector;

namespace {

// Copies of the optional descriptions of a component; null without memory.
template <typename T>
T* DezConnectionCopyDescription(const T* from, const DezAllocator* allocator) {
  // A null source gives null, and so does an allocation failure: the caller has to look at the
  // source to tell the two apart, as DezConnectionComponentConstructCopy does.
  if (from == nullptr) return nullptr;
  void* memory = platform::DezAllocate(allocator, sizeof(T));
  if (memory == nullptr) return nullptr;
  T* to = static_cast<T*>(memory);
  // The block is raw memory, so the strings are constructed in it, not assigned. Each failure
  // below undoes just the steps that had succeeded.
  if (platform::DezStringConstructCopy(&to->name, &from->name) == nullptr) {
    platform::DezRelease(allocator, memory, sizeof(T));
    return nullptr;
  }
  if (platform::DezStringConstructCopy(&to->parameters, &from->parameters) == nullptr) {
    platform::DezStringDestruct(&to->name);
    platform::DezRelease(allocator, memory, sizeof(T));
    return nullptr;
  }
  // The bound follows the array in T: 4 words for DezCipher, 3 for DezKeying.
  for (size_t i = 0; i < sizeof(from->words) / sizeof(from->words[0]); ++i) {
    to->words[i] = from->words[i];
  }
  return to;
}

// Undoes DezConnectionCopyDescription: the strings go while their block still exists, then the
// block is released with the size it was allocated with. Null is accepted because both
// descriptions of a component are optional.
template <typename T>
void DezConnectionFreeDescription(T* description, const DezAllocator* allocator) {
  if (description == nullptr) return;
  platform::DezStringDestruct(&description->name);
  platform::DezStringDestruct(&description->parameters);
  platform::DezRelease(allocator, description, sizeof(T));
}

}  // namespace

DezConnectionComponent* DezConnectionComponentConstruct(
    DezConnectionComponent* component, int32_t id, const DezVector<DezTransportAddress>* addresses,
    const DezAllocator* allocator) {
  if (component == nullptr) return nullptr;
  // The address list is the only step that can fail, so it comes first and a null return leaves
  // nothing to destroy.
  if (addresses == nullptr) {
    platform::DezVectorConstruct(&component->addresses, allocator);
  } else if (platform::DezVectorConstructCopy(&component->addresses, addresses) == nullptr) {
    return nullptr;
  }
  component->id = id;
  // Destruct frees whatever these two pointers hold, so they must be null until a description is
  // attached.
  component->cipher = nullptr;
  component->keying = nullptr;
  component->allocator = allocator;
  return component;
}

// The constructor takes the id and addresses and nulls both descriptions; each description is then
// cloned into a block of its own. The copy keeps the source's allocator and later releases its
// blocks with it.
DezConnectionComponent* DezConnectionComponentConstructCopy(DezConnectionComponent* component,
                                                            const DezConnectionComponent* from) {
  if (DezConnectionComponentConstruct(component, from->id, &from->addresses, from->allocator) ==
      nullptr) {
    return nullptr;
  }
  component->cipher = DezConnectionCopyDescription(from->cipher, from->allocator);
  component->keying = DezConnectionCopyDescription(from->keying, from->allocator);
  // A null clone is a failure only where the source had a description. If the cipher was cloned
  // and the keying was not, Destruct frees the cipher and the addresses and passes over the null
  // keying.
  if ((from->cipher != nullptr && component->cipher == nullptr) ||
      (from->keying != nullptr && component->keying == nullptr)) {
    DezConnectionComponentDestruct(component);
    return nullptr;
  }
  return component;
}

// Frees what the component owns; the storage of the component itself stays with the caller.
void DezConnectionComponentDestruct(DezConnectionComponent* component) {
  if (component == nullptr) return;
  DezConnectionFreeDescription(component->cipher, component->allocator);
  DezConnectionFreeDescription(component->keying, component->allocator);
  component->cipher = nullptr;
  component->keying = nullptr;
  platform::DezVectorDestruct(&component->addresses);
}

// Copies both byte ranges by explicit length, so zero bytes inside them are kept. The strings are
// constructed empty before the first assignment, which lets the failure path destruct salt and key
// whichever of the two failed.
DezKeyEntry* DezKeyEntryConstruct(DezKeyEntry* entry, const void* salt, uint32_t salt_length,
                                  const void* key, uint32_t key_length,
                                  const DezAllocator* allocator) {
  platform::DezStringConstruct(&entry->salt, allocator);
  platform::DezStringConstruct(&entry->key, allocator);
  platform::DezStringConstruct(&entry->text, allocator);
  if (!platform::DezStringAssign(&entry->salt, salt, salt_length) ||
      !platform::DezStringAssign(&entry->key, key, key_length)) {
    platform::DezStringDestruct(&entry->salt);
    platform::DezStringDestruct(&entry->key);
    return nullptr;
  }
  entry->salt_length = salt_length;
  entry->key_length = key_length;
  entry->words[0] = entry->words[1] = 0;
  entry->more_words[0] = entry->more_words[1] = entry->more_words[2] = 0;
  entry->allocator = allocator;
  return entry;
}

// The constructor rebuilds salt and key; the text and the words, which it leaves empty or zero,
// are added afterwards.
DezKeyEntry* DezKeyEntryConstructCopy(DezKeyEntry* entry, const DezKeyEntry* from) {
  if (DezKeyEntryConstruct(entry, from->salt.chars, from->salt.length, from->key.chars,
                           from->key.length, from->allocator) == nullptr) {
    return nullptr;
  }
  // The entry is fully constructed by now, so the ordinary Destruct can undo it.
  if (!platform::DezStringAssignString(&entry->text, &from->text)) {
    DezKeyEntryDestruct(entry);
    return nullptr;
  }
  // The constructor derived these from the string lengths. The source's own fields are carried
  // over in case they were set separately.
  entry->salt_length = from->salt_length;
  entry->key_length = from->key_length;
  for (int i = 0; i < 2; ++i) entry->words[i] = from->words[i];
  for (int i = 0; i < 3; ++i) entry->more_words[i] = from->more_words[i];
  return entry;
}

void DezKeyEntryDestruct(DezKeyEntry* entry) {
  platform::DezStringDestruct(&entry->salt);
  platform::DezStringDestruct(&entry->key);
  platform::DezStringDestruct(&entry->text);
}

// Only the uri can fail, so it comes first. The attribute starts at 1, and
// DezConnectionAddVendorExtensions resets it to 0 for its entries.
DezExtension* DezExtensionConstruct(DezExtension* extension, const char* uri, int32_t id,
                                    const DezAllocator* allocator) {
  if (platform::DezStringConstructFromText(&extension->uri, uri, allocator) == nullptr) {
    return nullptr;
  }
  extension->id = id;
  extension->attribute = 1;
  return extension;
}

// Does not go through DezExtensionConstruct, which would put the attribute back to 1: a vendor
// entry has to keep its 0 when it is copied into a list.
DezExtension* DezExtensionConstructCopy(DezExtension* extension, const DezExtension* from) {
  if (platform::DezStringConstructCopy(&extension->uri, &from->uri) == nullptr) return nullptr;
  extension->id = from->id;
  extension->attribute = from->attribute;
  return extension;
}

void DezExtensionDestruct(DezExtension* extension) { platform::DezStringDestruct(&extension->uri); }

namespace {

DezKeyList* DezConnectionNewKeyList(const DezAllocator* allocator) {
  void* memory = platform::DezAllocate(allocator, sizeof(DezKeyList));
  if (memory == nullptr) return nullptr;
  DezKeyList* list = static_cast<DezKeyList*>(memory);
  platform::DezVectorConstruct(&list->keys, allocator);
  list->word = 0;
  return list;
}

// The entries go before the block that holds their vector. Nulling the pointer lets
// DezConnectionDestruct call this again after a failed assignment without a double release.
void DezConnectionFreeKeyList(DezConnection* connection) {
  DezKeyList* list = connection->local_keys;
  if (list == nullptr) return;
  platform::DezVectorDestruct(&list->keys);
  list->word = 0;
  platform::DezRelease(connection->allocator, list, sizeof(DezKeyList));
  connection->local_keys = nullptr;
}

// The key list made equal to |from| (created or freed to match).
bool DezConnectionAssignKeys(DezConnection* connection, const DezKeyList* from) {
  if (from == nullptr) {
    DezConnectionFreeKeyList(connection);
    return true;
  }
  if (connection->local_keys == from) return true;
  // An existing list is reused and its entries are replaced. If the entries cannot be copied, the
  // list stays attached, and DezConnectionAssign frees it on its failure path.
  if (connection->local_keys == nullptr) {
    connection->local_keys = DezConnectionNewKeyList(connection->allocator);
    if (connection->local_keys == nullptr) return false;
  }
  connection->local_keys->word = from->word;
  return platform::DezVectorAssign(&connection->local_keys->keys, &from->keys);
}

// Constructs the owning fields without freeing earlier contents, so it is only for storage that
// holds no live connection.
void DezConnectionEmpty(DezConnection* connection, const DezAllocator* allocator) {
  platform::DezStringConstruct(&connection->ice_ufrag, allocator);
  platform::DezStringConstruct(&connection->ice_password, allocator);
  platform::DezVectorConstruct(&connection->components, allocator);
  platform::DezVectorConstruct(&connection->codecs, allocator);
  platform::DezVectorConstruct(&connection->feedback_names, allocator);
  platform::DezVectorConstruct(&connection->extensions, allocator);
  connection->local_keys = nullptr;
}

}  // namespace

// The arguments are checked before anything is written, so a null return must not be followed by a
// destruct.
DezConnection* DezConnectionConstruct(DezConnection* connection, int32_t kind, int32_t media_type,
                                      int32_t profile, const DezAllocator* allocator) {
  if (connection == nullptr || media_type < 0 || media_type >= kDezMediaTypes) return nullptr;
  connection->kind = kind;
  connection->media_type = media_type;
  connection->ice_mode = 0;
  connection->profile = profile;
  connection->flags = DezConnection::Flags{};
  connection->flags.vendor_extensions = 1;
  connection->allocator = allocator;
  DezConnectionEmpty(connection, allocator);
  return connection;
}

// Assignment needs constructed strings and vectors to work on, so an empty connection is built
// first. After a failed assignment those fields are empty but still constructed, hence the
// destruct.
DezConnection* DezConnectionConstructCopy(DezConnection* connection, const DezConnection* from) {
  if (connection == nullptr || from == nullptr) return nullptr;
  DezConnectionConstruct(connection, from->kind, from->media_type, from->profile, from->allocator);
  if (DezConnectionAssign(connection, from) == nullptr) {
    DezConnectionDestruct(connection);
    return nullptr;
  }
  return connection;
}

// The steps that can run out of memory come first and stop at the first failure. The plain values
// follow only after all of them succeeded.
DezConnection* DezConnectionAssign(DezConnection* connection, const DezConnection* from) {
  if (connection == nullptr || from == nullptr) return nullptr;
  if (connection == from) return connection;
  connection->allocator = from->allocator;
  const bool ok = platform::DezVectorAssign(&connection->components, &from->components) &&
                  platform::DezVectorAssign(&connection->codecs, &from->codecs) &&
                  platform::DezVectorAssign(&connection->feedback_names, &from->feedback_names) &&
                  platform::DezVectorAssign(&connection->extensions, &from->extensions) &&
                  platform::DezStringAssignString(&connection->ice_ufrag, &from->ice_ufrag) &&
                  platform::DezStringAssignString(&connection->ice_password, &from->ice_password) &&
                  DezConnectionAssignKeys(connection, from->local_keys);
  if (!ok) {
    // Nothing half built: empty, destroyable fields.
    platform::DezVectorClear(&connection->components);
    platform::DezVectorClear(&connection->codecs);
    platform::DezVectorClear(&connection->feedback_names);
    platform::DezVectorClear(&connection->extensions);
    platform::DezStringAssign(&connection->ice_ufrag, nullptr, 0);
    platform::DezStringAssign(&connection->ice_password, nullptr, 0);
    DezConnectionFreeKeyList(connection);
    return nullptr;
  }
  // Copied after the lists, so a valid flag is not taken over for a list that failed to copy.
  connection->flags = from->flags;
  connection->profile = from->profile;
  connection->media_type = from->media_type;
  connection->ice_mode = from->ice_mode;
  connection->kind = from->kind;
  return connection;
}

// Needs fields that were constructed, even if they are empty. The connection's own storage is left
// to the caller.
void DezConnectionDestruct(DezConnection* connection) {
  if (connection == nullptr) return;
  DezConnectionFreeKeyList(connection);
  platform::DezVectorDestruct(&connection->components);
  platform::DezVectorDestruct(&connection->codecs);
  platform::DezVectorDestruct(&connection->feedback_names);
  platform::DezVectorDestruct(&connection->extensions);
  platform::DezStringDestruct(&connection->ice_ufrag);
  platform::DezStringDestruct(&connection->ice_password);
}

// The stored value stays as given and is mapped on reading: 2 gives 2, while 0, 1 or 7 give 1.
int32_t DezConnectionGetProfile(const DezConnection* connection) {
  return connection->profile == kDezProfileFeedback ? kDezProfileFeedback : kDezProfilePlain;
}

// Appends a deep copy, so the caller still destroys its own component. Duplicate ids are not
// refused; a lookup then finds the earlier one.
bool DezConnectionAddComponent(DezConnection* connection, const DezConnectionComponent* component) {
  return connection != nullptr && component != nullptr &&
         platform::DezVectorPushBack(&connection->components, component);
}

bool DezConnectionSetComponents(DezConnection* connection,
                                const DezVector<DezConnectionComponent>* components) {
  return connection != nullptr && components != nullptr &&
         platform::DezVectorAssign(&connection->components, components);
}

// The flag is raised only once the list is in place, and an empty list counts as set too.
bool DezConnectionSetCodecs(DezConnection* connection, const DezMediaCodecVector* codecs) {
  if (connection == nullptr || codecs == nullptr ||
      !platform::DezVectorAssign(&connection->codecs, codecs)) {
    return false;
  }
  connection->flags.codecs_valid = 1;
  return true;
}

bool DezConnectionSetExtensions(DezConnection* connection,
                                const DezVector<DezExtension>* extensions) {
  if (connection == nullptr || extensions == nullptr ||
      !platform::DezVectorAssign(&connection->extensions, extensions)) {
    return false;
  }
  connection->flags.extensions_valid = 1;
  return true;
}

// Null is refused here because DezConnectionAssignKeys would take it as a request to drop the
// list.
bool DezConnectionSetKeys(DezConnection* connection, const DezKeyList* keys) {
  return connection != nullptr && keys != nullptr && DezConnectionAssignKeys(connection, keys);
}

// The result points into the connection's own list, so it must not be kept across a change of the
// components. Null means no match.
const DezConnectionComponent* DezConnectionFindComponent(const DezConnection* connection,
                                                         int32_t id) {
  for (size_t i = 0; i < platform::DezVectorSize(&connection->components); ++i) {
    const DezConnectionComponent* c = platform::DezVectorAt(&connection->components, i);
    if (c->id == id) return c;
  }
  return nullptr;
}

bool DezConnectionAddVendorExtensions(DezConnection* connection, const DezAllocator* allocator) {
  if (connection == nullptr) return false;
  if (!connection->flags.vendor_extensions) return true;
  struct Entry {
    const char* uri;
    int32_t id;
  };
  // The audio entry has to stay last, because count takes a prefix of this table: 2 entries give
  // ids 6 and 7, 3 give 6, 7 and 8.
  const Entry entries[] = {{DezRtpExtensionHeaderGetTfrcUri(), 6},
                           {DezRtpExtensionHeaderGetSessionSeqUri(), 7},
                           {DezRtpExtensionHeaderGetEnergyUri(), 8}};
  const size_t count = connection->media_type == DEZ_MEDIA_AUDIO ? 3 : 2;
  DezVector<DezExtension> list;
  platform::DezVectorConstruct(&list, allocator);
  // Room for all entries is reserved ahead of the pushes. Constructing a uri can still fail, which
  // ends the loop through ok.
  bool ok = platform::DezVectorReserve(&list, count);
  for (size_t i = 0; ok && i < count; ++i) {
    DezExtension entry;
    ok = DezExtensionConstruct(&entry, entries[i].uri, entries[i].id, allocator) != nullptr;
    if (!ok) break;
    // Replaces the constructor's 1 before the push copies the entry. The local entry is then
    // destroyed whether or not the push succeeded.
    entry.attribute = 0;
    ok = platform::DezVectorPushBack(&list, &entry);
    DezExtensionDestruct(&entry);
  }
  // Swapped in whole, so a failure keeps the previous list.
  if (ok) {
    platform::DezVectorSwap(&list, &connection->extensions);
    connection->flags.extensions_valid = 1;
  }
  // After the swap this frees the previous extensions; after a failure it frees the unfinished new
  // ones.
  platform::DezVectorDestruct(&list);
  return ok;
}

// Without a model or with a count of 0 the vector is still constructed, so it can be used and
// destructed like a filled one.
DezConnectionVector* DezConnectionVectorConstruct(DezConnectionVector* connections, size_t count,
                                                  const DezConnection* connection,
                                                  const DezAllocator* allocator) {
  platform::DezVectorConstruct(connections, allocator);
  if (connection == nullptr || count == 0) return connections;
  if (!platform::DezVectorAssignFill(connections, count, connection)) return nullptr;
  return connections;
}

void DezConnectionVectorDestruct(DezConnectionVector* connections) {
  platform::DezVectorDestruct(connections);
}

}  // namespace dez
