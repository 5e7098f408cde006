// Test helpers for client TLS: a throw-away certificate authority and server
// certificates made with the openssl command in a temporary folder, and a
// loopback TLS server (python3's ssl module) run as a child process.

#ifndef VESK_BASE_TLSSERVER_TESTUTIL_H_
#define VESK_BASE_TLSSERVER_TESTUTIL_H_

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace testing_util {

// The server: one connection after the other on 127.0.0.1, its port written
// to a file. Modes: "echo" (echoes every byte), "greet" (sends its greeting
// in the same segment as its last handshake bytes, then echoes), "greetclose"
// (greeting, closing message and end of stream in one segment), "split"
// (the greeting's record in two segments), "clientcert" (asks for a client
// certificate). A "-tls12" suffix caps the protocol at TLS 1.2.
inline const char kTlsServerScript[] = R"PY(
import socket, ssl, sys, time
mode, cert, key, cafile, portfile = sys.argv[1:6]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
if mode.endswith('-tls12'):
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    mode = mode[:-6]
if mode == 'clientcert':
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.load_verify_locations(cafile)
ls = socket.socket()
ls.bind(('127.0.0.1', 0))
ls.listen(4)
ls.settimeout(20)
with open(portfile + '.tmp', 'w') as f:
    f.write(str(ls.getsockname()[1]))
import os
os.rename(portfile + '.tmp', portfile)
GREETING = b'greeting from the server'

def serve(conn):
    conn.settimeout(10)
    inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
    obj = ctx.wrap_bio(inc, out, server_side=True)
    while True:
        try:
            obj.do_handshake()
            break
        except ssl.SSLWantReadError:
            if out.pending:
                conn.sendall(out.read())
            data = conn.recv(65536)
            if not data:
                return
            inc.write(data)
        except (ssl.SSLError, OSError):
            return
    pending = out.read()
    if mode in ('greet', 'greetclose'):
        obj.write(GREETING)
        pending += out.read()
        if mode == 'greetclose':
            try:
                obj.unwrap()
            except ssl.SSLError:
                pass
            pending += out.read()
        conn.sendall(pending)
        if mode == 'greetclose':
            conn.shutdown(socket.SHUT_WR)
            time.sleep(0.05)
            return
    elif mode == 'split':
        obj.write(GREETING)
        rec = out.read()
        conn.sendall(pending + rec[:7])
        time.sleep(0.03)
        conn.sendall(rec[7:])
    elif pending:
        conn.sendall(pending)
    while True:
        try:
            data = conn.recv(65536)
        except OSError:
            return
        if not data:
            return
        inc.write(data)
        while True:
            try:
                plain = obj.read(65536)
            except ssl.SSLWantReadError:
                break
            except (ssl.SSLError, OSError):
                return
            if not plain:
                return
            obj.write(plain)
        if out.pending:
            conn.sendall(out.read())

while True:
    try:
        conn, _ = ls.accept()
    except socket.timeout:
        break
    try:
        serve(conn)
    except Exception:
        pass
    finally:
        conn.close()
)PY";

