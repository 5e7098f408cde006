/*
 * Stores the readable and writable states, each updated before its signal so that slots read the
 * new value.
 */
#include "vesk/p2p/base/transportchannel.h"

namespace p2p {

void TransportChannel::set_readable(bool readable) {
  if (readable_ == readable) return;
  readable_ = readable;
  SignalReadableState(this);
}

void TransportChannel::set_writable(bool writable) {
  if (writable_ == writable) return;
  writable_ = writable;
  SignalWritableState(this);
}

}  // namespace p2p
