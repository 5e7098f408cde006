/*
 * Keeps pointers in a ring in the order they were added, which Pop expects to be time stamp order.
 * The ring never frees what they point to, so entries dropped by Add, Pop or Reset remain the
 * caller's concern.
 */
#include "morva/video_modules/video_coding/vcmtimestampmap.h"

#include "morva/video_modules/video_coding/jitterbuffercommon.h"

namespace morva {

VCMTimestampMap::VCMTimestampMap(int32_t length)
    : map_(length > 0 ? static_cast<size_t>(length) : 10),
      nextAddIx_(0),
      nextPopIx_(0) {}

void VCMTimestampMap::Reset() {
  nextAddIx_ = 0;
  nextPopIx_ = 0;
}

int32_t VCMTimestampMap::Add(uint32_t timestamp, void* data) {
  map_[nextAddIx_].timestamp = timestamp;
  map_[nextAddIx_].data = data;
  nextAddIx_ = (nextAddIx_ + 1) % map_.size();
  // Equal indexes mean empty, so one place stays unused and a full ring must give up its oldest
  // entry.
  if (nextAddIx_ == nextPopIx_) {
    // Full: the oldest entry goes.
    nextPopIx_ = (nextPopIx_ + 1) % map_.size();
    return -1;
  }
  return 0;
}

void* VCMTimestampMap::Pop(uint32_t timestamp) {
  while (!IsEmpty()) {
    Entry& entry = map_[nextPopIx_];
    // Equality is tested before age, since a match must not be taken for a newer entry.
    if (entry.timestamp == timestamp) {
      void* data = entry.data;
      entry.data = nullptr;
      nextPopIx_ = (nextPopIx_ + 1) % map_.size();
      return data;
    }
    if (LatestTimestamp(entry.timestamp, timestamp) == entry.timestamp) {
      return nullptr;  // newer than the one asked for
    }
    // Older: its picture never came.
    entry.data = nullptr;
    nextPopIx_ = (nextPopIx_ + 1) % map_.size();
  }
  return nullptr;
}

}  // namespace morva