// True only when the command ran and exited with status 0. The shell splits the command into
// words, so callers must quote arguments that contain spaces, as MakeCa does with the subject.
inline bool RunQuiet(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A CA, certificates signed by it and a second CA nobody trusts.
class TestCertificates {
 public:
  // Paths of one certificate and its key.
  struct Pair {
    std::string cert;
    std::string key;
  };

  // Makes the two CAs first, because Sign reads their certificate and key files. The chain stops
  // at the first failure, so the pairs after it keep empty paths. Returns false as well when there
  // is no folder or no openssl.
  bool Make() {
    if (!folder_.ok() || FindProgram("openssl").empty()) return false;
    const std::string& d = folder_.path();
    ca_ = d + "/ca.pem";
    other_ca_ = d + "/otherca.pem";
    if (!MakeCa("ca", "Vesk Test CA") || !MakeCa("otherca", "Stranger CA"))
      return false;
    // The good certificate names both the host and the address, so it serves connections made by
    // either. A lifetime of -1 days puts the end of validity a day before the signing, which gives
    // an expired certificate without waiting or changing the clock.
    return Sign("good", "ca", "DNS:localhost,IP:127.0.0.1", "2", &good_) &&
           Sign("expired", "ca", "DNS:localhost", "-1", &expired_) &&
           Sign("wrongname", "ca", "DNS:other.example", "2", &wrong_name_) &&
           Sign("untrusted", "otherca", "DNS:localhost", "2", &untrusted_);
  }

  const std::string& folder() const { return folder_.path(); }
  const std::string& ca() const { return ca_; }
  const std::string& other_ca() const { return other_ca_; }
  const Pair& good() const { return good_; }
  const Pair& expired() const { return expired_; }
  const Pair& wrong_name() const { return wrong_name_; }
  const Pair& untrusted() const { return untrusted_; }
  // Lets the server put its script and port file next to the certificates. This object must
  // therefore outlive the servers started with it.
  TempFolder& temp() { return folder_; }

 private:
  // An elliptic curve key is quick to generate. With -nodes the key file has no passphrase, so the
  // server can load it without a prompt.
  static constexpr const char* kKey =
      "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

  // Makes a self-signed certificate and its key, for example ca.pem and ca.key for the name "ca".
  // The .srl file is tracked here too, although it appears only when Sign first uses the CA and
  // openssl writes the serial number file.
  bool MakeCa(const std::string& name, const std::string& cn) {
    const std::string& d = folder_.path();
    folder_.Track(d + "/" + name + ".pem");
    folder_.Track(d + "/" + name + ".key");
    folder_.Track(d + "/" + name + ".srl");
    return RunQuiet("openssl req -x509 " + std::string(kKey) + " -keyout " +
                    d + "/" + name + ".key -out " + d + "/" + name +
                    ".pem -days 2 -subj '/CN=" + cn + "'");
  }

  // Works in two steps: a new key with a signing request, then a certificate issued from that
  // request by the CA called ca. The paths in out are set before openssl runs, so they say nothing
  // about success; only the result does.
  bool Sign(const std::string& name, const std::string& ca,
            const std::string& san, const std::string& days, Pair* out) {
    const std::string& d = folder_.path();
    std::string base = d + "/" + name;
    out->cert = folder_.Track(base + ".pem");
    out->key = folder_.Track(base + ".key");
    std::string csr = folder_.Track(base + ".csr");
    // The host names go in through an extension file at the signing step. The subject holds just
    // the label, such as CN=good, which is not a host name that any test connects to.
    std::string ext = folder_.Write(name + ".ext", "subjectAltName=" + san + "\n");
    return RunQuiet("openssl req " + std::string(kKey) + " -keyout " +
                    out->key + " -out " + csr + " -subj '/CN=" + name + "'") &&
           RunQuiet("openssl x509 -req -in " + csr + " -CA " + d + "/" + ca +
                    ".pem -CAkey " + d + "/" + ca + ".key -CAcreateserial" +
                    " -out " + out->cert + " -days " + days + " -extfile " +
                    ext);
  }

  TempFolder folder_;
  std::string ca_;
  std::string other_ca_;
  Pair good_;
  Pair expired_;
  Pair wrong_name_;
  Pair untrusted_;
};

// The python3 server above, stopped by its pid.
class TlsTestServer {
 public:
  // Starts the script in a child process and waits until it has written its port. Call it once per
  // object, since pid_ holds a single child.
  bool Start(TestCertificates* certs, const std::string& mode,
             const TestCertificates::Pair& pair) {
    std::string python = FindProgram("python3");
    if (python.empty()) return false;
    TempFolder& t = certs->temp();
    std::string script = t.Write("server.py", kTlsServerScript);
    std::string portfile = t.Track(t.path() + "/port-" + mode);
    t.Track(portfile + ".tmp");
    // Servers of the same mode share this path within one set of certificates. A file left by an
    // earlier server would be read as the new one's port.
    unlink(portfile.c_str());
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // The order after the script must match the script's own unpacking: mode, certificate, key,
      // CA file, port file. The final null needs its cast because the argument list is variadic.
      execl(python.c_str(), python.c_str(), script.c_str(), mode.c_str(),
            pair.cert.c_str(), pair.key.c_str(), certs->ca().c_str(),
            portfile.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl failed. _exit ends the child without running the exit handlers or
      // flushing the output buffers it copied from the test process.
      _exit(127);
    }
    // Polls for about five seconds, 500 times 10 ms. The script writes the port to a .tmp file and
    // renames it, so a file that exists here holds the complete number.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(portfile);
      if (in >> port_) return true;
      int status;
      // With WNOHANG this returns 0 while the child still runs. If the child has ended, it has now
      // been reaped, and pid_ is reset so that the destructor does not signal a process number
      // that may be in use again.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child may still be running after a timeout. pid_ is kept so that the destructor stops
    // it.
    return false;
  }

  ~TlsTestServer() {
    // This guard matters beyond saving work: kill with -1 would signal every process the user may
    // signal, and with 0 the test's own process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    // Waits for the child to end, so that no zombie process is left behind.
    waitpid(pid_, &status, 0);
  }

  // Stays 0 until Start has succeeded.
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_util
}  // namespace vesk_base

#endif  // VESK_BASE_TLSSERVER_TESTUTIL_H_
