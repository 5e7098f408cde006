/*
 * Checks the two TLS factories: the one for sockets yields an idle TlsAdapter, the one for streams
 * yields null and a warning.
 */
#include "vesk/base/ssladapter.h"

#include <memory>

#include "gtest/gtest.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/sslstreamadapter.h"
#include "vesk/base/tlsadapter.h"

namespace vesk_base {
namespace {

TEST(TlsFactoriesTest, SocketsGetTheTlsAdapterStreamsGetNothingAndSaySo) {
  std::unique_ptr<SSLAdapter> ssl(
      SSLAdapter::Create(new testing_util::FakeAsyncSocket));
  ASSERT_NE(nullptr, ssl);
  TlsAdapter* tls = dynamic_cast<TlsAdapter*>(ssl.get());
  ASSERT_NE(nullptr, tls);
  // Creating the adapter starts nothing; TLS has to be requested through StartSSL.
  EXPECT_EQ(TlsAdapter::SSL_NONE, tls->ssl_state());
  EXPECT_EQ(nullptr, SSLAdapter::Create(nullptr));

  testing_util::LogCapture logs(LS_WARNING);
  MemoryStream stream;
  EXPECT_EQ(nullptr, SSLStreamAdapter::Create(&stream));
  EXPECT_EQ(nullptr, SSLStreamAdapter::Create(&stream));
  // The warning comes with each call, not once per process.
  EXPECT_EQ(2u, logs.Count("No SSLStreamAdapter implementation exists."))
      << logs.text();
}

}  // namespace
}  // namespace vesk_base
