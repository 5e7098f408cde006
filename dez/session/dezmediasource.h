// The description of one registered source of the kit path: its source id
// (the SSRC), media type, media name and attributes. Copies are deep; a
// failed construct or copy leaves nothing to destroy.
#ifndef DEZ_SESSION_DEZMEDIASOURCE_H_
#define DEZ_SESSION_DEZMEDIASOURCE_H_

#include <cstdint>

#include "dez/session/dezmediacodec.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"

namespace dez {

struct DezMediaSource {
  uint32_t source_id;
  uint32_t words[2];
  platform::DezString media_name;
  int32_t media_type;
  uint32_t word;
  platform::DezVector<DezNameValue> attributes;
  platform::DezString text;
  const platform::DezAllocator* allocator;
};

// Null for a media type outside the table.
DezMediaSource* DezMediaSourceConstruct(DezMediaSource* source, int32_t media_type,
                                        uint32_t source_id,
                                        const platform::DezAllocator* allocator);
DezMediaSource* DezMediaSourceConstructCopy(DezMediaSource* source, const DezMediaSource* from);
void DezMediaSourceDestruct(DezMediaSource* source);
// False (unchanged) for a missing name or without memory.
bool DezMediaSourceSetMediaName(DezMediaSource* source, const char* name);

}  // namespace dez

#endif  // DEZ_SESSION_DEZMEDIASOURCE_H_
