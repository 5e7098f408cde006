#include "vesk/base/asyncresolver.h"

#include <functional>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

class ResolveListener : public sig::has_slots<> {
 public:
  void OnDone(SignalThread* thread) {
    AsyncResolver* resolver = static_cast<AsyncResolver*>(thread);
    done = true;
    error = resolver->error();
    address = resolver->address();
    addresses = resolver->addresses();
    // The destructor is protected, so the handler ends the resolver through Destroy instead of
    // delete, and only after copying what the tests read.
    resolver->Destroy(false);
  }

  bool done = false;
  // Not 0, so a listener whose handler never ran can't look like a successful lookup.
  int error = -12345;
  SocketAddress address;
  std::vector<IPAddress> addresses;
};

void Resolve(const SocketAddress& address, ResolveListener* listener) {
  AsyncResolver* resolver = new AsyncResolver();
  resolver->set_address(address);
  resolver->SignalWorkDone.connect(listener, &ResolveListener::OnDone);
  resolver->Start();
  Thread* current = Thread::Current();
  // The bound of 1000 rounds makes a resolver that never reports fail the test instead of hanging
  // it.
  for (int i = 0; i < 1000 && !listener->done; ++i) current->ProcessMessages(10);
  // A failed ASSERT leaves only this helper; the calling test runs on and checks the listener's
  // initial values.
  ASSERT_TRUE(listener->done);
}

bool Contains(const std::vector<IPAddress>& list, const IPAddress& ip) {
  for (const IPAddress& entry : list) {
    if (entry == ip) return true;
  }
  return false;
}

TEST(AsyncResolverTest, ResolvesLocalhost) {
  ResolveListener listener;
  Resolve(SocketAddress("localhost", 8080), &listener);
  ASSERT_EQ(0, listener.error);
  EXPECT_EQ(IPAddress(0x7F000001u), listener.address.ipaddr());
  EXPECT_EQ(8080, listener.address.port());
  EXPECT_EQ("", listener.address.hostname());
  EXPECT_EQ("127.0.0.1:8080", listener.address.ToString());
  ASSERT_FALSE(listener.addresses.empty());
  EXPECT_EQ(listener.addresses[0], listener.address.ipaddr());
  for (const IPAddress& ip : listener.addresses) {
    EXPECT_EQ(kAfInet, ip.family());
  }
}

TEST(AsyncResolverTest, ReportsAnUnknownName) {
  ResolveListener listener;
  Resolve(SocketAddress("nonexistent.invalid", 80), &listener);
  EXPECT_NE(0, listener.error);
  EXPECT_TRUE(listener.addresses.empty());
  // Nothing found: the address keeps its name, still unresolved.
  EXPECT_TRUE(listener.address.IsUnresolvedIP());
  EXPECT_EQ("nonexistent.invalid:80", listener.address.ToString());
}

TEST(ResolveHostnameTest, LooksUpIpv4Only) {
  std::vector<IPAddress> list = {IPAddress(0x01020304u)};
  ASSERT_EQ(0, ResolveHostname("localhost", kAfUnspec, &list));
  EXPECT_TRUE(Contains(list, IPAddress(0x7F000001u)));
  EXPECT_FALSE(Contains(list, IPAddress(0x01020304u)));  // cleared first
  // One entry per address, not one per socket type.
  for (size_t i = 0; i < list.size(); ++i) {
    for (size_t j = i + 1; j < list.size(); ++j) EXPECT_NE(list[i], list[j]);
  }

  ASSERT_EQ(0, ResolveHostname("localhost", kAfInet, &list));
  EXPECT_TRUE(Contains(list, IPAddress(0x7F000001u)));
  // IPv6 results are never asked for, so none pass an IPv6 filter.
  ASSERT_EQ(0, ResolveHostname("localhost", kAfInet6, &list));
  EXPECT_TRUE(list.empty());

  ASSERT_EQ(0, ResolveHostname("192.0.2.9", kAfUnspec, &list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("192.0.2.9", list[0].ToString());

  EXPECT_EQ(-1, ResolveHostname("localhost", kAfUnspec, nullptr));
  // Refilled so that the empty list below proves that a failed lookup clears old entries too.
  list = {IPAddress(0x01020304u)};
  EXPECT_NE(0, ResolveHostname("nonexistent.invalid", kAfUnspec, &list));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace vesk_base
