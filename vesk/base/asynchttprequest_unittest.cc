/*
 * Runs AsyncHttpRequest against real servers on the loopback address: a Python script for HTTP and
 * HTTPS, and tinyproxy for tunnelled connections. A fixture starts the processes, builds requests
 * and pumps the current thread, because the transfer itself runs there and makes no progress
 * otherwise. Bodies follow one byte pattern that the script and the C++ side compute separately,
 * so downloads and echoed uploads share one expected digest. Further tests cover redirects,
 * delayed start, time-out, refusal, cancellation, the choice of proxy handling and an untrusted
 * certificate.
 */
#include "vesk/base/asynchttprequest.h"

#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "platform/tls.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/messagehash.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

using testing_util::FindProgram;
using testing_util::FreeLoopbackPort;
using testing_util::LogCapture;
using testing_util::ProxyProcess;
using testing_util::TempFolder;

// A loopback HTTP(S) server from python's standard library: sized and chunked
// bodies, an echo for uploads, a redirect and a request that is never
// answered in time.
const char kServerScript[] = R"PY(
import hashlib, http.server, socketserver, ssl, sys, time

PORT = int(sys.argv[1])
BODY = bytes((i * 7 + 3) % 256 for i in range(100000))

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_sized(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_chunked(self, body):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for i in range(0, len(body), 7001):
            part = body[i:i + 7001]
            self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
        self.wfile.write(b"0\r\n\r\n")

    def do_GET(self):
        if self.path == "/data":
            self.send_sized(200, BODY)
        elif self.path == "/chunked":
            self.send_chunked(BODY)
        elif self.path == "/redirect":
            self.send_sized(302, b"moved",
                            [("Location", "http://127.0.0.1:%d/data" % PORT)])
        elif self.path == "/hang":
            time.sleep(3)
            self.send_sized(200, b"late")
        else:
            self.send_sized(404, b"no")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/echo-chunked":
            self.send_chunked(body)
        else:
            self.send_sized(200, body,
                            [("X-Agent", self.headers.get("User-Agent", ""))])

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

server = Server(("127.0.0.1", PORT), Handler)
if len(sys.argv) > 3:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
)PY";

