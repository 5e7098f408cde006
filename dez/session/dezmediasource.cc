/*
 * Builds, deep-copies and destroys the record of one media source, whose strings and attribute
 * list draw on the allocator given at construction.
 */
#include "dez/session/dezmediasource.h"

namespace dez {

DezMediaSource* DezMediaSourceConstruct(DezMediaSource* source, int32_t media_type,
                                        uint32_t source_id,
                                        const platform::DezAllocator* allocator) {
  // Checked before any field is written, so a refused source has nothing to destroy.
  if (source == nullptr || media_type < 0 || media_type >= kDezMediaTypes) return nullptr;
  source->source_id = source_id;
  source->words[0] = source->words[1] = 0;
  platform::DezStringConstruct(&source->media_name, allocator);
  source->media_type = media_type;
  source->word = 0;
  platform::DezVectorConstruct(&source->attributes, allocator);
  platform::DezStringConstruct(&source->text, allocator);
  source->allocator = allocator;
  return source;
}

DezMediaSource* DezMediaSourceConstructCopy(DezMediaSource* source, const DezMediaSource* from) {
  // Constructs the members empty, on the allocator of the source copied from, so that the
  // assignments below and a destruct after a failed one find valid members.
  if (source == nullptr || from == nullptr ||
      DezMediaSourceConstruct(source, from->media_type, from->source_id, from->allocator) ==
          nullptr) {
    return nullptr;
  }
  source->words[0] = from->words[0];
  source->words[1] = from->words[1];
  source->word = from->word;
  if (!platform::DezStringAssignString(&source->media_name, &from->media_name) ||
      !platform::DezStringAssignString(&source->text, &from->text) ||
      !platform::DezVectorAssign(&source->attributes, &from->attributes)) {
    // Gives back what was assigned before the failure, such as the name when the text found no
    // memory.
    DezMediaSourceDestruct(source);
    return nullptr;
  }
  return source;
}

void DezMediaSourceDestruct(DezMediaSource* source) {
  if (source == nullptr) return;
  platform::DezStringDestruct(&source->media_name);
  platform::DezStringDestruct(&source->text);
  platform::DezVectorDestruct(&source->attributes);
}

bool DezMediaSourceSetMediaName(DezMediaSource* source, const char* name) {
  // A null name is refused before the assignment, so the stored name stays.
  return source != nullptr && name != nullptr &&
         platform::DezStringAssignText(&source->media_name, name);
}

}  // namespace dez
