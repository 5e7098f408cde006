// Shared allocations through the allocator's keyed sessions.
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/fakeclockthread_testutil.h"
#include "vesk/p2p/base/proxyportallocatorsession.h"
#include "vesk/p2p/base/sharedportallocatorsession.h"
#include "vesk/p2p/client/basicportallocator.h"
#include "vesk/p2p/client/basicportallocatorsession.h"
#include "vesk/p2p/client/fakenetworkmanager_testutil.h"

namespace p2p {
namespace {

// Keeps what one session signals, so that the views of several proxies can be compared. It
// connects in its constructor and therefore misses whatever was signalled before it was made.
struct ProxyRecord : public sig::has_slots<> {
  explicit ProxyRecord(PortAllocatorSession* session) {
    session->SignalPortReady.connect(this, &ProxyRecord::OnPort);
    session->SignalCandidatesReady.connect(this, &ProxyRecord::OnCandidates);
    session->SignalCandidatesAllocationDone.connect(this, &ProxyRecord::OnDone);
  }
  void OnPort(PortAllocatorSession*, Port* port) { ports.push_back(port); }
  void OnCandidates(PortAllocatorSession*, const std::vector<Candidate>& c) {
    candidates.insert(candidates.end(), c.begin(), c.end());
  }
  void OnDone(PortAllocatorSession*) { ++done; }
  std::vector<Port*> ports;
  std::vector<Candidate> candidates;
  int done = 0;
};

class SharedSessionTest : public ::testing::Test {
 protected:
  // The fake-clock thread becomes the current one before the allocator is built, so code that asks
  // for the current thread gets it, and RunUntil decides how far time moves.
  SharedSessionTest() {
    previous_ = vesk_base::ThreadManager::Instance()->CurrentThread();
    vesk_base::ThreadManager::Instance()->SetCurrentThread(&thread_);
    networks_.AddNetwork("vtest0", "127.0.0.1", 8);
    allocator_ = std::make_unique<BasicPortAllocator>(&networks_);
    allocator_->AddWritablePhase(3);  // every phase at once
  }
  ~SharedSessionTest() override {
    // The allocator goes while the fake-clock thread is still current and the network manager it
    // points to still exists.
    allocator_.reset();
    vesk_base::ThreadManager::Instance()->SetCurrentThread(previous_);
  }