// Must stay equal to BODY in the server script, in length and in formula. The bytes start 3, 10,
// 17; index 36 gives 255 and index 37 gives 262 % 256 = 6.
std::string Pattern() {
  std::string body(100000, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>((i * 7 + 3) % 256);
  return body;
}

// Comparing digests keeps a failure message short where the bodies are 100000 bytes long.
std::string Sha1(const std::string& data) {
  return ComputeDigest("sha-1", data);
}

// Gives an empty string for a null stream or one that cannot tell its size. The position is set to
// 0 first, since the transfer may have left it elsewhere.
std::string DocumentText(StreamInterface* doc) {
  size_t size = 0;
  if (!doc || !doc->GetSize(&size)) return std::string();
  std::string out(size, '\0');
  doc->SetPosition(0);
  doc->ReadAll(&out[0], size, nullptr, nullptr);
  return out;
}

// Runs commands of the openssl tool for the throw-away certificates.
bool RunCommand(const std::string& command) {
  // system() gives 0 only if the shell ran the command and it exited with 0, so a missing tool
  // counts as a failure too.
  return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Records the completion signal in a flag that the pumping loops test between rounds.
class Done : public sig::has_slots<> {
 public:
  void OnDone(SignalThread*) { done = true; }
  bool done = false;
};

class AsyncHttpRequestTest : public ::testing::Test {
 protected:
  AsyncHttpRequestTest() : scope_(&ss_) {}

  void SetUp() override {
    python_ = FindProgram("python3");
    if (python_.empty()) VESK_TEST_MISSING() << "python3 is not installed";
    ASSERT_TRUE(dir_.ok());
    script_ = dir_.Write("server.py", kServerScript);
  }

  void StartServer(bool tls) {
    ASSERT_TRUE(server_.StartOnFreePort(
        [&](int port) {
          std::vector<std::string> argv = {python_, script_, std::to_string(port)};
          // Without TLS the script sees two arguments, its own name and the port; with certificate
          // and key it sees four, and its test for more than three switches TLS on.
          if (tls) {
            argv.push_back(cert_);
            argv.push_back(key_);
          }
          return argv;
        },
        &port_))
        << "the test server did not start: " << server_.error();
  }

  // A CA and a certificate for "localhost" signed by it.
  bool MakeCertificates() {
    const std::string d = dir_.path() + "/";
    // The names are registered before openssl runs, so dir_ knows them even if a later command
    // fails. ca.srl is the serial file that -CAcreateserial makes.
    for (const char* f : {"ca.key", "ca.pem", "ca.srl", "srv.key", "srv.csr",
                          "srv.pem", "ext.cnf"})
      dir_.Track(d + f);
    // The certificate names the host "localhost" and no IP address, so the TLS tests must connect
    // by that name and not by 127.0.0.1.
    dir_.Write("ext.cnf",
               "basicConstraints=CA:FALSE\n"
               "subjectAltName=DNS:localhost\n");
    cert_ = d + "srv.pem";
    key_ = d + "srv.key";
    ca_ = d + "ca.pem";
    // The order matters: the self-signed CA comes first, then the server's key and signing
    // request, then the certificate the CA issues from that request. A failing step stops the
    // rest. -nodes leaves the keys unencrypted, so the server can load its key without a
    // passphrase.
    return RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
               "/CN=vesk-test-ca -keyout " + d + "ca.key -out " + ca_) &&
           RunCommand("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost "
               "-keyout " + key_ + " -out " + d + "srv.csr") &&
           RunCommand("openssl x509 -req -days 2 -in " + d + "srv.csr -CA " + ca_ +
               " -CAkey " + d + "ca.key -CAcreateserial -extfile " + d +
               "ext.cnf -out " + cert_);
  }

  // Starts |request| and pumps this thread until it reports completion.
  void RunToCompletion(AsyncHttpRequest* request) {
    Done done;
    // Connected before Start(), so that no completion can slip by unnoticed.
    request->SignalWorkDone.connect(&done, &Done::OnDone);
    request->Start();
    // Up to 1000 rounds of 10 ms bound the wait to about 10 seconds. These rounds also carry the
    // transfer, its time-out and its delayed launch, which are handled on this thread.
    for (int i = 0; i < 1000 && !done.done; ++i)
      Thread::Current()->ProcessMessages(10);
    ASSERT_TRUE(done.done) << "no completion";
  }

  AsyncHttpRequest* NewRequest(const std::string& host, int port,
                               HttpVerb verb, const std::string& path) {
    // The destructor is protected, so a request lives on the heap; the test that receives it ends
    // it with Release() or Destroy().
    AsyncHttpRequest* r = new AsyncHttpRequest("vesk-test/1.0");
    r->set_host(host);
    r->set_port(port);
    r->request().verb = verb;
    r->request().path = path;
    // The response body is collected in this stream, which DocumentText() reads afterwards.
    r->response().document.reset(new MemoryStream);
    return r;
  }

  // ss_ stands before scope_, so it is built before scope_ receives its address and outlives it.
  // The request's constructor takes the socket server from the current thread, so both must exist
  // before NewRequest() is called.
  PhysicalSocketServer ss_;
  ScopedSocketServer scope_;
  TempFolder dir_;
  ProxyProcess server_;
  ProxyProcess proxy_;
  std::string python_;
  std::string script_;
  std::string cert_, key_, ca_;
  int port_ = 0;
};

struct TransferCase {
  HttpVerb verb;
  const char* path;
  bool upload;  // POST the pattern
};

// Each row must end with the pattern as the response body, downloaded or echoed. The chunked
// replies are cut into pieces of 7001 bytes: 14 full ones make 98014, and a last one of 1986
// completes the 100000.
const TransferCase kTransfers[] = {
    {HTTP_GET, "/data", false},
    {HTTP_GET, "/chunked", false},
    {HTTP_POST, "/echo", true},
    {HTTP_POST, "/echo-chunked", true},
};

// Every transfer of kTransfers towards host:port; bodies compared by digest.
void RunTransfers(AsyncHttpRequestTest* test,
                  const std::function<AsyncHttpRequest*(const TransferCase&)>&
                      make,
                  const std::function<void(AsyncHttpRequest*)>& run) {
  (void)test;
  const std::string expected = Sha1(Pattern());
  for (const TransferCase& c : kTransfers) {
    SCOPED_TRACE(c.path);
    AsyncHttpRequest* r = make(c);
    if (c.upload) {
      const std::string body = Pattern();
      r->request().setContent("application/octet-stream",
                              new MemoryStream(body.data(), body.size()));
    }
    run(r);
    EXPECT_EQ(HE_NONE, r->error());
    EXPECT_EQ(200u, r->response().scode);
    EXPECT_EQ(expected, Sha1(DocumentText(r->response().document.get())));
    // The script adds X-Agent to its sized POST reply but not to the chunked one. It echoes the
    // User-Agent header, which shows that the constructor's argument reached the client.
    if (c.upload && std::string(c.path) == "/echo") {
      std::string agent;
      r->response().getHeader("X-Agent", &agent);
      EXPECT_EQ("vesk-test/1.0", agent);
    }
    // Released last, as the checks above still read the request's response.
    r->Release();
  }
}

TEST_F(AsyncHttpRequestTest, GetAndPostOverLoopback) {
  StartServer(false);
  LogCapture log(LS_INFO);
  RunTransfers(
      this,
      [&](const TransferCase& c) {
        return NewRequest("127.0.0.1", port_, c.verb, c.path);
      },
      [&](AsyncHttpRequest* r) { RunToCompletion(r); });
  // The log line joins host and path directly, without the port.
  EXPECT_TRUE(log.Contains("HttpRequest start: 127.0.0.1/data")) << log.text();
  EXPECT_TRUE(log.Contains("HttpRequest completed successfully"));
}

TEST_F(AsyncHttpRequestTest, RedirectIsReportedAndNotFollowed) {
  StartServer(false);
  AsyncHttpRequest* r = NewRequest("127.0.0.1", port_, HTTP_GET, "/redirect");
  RunToCompletion(r);
  // A 302 counts as a completed transfer, because the client is set never to follow redirects. The
  // target is only reported, and the body is the redirect's own "moved" rather than the pattern
  // behind /data.
  EXPECT_EQ(HE_NONE, r->error());
  EXPECT_EQ(302u, r->response().scode);
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(port_) + "/data",
            r->response_redirect());
  EXPECT_EQ("moved", DocumentText(r->response().document.get()));
  r->Release();
}

