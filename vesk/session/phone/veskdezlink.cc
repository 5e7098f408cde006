/*
 * Passes sent packets through an emulated link and hands those that survive to an output callback.
 * Send starts the link with the first packet and queues the packet's component; Deliver, called by
 * the link for an arriving packet, joins the two again by their order. One mutex guards the flags,
 * the component queue and the counts. Stop is final, and the destructor calls it.
 */
#include "vesk/session/phone/veskdezlink.h"

#include <cstdlib>
#include <utility>

#include "platform/dez/deztimer.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/veskdeztransport.h"

namespace phone {

std::unique_ptr<VeskDezLink> VeskDezLink::FromEnvironment(Output output) {
  const char* path = getenv(kVariable);
  if (path == nullptr || path[0] == '\0') return nullptr;
  platform::DezLinkFixture fixture;
  std::string error;
  if (!platform::DezLinkLoadFixture(path, &fixture, &error)) {
    LOG(LS_ERROR) << "Kit link not shaped: " << error;
    return nullptr;
  }
  return std::make_unique<VeskDezLink>(path, fixture, std::move(output));
}

VeskDezLink::VeskDezLink(const std::string& name, const platform::DezLinkFixture& fixture,
                         Output output)
    : name_(name), fixture_(fixture), output_(std::move(output)) {
  LOG(LS_INFO) << "Kit link " << name_ << ": " << fixture_.steps.size() << " rate steps from "
               << (fixture_.steps.empty() ? 0 : fixture_.steps[0].kbps) << " kbit/s, delay " << fixture_.delay_ms
               << " ms, loss " << fixture_.loss << ", queue " << fixture_.queue_bytes
               << " bytes, seed " << fixture_.seed;
}

VeskDezLink::~VeskDezLink() { Stop(); }

bool VeskDezLink::Send(int component, const vesk_base::Buffer& packet) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopped_) return false;
  if (!started_) {
    // The configuration points into the fixture, which the link copies.
    if (!platform::DezLinkStart(&link_, fixture_.Config(), &VeskDezLink::Deliver, this)) {
      LOG(LS_ERROR) << "Kit link " << name_ << " could not start: the packet is not sent";
      return false;
    }
    started_ = true;
    LOG(LS_INFO) << "Kit link started at " << platform::DezTimeGetCurrentMonotonicTime()
                 << " ns monotonic";
  }
  ++sent_;
  // Lost or dropped at the full queue: the network's doing.
  if (platform::DezLinkSend(&link_, reinterpret_cast<const uint8_t*>(packet.data()),
                            packet.length())) {
    // Only a packet the link accepted gets an entry, as Deliver pairs by position: an entry for a
    // lost packet would give the packets after it the wrong component.
    components_.push_back(component);
  }
  return true;
}

void VeskDezLink::Deliver(void* user, const uint8_t* data, size_t length, int64_t, int64_t) {
  VeskDezLink* self = static_cast<VeskDezLink*>(user);
  int component;
  {
    // Send holds the lock until the packet's component is queued.
    std::lock_guard<std::mutex> hold(self->mutex_);
    if (self->components_.empty()) return;
    component = self->components_.front();
    self->components_.pop_front();
    ++self->delivered_;
  }
  vesk_base::Buffer packet(data, length, VeskDezTransport::kSendReserve);
  // Called without the lock, so an output that calls Send does not block on a mutex its own thread
  // holds.
  self->output_(component, &packet);
}

void VeskDezLink::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The destructor after an explicit Stop ends here, so the link is stopped and its counts are
    // logged once.
    if (stopped_) return;
    stopped_ = true;
    // A link that never got a packet has no thread to stop and no counts to log.
    if (!started_) return;
  }
  // No send comes any more: the counts stay. The link's thread may be
  // waiting for the lock, so it is stopped outside it.
  const uint64_t losses = platform::DezLinkLosses(&link_);
  const uint64_t overflows = platform::DezLinkOverflows(&link_);
  platform::DezLinkStop(&link_);
  // Taken again because Deliver changes delivered_ under this lock.
  std::lock_guard<std::mutex> hold(mutex_);
  LOG(LS_INFO) << "Kit link stopped: " << sent_ << " packets sent, " << delivered_
               << " delivered, " << losses << " lost, " << overflows
               << " dropped at the full queue";
}

}  // namespace phone
