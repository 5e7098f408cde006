// The send side of a kit video channel over an emulated link: with
// $VESK_KIT_LINK naming a link fixture (platform/dez/dezlinkfixture.h), every
// RTP and RTCP packet the kit sends passes one shaped, delayed and lossy
// link, on the link's own thread, before it goes to the network. Only test
// fixtures set the variable; without it nothing is shaped.
//
// The trace's clock starts with the first packet. The start, and at the end
// what the link carried, lost and dropped, are logged.

#ifndef VESK_SESSION_PHONE_VESKDEZLINK_H_
#define VESK_SESSION_PHONE_VESKDEZLINK_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dez/dezlink.h"
#include "platform/dez/dezlinkfixture.h"
#include "vesk/base/buffer.h"

namespace phone {

class VeskDezLink {
 public:
  static constexpr char kVariable[] = "VESK_KIT_LINK";

  // What leaves the link: the component (DezTransportMediaChannel's kRtp or
  // kRtcp) the packet was sent on, and the packet.
  typedef std::function<void(int component, vesk_base::Buffer* packet)> Output;

  // The link $VESK_KIT_LINK names, or null when it is unset or empty, or
  // its fixture cannot be loaded (logged once: the send side stays
  // unshaped).
  static std::unique_ptr<VeskDezLink> FromEnvironment(Output output);

  VeskDezLink(const std::string& name, const platform::DezLinkFixture& fixture, Output output);
  ~VeskDezLink();

  // Queues a copy, starting the link with the first packet. A packet the
  // link loses or drops counts as sent, as on a network; false only when
  // the link could not start or has stopped.
  bool Send(int component, const vesk_base::Buffer& packet);
  // Discards what is in flight and logs the counts; later sends fail.
  void Stop();

 private:
  static void Deliver(void* user, const uint8_t* data, size_t length, int64_t sent_time,
                      int64_t arrival_time);

  const std::string name_;
  const platform::DezLinkFixture fixture_;
  const Output output_;
  std::mutex mutex_;
  platform::DezLink link_;
  bool started_ = false;
  bool stopped_ = false;
  // The components of the packets in flight, in the link's order.
  std::deque<int> components_;
  uint64_t sent_ = 0;
  uint64_t delivered_ = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VESKDEZLINK_H_