TEST_F(AsyncHttpRequestTest, StartDelayPostponesTheLaunch) {
  StartServer(false);
  AsyncHttpRequest* r = NewRequest("127.0.0.1", port_, HTTP_GET, "/data");
  // A delay above 0 makes the request post a launch message instead of launching at once.
  r->set_start_delay(30);
  LogCapture log(LS_INFO);
  Done done;
  r->SignalWorkDone.connect(&done, &Done::OnDone);
  r->Start();
  // This thread has not pumped messages since Start(), so the posted launch cannot have run yet.
  EXPECT_FALSE(log.Contains("HttpRequest start: ")) << log.text();
  for (int i = 0; i < 1000 && !done.done; ++i)
    Thread::Current()->ProcessMessages(10);
  ASSERT_TRUE(done.done);
  EXPECT_TRUE(log.Contains("HttpRequest start: 127.0.0.1/data")) << log.text();
  // The log says where a failed request stopped.
  EXPECT_EQ(HE_NONE, r->error()) << log.text();
  EXPECT_EQ(Sha1(Pattern()), Sha1(DocumentText(r->response().document.get())));
  r->Release();
}

TEST_F(AsyncHttpRequestTest, TimeOutIsReportedAsAnError) {
  StartServer(false);
  AsyncHttpRequest* r = NewRequest("127.0.0.1", port_, HTTP_GET, "/hang");
  // The script waits 3 seconds before it answers /hang, so a limit of 100 ms expires long before
  // that.
  r->set_timeout(100);
  LogCapture log(LS_INFO);
  RunToCompletion(r);
  EXPECT_TRUE(log.Contains("HttpRequest timed out")) << log.text();
  // Resetting the client ends the transfer through OnClientDone() as well. That handler returns
  // early after a time-out, so it neither logs a completion nor overwrites the error.
  EXPECT_FALSE(log.Contains("HttpRequest completed")) << log.text();
  EXPECT_EQ(HE_OPERATION_CANCELLED, r->error()) << log.text();
  EXPECT_EQ(500u, r->response().scode);  // the client was reset
  r->Release();
}