  FakeClockThread thread_;
  vesk_base::Thread* previous_;
  FakeNetworkManager networks_;
  std::unique_ptr<BasicPortAllocator> allocator_;
};

TEST_F(SharedSessionTest, WithoutTheFlagEveryCallerGetsARealSession) {
  std::unique_ptr<PortAllocatorSession> a(
      allocator_->CreateSession("key", "audio", 1, "", ""));
  // The cast gives null for a proxy as well as for a null session, so either would fail here.
  EXPECT_NE(nullptr, dynamic_cast<BasicPortAllocatorSession*>(a.get()));
}

TEST_F(SharedSessionTest, ProxiesShareOnePortSetAndCatchUp) {
  allocator_->set_flags(PORTALLOCATOR_ENABLE_SHARED_SESSION);
  std::unique_ptr<PortAllocatorSession> rtp(
      allocator_->CreateSession("key", "audio", 1, "", ""));
  std::unique_ptr<PortAllocatorSession> rtcp(
      allocator_->CreateSession("key", "audio", 2, "", ""));
  auto* proxy1 = dynamic_cast<ProxyPortAllocatorSession*>(rtp.get());
  auto* proxy2 = dynamic_cast<ProxyPortAllocatorSession*>(rtcp.get());
  ASSERT_TRUE(proxy1 && proxy2);
  // Components 1 and 2 under the same key stand on one real session.
  EXPECT_EQ(proxy1->impl(), proxy2->impl());
  EXPECT_TRUE(proxy1->username().empty());

  ProxyRecord r1(rtp.get()), r2(rtcp.get());
  rtp->GetInitialPorts();
  rtp->StartGettingPorts();
  // Both proxies ask for ports, yet the shared session must not gather twice: each record below
  // sees two ports, not four.
  rtcp->GetInitialPorts();
  rtcp->StartGettingPorts();
  thread_.RunUntil(500);
  ASSERT_EQ(2u, r1.ports.size());  // UDP and TCP
  ASSERT_EQ(2u, r2.ports.size());
  // The proxy ports are separate objects, while the real port behind both is the same one.
  EXPECT_NE(r1.ports[0], r2.ports[0]);
  auto* pp1 = static_cast<ProxyPort*>(r1.ports[0]);
  auto* pp2 = static_cast<ProxyPort*>(r2.ports[0]);
  EXPECT_EQ(pp1->impl(), pp2->impl());
  // The candidates come from shared real ports, so each proxy has to report them under its own
  // component.
  for (const Candidate& c : r1.candidates) EXPECT_EQ(1, c.component());
  for (const Candidate& c : r2.candidates) EXPECT_EQ(2, c.component());
  EXPECT_EQ(r1.candidates.size(), r2.candidates.size());
  EXPECT_GE(r1.done, 1);

  // Operations on one proxy port reach the real port and so the other.
  pp1->SetRole(ROLE_CONTROLLED);
  pp1->SetTiebreaker(77);
  EXPECT_EQ(ROLE_CONTROLLED, pp2->Role());
  EXPECT_EQ(77u, pp2->Tiebreaker());

  // A late joiner hears nothing at once, then everything through messages.
  std::unique_ptr<PortAllocatorSession> video(
      allocator_->CreateSession("key", "video", 1, "", ""));
  ProxyRecord r3(video.get());
  EXPECT_TRUE(r3.ports.empty());
  EXPECT_EQ(0, r3.done);
  // Running only up to the present moment delivers what is already due, which shows that the
  // catch-up is posted without a delay.
  thread_.RunUntil(thread_.now());
  // The content name differs ("video" against "audio"), but with the same key the two existing
  // ports are reported again.
  EXPECT_EQ(2u, r3.ports.size());
  EXPECT_EQ(r1.candidates.size(), r3.candidates.size());
  EXPECT_EQ(1, r3.done);

  // Real ports that go (idle past their lifetime) take their proxy ports'
  // reports with them.
  struct Gone : public sig::has_slots<> {
    int count = 0;
    void On(Port*) { ++count; }
  } gone;
  // Only the two proxy ports of the first session are watched, hence the count of 2 below.
  for (Port* p : r1.ports) p->SignalDestroyed.connect(&gone, &Gone::On);
  thread_.RunUntil(thread_.now() + Port::kPortTimeoutMs + 1000);
  EXPECT_EQ(2, gone.count);
  // The proxy port outlives its real port and then answers null from impl().
  EXPECT_EQ(nullptr, static_cast<ProxyPort*>(r1.ports[0])->impl());

  // Stopping one stops the shared allocation for all.
  EXPECT_TRUE(rtcp->IsGettingPorts());
  rtp->StopGettingPorts();
  EXPECT_FALSE(rtcp->IsGettingPorts());
  EXPECT_FALSE(video->IsGettingPorts());
}

}  // namespace
}  // namespace p2p

namespace p2p {
namespace {

TEST_F(SharedSessionTest, LastProxyTakesTheSharedSessionWithIt) {
  allocator_->set_flags(PORTALLOCATOR_ENABLE_SHARED_SESSION);
  // Raw pointers, because the test depends on the order in which the proxies are deleted.
  auto* a = static_cast<ProxyPortAllocatorSession*>(
      allocator_->CreateSession("key", "audio", 1, "", ""));
  auto* b = static_cast<ProxyPortAllocatorSession*>(
      allocator_->CreateSession("key", "audio", 2, "", ""));
  PortAllocatorSession* real = a->impl();
  a->GetInitialPorts();
  a->StartGettingPorts();
  thread_.RunUntil(500);
  // A joiner that goes before its catch-up is delivered hears nothing.
  auto* c = static_cast<ProxyPortAllocatorSession*>(
      allocator_->CreateSession("key", "audio", 3, "", ""));
  ProxyRecord rc(c);
  // The record stays alive after its session, so a catch-up message that was still delivered would
  // show up in it during the next 100 ms.
  delete c;
  thread_.RunUntil(600);
  EXPECT_TRUE(rc.ports.empty());
  delete a;
  // With one proxy left, the real session must still be the same object.
  EXPECT_EQ(real, b->impl());
  delete b;
  std::unique_ptr<PortAllocatorSession> fresh(
      allocator_->CreateSession("key", "audio", 1, "", ""));
  EXPECT_NE(nullptr, static_cast<ProxyPortAllocatorSession*>(fresh.get())->impl());
  // The earlier session had been started, so one that is not getting ports must be new. Comparing
  // addresses would prove nothing, as freed memory can be handed out again.
  EXPECT_FALSE(fresh->IsGettingPorts());
}

}  // namespace
}  // namespace p2p