TEST_F(AsyncHttpRequestTest, RefusedConnectionEndsWithAnError) {
  const int port = FreeLoopbackPort();  // nobody listens there
  AsyncHttpRequest* r = NewRequest("127.0.0.1", port, HTTP_GET, "/data");
  LogCapture log(LS_INFO);
  RunToCompletion(r);
  EXPECT_NE(HE_NONE, r->error());
  // This line comes from OnClientDone(), so the failure was reported by the client and not by the
  // time-out.
  EXPECT_TRUE(log.Contains("HttpRequest completed with error: ")) << log.text();
  r->Release();
}

TEST_F(AsyncHttpRequestTest, CancelLogsAndStops) {
  StartServer(false);
  AsyncHttpRequest* r = NewRequest("127.0.0.1", port_, HTTP_GET, "/hang");
  LogCapture log(LS_INFO);
  r->Start();
  // A short pump gets the transfer going; /hang cannot answer within it, so the request is still
  // open when it is cancelled.
  Thread::Current()->ProcessMessages(20);
  // Destroy() takes the place of Release() here, and r is not used after it.
  r->Destroy(true);
  EXPECT_TRUE(log.Contains("HttpRequest cancelled")) << log.text();
}

TEST_F(AsyncHttpRequestTest, ClientAddressesOnlyATransparentProxyItself) {
  struct Case {
    int port;
    ProxyType type;
    bool client_has_proxy;
  };
  // The client gets the proxy only when the port is 80 and the type is HTTPS or UNKNOWN. The third
  // row fails the port condition, the fourth the type condition.
  const Case cases[] = {
      {80, PROXY_TYPE_UNKNOWN, true},
      {80, PROXY_TYPE_HTTPS, true},
      {443, PROXY_TYPE_UNKNOWN, false},
      {80, PROXY_TYPE_NONE, false},
  };
  const int refused = FreeLoopbackPort();  // the "proxy": nobody listens
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << " " << ProxyToString(c.type));
    ProxyInfo proxy;
    proxy.type = c.type;
    proxy.address = SocketAddress("127.0.0.1", refused);
    AsyncHttpRequest* r = NewRequest("127.0.0.1", c.port, HTTP_GET, "/");
    r->set_proxy(proxy);
    r->set_timeout(2000);
    RunToCompletion(r);
    // The requests are meant to fail. LaunchRequest() sets the client's proxy and redirect action
    // before the transfer starts, so both can still be inspected afterwards.
    EXPECT_NE(HE_NONE, r->error());
    EXPECT_EQ(c.client_has_proxy ? c.type : PROXY_TYPE_NONE,
              r->client()->proxy().type);
    EXPECT_EQ(HttpClient::REDIRECT_NEVER, r->client()->redirect_action());
    r->Release();
  }
}

// Adds certificates, a TLS server and an optional tinyproxy to the plain fixture.
class AsyncHttpsRequestTest : public AsyncHttpRequestTest {
 protected:
  void SetUp() override {
    AsyncHttpRequestTest::SetUp();
    // A skip in the base SetUp() returns from that function only, so it has to be tested for here.
    if (IsSkipped()) return;
    if (FindProgram("openssl").empty()) VESK_TEST_MISSING() << "openssl is not installed";
    // Must come before StartServer(true), which passes on the certificate and key paths set here.
    ASSERT_TRUE(MakeCertificates());
    // The anchor is set through a static call and is not tied to one request, which is why
    // TearDown() sets it again.
    platform::TlsClient::SetTestTrustAnchor(ca_);
    StartServer(true);
  }
  void TearDown() override { platform::TlsClient::SetTestTrustAnchor(""); }

  void StartTinyproxy() {
    const std::string binary = FindProgram("tinyproxy");
    if (binary.empty()) VESK_TEST_MISSING() << "tinyproxy is not installed";
    const auto command = [&](int port) {
      // ConnectPort permits tunnels to the test server's port. The text is built anew for each
      // port tried, since it contains the proxy's own port.
      const std::string conf =
          "Port " + std::to_string(port) +
          "\nListen 127.0.0.1\nTimeout 10\nMaxClients 8\nAllow 127.0.0.1\n"
          "ConnectPort " + std::to_string(port_) + "\nLogLevel Info\nLogFile \"" +
          dir_.Track(dir_.path() + "/tinyproxy.log") + "\"\n";
      // With -d tinyproxy stays in the foreground, so the started process is the proxy itself.
      return std::vector<std::string>{binary, "-d", "-c", dir_.Write("tinyproxy.conf", conf)};
    };
    ASSERT_TRUE(proxy_.StartOnFreePort(command, &proxy_port_))
        << "tinyproxy did not start: " << proxy_.error();
  }

  int proxy_port_ = 0;
};

TEST_F(AsyncHttpsRequestTest, GetAndPostOverTls) {
  RunTransfers(
      this,
      [&](const TransferCase& c) {
        AsyncHttpRequest* r = NewRequest("localhost", port_, c.verb, c.path);
        r->set_secure(true);
        return r;
      },
      [&](AsyncHttpRequest* r) { RunToCompletion(r); });
}

TEST_F(AsyncHttpsRequestTest, GetAndPostThroughProxyTunnel) {
  StartTinyproxy();
  // A skip inside StartTinyproxy() leaves only that helper; without this test the body would go on
  // with no proxy running.
  if (IsSkipped()) return;
  ProxyInfo proxy;
  proxy.type = PROXY_TYPE_HTTPS;
  proxy.address = SocketAddress("127.0.0.1", proxy_port_);
  RunTransfers(
      this,
      [&](const TransferCase& c) {
        AsyncHttpRequest* r = NewRequest("localhost", port_, c.verb, c.path);
        r->set_secure(true);
        r->set_proxy(proxy);
        return r;
      },
      [&](AsyncHttpRequest* r) { RunToCompletion(r); });
  // The connections really went through the proxy's tunnel.
  std::ifstream in(dir_.path() + "/tinyproxy.log");
  const std::string proxy_log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos,
            proxy_log.find("CONNECT 127.0.0.1:" + std::to_string(port_)))
      << proxy_log;
}

TEST_F(AsyncHttpsRequestTest, UntrustedServerFails) {
  // Replaces the CA that SetUp() installed, while the server keeps using the certificate signed by
  // it.
  platform::TlsClient::SetTestTrustAnchor("");
  AsyncHttpRequest* r = NewRequest("localhost", port_, HTTP_GET, "/data");
  r->set_secure(true);
  RunToCompletion(r);
  EXPECT_NE(HE_NONE, r->error());
  // The failure must come before any of the response body reaches the document.
  EXPECT_EQ("", DocumentText(r->response().document.get()));
  r->Release();
}

}  // namespace
}  // namespace vesk_base
