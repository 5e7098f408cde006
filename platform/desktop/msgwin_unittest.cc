#include "platform/desktop/msgwin.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "platform/desktop/msgwinsock.h"
#include "platform/sockets.h"

extern char** environ;

namespace platform {
namespace {

// Every process of this binary publishes into its own runtime folder.
class RuntimeFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (getenv("VESK_HOME")) return;
    char templ[] = "/tmp/vesk-msgwin-test-XXXXXX";
    if (mkdtemp(templ)) {
      folder_ = templ;
      setenv("VESK_HOME", templ, 1);
    }
  }
  void TearDown() override {
    if (!folder_.empty()) {
      std::string command = "rm -rf '" + folder_ + "'";
      int ignored = system(command.c_str());
      (void)ignored;
    }
  }

 private:
  std::string folder_;
};

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RuntimeFolderEnvironment);

// Records the messages a window receives.
struct Recorder {
  std::vector<std::pair<uintptr_t, UINT>> seen;  // (window, message)
  std::vector<WPARAM> wparams;
  LRESULT create_result = 0;
  void* create_param = nullptr;
};

thread_local Recorder* t_recorder = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (t_recorder) {
    t_recorder->seen.push_back({reinterpret_cast<uintptr_t>(hwnd), msg});
    t_recorder->wparams.push_back(wparam);
    if (msg == WM_CREATE) {
      t_recorder->create_param = reinterpret_cast<CREATESTRUCT*>(lparam)->lpCreateParams;
      return t_recorder->create_result;
    }
  }
  if (msg == WM_USER + 1) return static_cast<LRESULT>(wparam * 2);
  if (msg == WM_CLOSE) {
    PostQuitMessage(3);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

const char kClass[] = "MsgWinTestClass";

void EnsureClass() {
  static bool registered = [] {
    WNDCLASSEX wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &RecordingProc;
    wc.lpszClassName = kClass;
    return RegisterClassEx(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
}

HWND MakeWindow(const char* title, HWND parent = nullptr, void* param = nullptr) {
  return CreateWindowEx(0, kClass, title, 0, 0, 0, 0, 0, parent, nullptr, nullptr, param);
}

// Takes every message queued now: a 0 ms timer on a sentinel window is
// taken only after the posted messages.
std::vector<MSG> DrainPosted(HWND sentinel) {
  std::vector<MSG> out;
  SetTimer(sentinel, 77, 0, nullptr);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == sentinel && msg.message == WM_TIMER && msg.wParam == 77) break;
    out.push_back(msg);
  }
  KillTimer(sentinel, 77);
  return out;
}

TEST(MsgWinTest, ClassesAndRegisteredMessages) {
  EnsureClass();
  WNDCLASSEX wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = "msgwintestclass";  // names compare without case
  EXPECT_EQ(0, RegisterClassEx(&wc));
  EXPECT_EQ(ERROR_CLASS_ALREADY_EXISTS, LastWindowError());

  EXPECT_EQ(nullptr, CreateWindowEx(0, "NoSuchClass", "x", 0, 0, 0, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_CANNOT_FIND_WND_CLASS, LastWindowError());

  UINT a = RegisterWindowMessage("MsgWinTest_A");
  UINT b = RegisterWindowMessage("MsgWinTest_B");
  EXPECT_GE(a, kFirstRegisteredMessage);
  EXPECT_LE(a, kLastRegisteredMessage);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, RegisterWindowMessage("msgwintest_a"));
  EXPECT_EQ(0u, RegisterWindowMessage(""));

  HMODULE module = nullptr;
  EXPECT_TRUE(GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<const void*>(&RecordingProc), &module));
  EXPECT_NE(nullptr, module);
}

TEST(MsgWinTest, CreateAndDestroyOrder) {
  EnsureClass();
  Recorder recorder;
  t_recorder = &recorder;
  int param = 0;
  HWND parent = MakeWindow("parent", nullptr, &param);
  ASSERT_NE(nullptr, parent);
  EXPECT_EQ(&param, recorder.create_param);
  HWND child1 = MakeWindow("child1", parent);
  HWND child2 = MakeWindow("child2", parent);
  ASSERT_NE(nullptr, child2);
  EXPECT_EQ(child1, GetWindow(parent, GW_CHILD));
  EXPECT_EQ(child2, GetWindow(child1, GW_HWNDNEXT));
  EXPECT_EQ(nullptr, GetWindow(child2, GW_HWNDNEXT));
  EXPECT_TRUE(IsChild(parent, child2));
  EXPECT_EQ(0, SetWindowLongPtr(parent, GWLP_USERDATA, 42));
  EXPECT_EQ(42, GetWindowLongPtr(parent, GWLP_USERDATA));

  recorder.seen.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  auto p = reinterpret_cast<uintptr_t>(parent);
  auto c1 = reinterpret_cast<uintptr_t>(child1);
  auto c2 = reinterpret_cast<uintptr_t>(child2);
  std::vector<std::pair<uintptr_t, UINT>> expected = {
      {p, WM_DESTROY},   {c1, WM_DESTROY}, {c1, WM_NCDESTROY},
      {c2, WM_DESTROY},  {c2, WM_NCDESTROY}, {p, WM_NCDESTROY}};
  EXPECT_EQ(expected, recorder.seen);
  for (HWND hwnd : {parent, child1, child2}) EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(DestroyWindow(parent));

  // A WM_CREATE result of -1 fails the creation; the handle is not kept.
  recorder.create_result = -1;
  recorder.seen.clear();
  EXPECT_EQ(nullptr, MakeWindow("refused"));
  ASSERT_EQ(3u, recorder.seen.size());
  EXPECT_EQ(WM_DESTROY, recorder.seen[1].second);
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(recorder.seen[0].first)));
  t_recorder = nullptr;
}

TEST(MsgWinTest, PostedOrderFiltersQuitAndDestroyedWindows) {
  EnsureClass();
  HWND a = MakeWindow("a");
  HWND b = MakeWindow("b");
  HWND sentinel = MakeWindow("sentinel");
  ASSERT_TRUE(PostMessage(a, WM_USER + 10, 1, 0));
  ASSERT_TRUE(PostMessage(b, WM_USER + 11, 2, 0));
  ASSERT_TRUE(PostMessage(a, WM_USER + 12, 3, 0));
  PostQuitMessage(5);

  // A filtered look takes only its message and leaves the quit alone.
  MSG msg;
  ASSERT_EQ(1, GetMessage(&msg, nullptr, WM_USER + 11, WM_USER + 11));
  EXPECT_EQ(b, msg.hwnd);
  ASSERT_EQ(1, GetMessage(&msg, a, 0, 0));
  EXPECT_EQ(WPARAM{1}, msg.wParam);
  ASSERT_EQ(1, GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(WPARAM{3}, msg.wParam);
  ASSERT_EQ(0, GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(WM_QUIT, msg.message);
  EXPECT_EQ(WPARAM{5}, msg.wParam);

  // Messages to a destroyed window are dropped, before and after.
  ASSERT_TRUE(PostMessage(b, WM_USER + 13, 0, 0));
  ASSERT_TRUE(DestroyWindow(b));
  EXPECT_FALSE(PostMessage(b, WM_USER + 14, 0, 0));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, LastWindowError());
  EXPECT_EQ(0u, SendMessage(b, WM_USER + 1, 4, 0));
  ASSERT_TRUE(PostMessage(a, WM_USER + 15, 0, 0));
  std::vector<MSG> left = DrainPosted(sentinel);
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(a, left[0].hwnd);
  EXPECT_EQ(-1, GetMessage(&msg, b, 0, 0));
  DestroyWindow(a);
  DestroyWindow(sentinel);
}

TEST(MsgWinTest, SendAcrossThreads) {
  EnsureClass();
  HWND mine = MakeWindow("mine");
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(14, SendMessage(mine, WM_USER + 1, 7, 0));  // same thread: direct

  // Another thread's send is handled while this thread waits in GetMessage,
  // and that thread's window serves our send while it waits for its own.
  std::atomic<HWND> theirs{nullptr};
  std::atomic<LRESULT> their_result{0};
  std::thread other([&] {
    HWND w = MakeWindow("theirs");
    theirs = w;
    their_result = SendMessage(mine, WM_USER + 1, 21, 0);
    // Keep serving until told to close.
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    DestroyWindow(w);
  });
  MSG msg;
  while (!theirs.load() || their_result.load() == 0) {
    SetTimer(mine, 1, 0, nullptr);
    ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
    DispatchMessage(&msg);
  }
  KillTimer(mine, 1);
  EXPECT_EQ(42, their_result.load());
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeout(theirs, WM_USER + 1, 50, 0, SMTO_ABORTIFHUNG, 5000, &result));
  EXPECT_EQ(100u, result);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(mine, &pid), GetWindowThreadProcessId(theirs, nullptr));
  EXPECT_EQ(static_cast<DWORD>(getpid()), pid);
  // WM_CLOSE there posts the quit that ends its loop.
  EXPECT_TRUE(SendMessageTimeout(theirs, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &result));
  other.join();
  EXPECT_FALSE(IsWindow(theirs));
  DestroyWindow(mine);
}

TEST(MsgWinTest, SendToThreadThatDoesNotPumpTimesOut) {
  EnsureClass();
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> release{false};
  std::thread busy([&] {
    hwnd = MakeWindow("busy");
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    DestroyWindow(hwnd);
  });
  while (!hwnd.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  DWORD_PTR result = 7;
  EXPECT_EQ(0, SendMessageTimeout(hwnd, WM_USER + 1, 1, 0, SMTO_ABORTIFHUNG, 30, &result));
  EXPECT_EQ(ERROR_TIMEOUT, LastWindowError());
  EXPECT_EQ(0u, result);
  release = true;
  busy.join();
}

TEST(MsgWinTest, Timers) {
  EnsureClass();
  HWND hwnd = MakeWindow("timers");
  EXPECT_NE(0u, SetTimer(hwnd, 5, 250, nullptr));
  UINT elapse = 0;
  ASSERT_TRUE(GetTimerInfo(hwnd, 5, &elapse));
  EXPECT_EQ(250u, elapse);
  EXPECT_NE(0u, SetTimer(hwnd, 5, 0, nullptr));  // restarted with a new period
  ASSERT_TRUE(GetTimerInfo(hwnd, 5, &elapse));
  EXPECT_EQ(0u, elapse);
  MSG msg;
  ASSERT_EQ(1, GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(WM_TIMER, msg.message);
  EXPECT_EQ(WPARAM{5}, msg.wParam);
  EXPECT_TRUE(KillTimer(hwnd, 5));
  EXPECT_FALSE(GetTimerInfo(hwnd, 5, nullptr));
  EXPECT_FALSE(KillTimer(hwnd, 5));
  SetTimer(hwnd, 6, static_cast<UINT>(-1), nullptr);
  ASSERT_TRUE(GetTimerInfo(hwnd, 6, &elapse));
  EXPECT_EQ(USER_TIMER_MAXIMUM, elapse);
  DestroyWindow(hwnd);
  EXPECT_FALSE(GetTimerInfo(hwnd, 6, nullptr));  // timers go with the window
}

// ---- Socket notifications ----

struct Notes {
  std::vector<std::pair<int, int>> events;  // (event, error)
};

// Pumps the calling thread until |done| or the safety limit (2 s).
void PumpUntil(HWND sentinel, const std::function<bool()>& done) {
  SetTimer(sentinel, 99, 2000, nullptr);
  MSG msg;
  while (!done() && GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == sentinel && msg.message == WM_TIMER && msg.wParam == 99) break;
    DispatchMessage(&msg);
  }
  KillTimer(sentinel, 99);
}

thread_local std::map<uintptr_t, Notes>* t_notes = nullptr;

LRESULT NotesProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 50 && t_notes) {
    (*t_notes)[reinterpret_cast<uintptr_t>(hwnd)].events.push_back(
        {WSAGETSELECTEVENT(lparam), WSAGETSELECTERROR(lparam)});
    (void)wparam;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = [] {
      WNDCLASSEX wc = {};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &NotesProc;
      wc.lpszClassName = "MsgWinNotesClass";
      return RegisterClassEx(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    t_notes = &notes_;
    sentinel_ = Make("sentinel");
  }
  void TearDown() override {
    for (SOCKET s : sockets_) SelectCloseSocket(s);
    for (HWND w : windows_) DestroyWindow(w);
    t_notes = nullptr;
  }
  HWND Make(const char* title) {
    HWND w = CreateWindowEx(0, "MsgWinNotesClass", title, 0, 0, 0, 0, 0, nullptr,
                            nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  SOCKET Tcp() {
    SOCKET s = CreateSocket(AF_INET, SOCK_STREAM, 0);
    sockets_.push_back(s);
    return s;
  }
  std::vector<std::pair<int, int>>& Events(HWND w) {
    return notes_[reinterpret_cast<uintptr_t>(w)].events;
  }
  // A listener on 127.0.0.1 and its address.
  SOCKET Listener(sockaddr_in* addr) {
    SOCKET s = Tcp();
    *addr = {};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, Bind(s, reinterpret_cast<sockaddr*>(addr), sizeof(*addr)));
    EXPECT_EQ(0, Listen(s, 4));
    sockaddr_storage bound;
    socklen_t len = sizeof(bound);
    GetSockName(s, &bound, &len);
    addr->sin_port = reinterpret_cast<sockaddr_in*>(&bound)->sin_port;
    return s;
  }
  // A connection on 127.0.0.1, made with blocking calls: the accepted end,
  // and the client's in |*client|; both are closed at the end of the test.
  SOCKET Accepted(SOCKET* client) {
    sockaddr_in addr;
    SOCKET listener = Listener(&addr);
    *client = Tcp();
    EXPECT_EQ(0, Connect(*client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    SOCKET accepted = Accept(listener, nullptr, nullptr);
    EXPECT_NE(INVALID_SOCKET, accepted);
    sockets_.push_back(accepted);
    return accepted;
  }
  void Pump(const std::function<bool()>& done) { PumpUntil(sentinel_, done); }
  // Handles what is ready now: a 0 ms timer comes after every notification
  // the sockets' current state gives.
  void Settle() {
    SetTimer(sentinel_, 98, 0, nullptr);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == sentinel_ && msg.message == WM_TIMER && msg.wParam == 98) break;
      DispatchMessage(&msg);
    }
    KillTimer(sentinel_, 98);
  }
  static std::vector<std::pair<int, int>> Sorted(std::vector<std::pair<int, int>> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::map<uintptr_t, Notes> notes_;
  HWND sentinel_ = nullptr;
  std::vector<SOCKET> sockets_;
  std::vector<HWND> windows_;
};

TEST_F(SelectTest, ConnectAcceptReadWriteCloseEachOnce) {
  HWND lw = Make("listener");
  HWND cw = Make("client");
  HWND aw = Make("accepted");
  sockaddr_in addr;
  SOCKET listener = Listener(&addr);
  ASSERT_EQ(0, AsyncSelect(listener, lw, WM_USER + 50, FD_ACCEPT));
  SOCKET client = Tcp();
  ASSERT_EQ(0, AsyncSelect(client, cw, WM_USER + 50, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE));
  int rc = SelectConnect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ASSERT_TRUE(rc == 0 || LastSocketError() == WSAEWOULDBLOCK) << LastSocketError();

  Pump([&] { return !Events(lw).empty() && Events(cw).size() >= 2; });
  ASSERT_EQ(1u, Events(lw).size());
  EXPECT_EQ(FD_ACCEPT, Events(lw)[0].first);
  std::vector<std::pair<int, int>> connected = {{FD_CONNECT, 0}, {FD_WRITE, 0}};
  EXPECT_EQ(connected, Events(cw));

  SOCKET accepted = SelectAccept(listener, nullptr, nullptr);
  ASSERT_NE(INVALID_SOCKET, accepted);
  sockets_.push_back(accepted);
  ASSERT_EQ(0, AsyncSelect(accepted, aw, WM_USER + 50, FD_READ | FD_WRITE | FD_CLOSE));

  ASSERT_EQ(3, Send(client, "abc", 3, 0));
  Pump([&] { return Events(aw).size() >= 2; });
  std::vector<std::pair<int, int>> first = {{FD_READ, 0}, {FD_WRITE, 0}};
  EXPECT_EQ(first, Sorted(Events(aw)));
  // More data does not repeat FD_READ until a receive re-enables it.
  ASSERT_EQ(3, Send(client, "def", 3, 0));
  Settle();
  EXPECT_EQ(2u, Events(aw).size());
  char buffer[16];
  EXPECT_EQ(6, SelectRecv(accepted, buffer, sizeof(buffer), 0));
  ASSERT_EQ(3, Send(client, "ghi", 3, 0));
  Pump([&] { return Events(aw).size() >= 3; });
  ASSERT_EQ(3u, Events(aw).size());
  EXPECT_EQ(FD_READ, Events(aw)[2].first);

  // The peer's close: FD_READ for what is left, FD_CLOSE once.
  ASSERT_EQ(0, SelectCloseSocket(client));
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), client));
  EXPECT_EQ(3, SelectRecv(accepted, buffer, sizeof(buffer), 0));
  Pump([&] { return Events(aw).size() >= 4; });
  ASSERT_EQ(4u, Events(aw).size());
  EXPECT_EQ(std::make_pair(static_cast<int>(FD_CLOSE), 0), Events(aw)[3]);
  EXPECT_EQ(0, SelectRecv(accepted, buffer, sizeof(buffer), 0));
  Settle();
  EXPECT_EQ(4u, Events(aw).size());
}

// Readiness hints are only fetched: memory freed since, more lines than a
// socket keeps, and descriptors that are no sockets change nothing of what
// is reported (the checked build would see any read of the freed block).
TEST_F(SelectTest, ReadinessHintsAreOnlyFetched) {
  HWND aw = Make("hinted");
  SOCKET client = INVALID_SOCKET;
  SOCKET accepted = Accepted(&client);
  ASSERT_EQ(0, AsyncSelect(accepted, aw, WM_USER + 50, FD_READ));
  auto freed = std::make_unique<char[]>(256);
  const void* gone = freed.get();
  freed.reset();
  AddReadinessHint(accepted, gone, 256);
  std::vector<char> big(64 * (kReadinessHintLines + 4));
  AddReadinessHint(accepted, big.data(), big.size());
  AddReadinessHint(accepted, nullptr, 64);
  AddReadinessHint(INVALID_SOCKET, big.data(), 64);
  AddReadinessHint(100000, big.data(), 64);

  ASSERT_EQ(3, Send(client, "abc", 3, 0));
  Pump([&] { return !Events(aw).empty(); });
  EXPECT_EQ(std::make_pair(static_cast<int>(FD_READ), 0), Events(aw)[0]);
  char buffer[8];
  EXPECT_EQ(3, SelectRecv(accepted, buffer, sizeof(buffer), 0));
}

TEST_F(SelectTest, WriteAgainOnlyAfterWouldBlock) {
  HWND aw = Make("writer");
  SOCKET client = INVALID_SOCKET;
  SOCKET accepted = Accepted(&client);
  ASSERT_NE(INVALID_SOCKET, accepted);
  ASSERT_EQ(0, AsyncSelect(accepted, aw, WM_USER + 50, FD_WRITE));
  Pump([&] { return !Events(aw).empty(); });
  ASSERT_EQ(1u, Events(aw).size());
  std::vector<char> block(64 * 1024, 'x');
  int sent;
  while ((sent = SelectSend(accepted, block.data(), block.size(), 0)) > 0) {
    Settle();  // a successful send re-enables nothing
    ASSERT_EQ(1u, Events(aw).size());
  }
  ASSERT_EQ(WSAEWOULDBLOCK, LastSocketError());
  // Drain the peer: the space that frees up brings FD_WRITE once more.
  char sink[65536];
  SetNonBlocking(client, true);
  while (Recv(client, sink, sizeof(sink), 0) > 0) {
  }
  Pump([&] { return Events(aw).size() >= 2; });
  EXPECT_EQ(2u, Events(aw).size());
}

// The CPU time of the calling thread, in ms.
double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

TEST_F(SelectTest, UnreadDataKeepsNoWaitAwake) {
  HWND aw = Make("reader");
  SOCKET client = INVALID_SOCKET;
  SOCKET accepted = Accepted(&client);
  ASSERT_NE(INVALID_SOCKET, accepted);
  ASSERT_EQ(0, AsyncSelect(accepted, aw, WM_USER + 50, FD_READ | FD_CLOSE));
  ASSERT_EQ(3, Send(client, "abc", 3, 0));
  Pump([&] { return !Events(aw).empty(); });
  ASSERT_EQ(1u, Events(aw).size());
  // The data stays unread: a wait of 200 ms with nothing to deliver sleeps
  // through (a spinning one would take about all of it).
  const double before = ThreadCpuMs();
  SetTimer(sentinel_, 97, 200, nullptr);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == sentinel_ && msg.message == WM_TIMER && msg.wParam == 97) break;
    DispatchMessage(&msg);
  }
  KillTimer(sentinel_, 97);
  EXPECT_LT(ThreadCpuMs() - before, 50.0);
  EXPECT_EQ(1u, Events(aw).size());
  // The receive re-enables the read: new data is heard again.
  char buffer[8];
  EXPECT_EQ(3, SelectRecv(accepted, buffer, sizeof(buffer), 0));
  ASSERT_EQ(1, Send(client, "d", 1, 0));
  Pump([&] { return Events(aw).size() >= 2; });
  ASSERT_EQ(2u, Events(aw).size());
  EXPECT_EQ(FD_READ, Events(aw)[1].first);
}

// A receive that leaves data behind (a buffer shorter than what waits, a
// peek) brings FD_READ again though nothing more arrives; one that takes it
// all brings none.
TEST_F(SelectTest, ReadThatLeavesDataIsHeardAgain) {
  struct Case {
    const char* name;
    size_t length;
    int flags;
    int left;  // bytes the second, whole receive takes
  } cases[] = {{"a short buffer", 4, 0, 6}, {"a peek", 16, MSG_PEEK, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = Make("reader");
    SOCKET client = INVALID_SOCKET;
    SOCKET accepted = Accepted(&client);
    ASSERT_NE(INVALID_SOCKET, accepted);
    ASSERT_EQ(0, AsyncSelect(accepted, w, WM_USER + 50, FD_READ | FD_WRITE | FD_CLOSE));
    Pump([&] { return !Events(w).empty(); });  // FD_WRITE, the socket being connected
    ASSERT_EQ(10, Send(client, "0123456789", 10, 0));
    Pump([&] { return Events(w).size() >= 2; });
    char buffer[16];
    ASSERT_EQ(static_cast<int>(std::min<size_t>(c.length, 10)),
              SelectRecv(accepted, buffer, c.length, c.flags));
    Pump([&] { return Events(w).size() >= 3; });
    std::vector<std::pair<int, int>> expected = {{FD_WRITE, 0}, {FD_READ, 0}, {FD_READ, 0}};
    EXPECT_EQ(expected, Events(w));
    EXPECT_EQ(c.left, SelectRecv(accepted, buffer, sizeof(buffer), 0));
    Settle();
    EXPECT_EQ(expected, Events(w));
  }
}

TEST_F(SelectTest, SocketsAreHeardWhilePostsKeepComing) {
  HWND aw = Make("reader");
  HWND flood = Make("flood");
  SOCKET client = INVALID_SOCKET;
  SOCKET accepted = Accepted(&client);
  ASSERT_NE(INVALID_SOCKET, accepted);
  ASSERT_EQ(0, AsyncSelect(accepted, aw, WM_USER + 50, FD_READ));
  // Every message of the flood window posts the next, so the queue is
  // never empty; the data must still be heard.
  ASSERT_TRUE(PostMessage(flood, WM_USER + 61, 0, 0));
  ASSERT_EQ(3, Send(client, "abc", 3, 0));
  MSG msg;
  int floods = 0;
  while (Events(aw).empty() && floods < 100000 && GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == flood && msg.message == WM_USER + 61) {
      ++floods;
      ASSERT_TRUE(PostMessage(flood, WM_USER + 61, 0, 0));
    } else {
      DispatchMessage(&msg);
    }
  }
  ASSERT_EQ(1u, Events(aw).size());
  EXPECT_EQ(FD_READ, Events(aw)[0].first);
  Settle();  // the last post of the flood
}

TEST_F(SelectTest, RefusedConnectReportsOnlyTheConnect) {
  HWND cw = Make("refused");
  sockaddr_in addr;
  SOCKET listener = Listener(&addr);
  SelectCloseSocket(listener);  // nothing listens on that port any more
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), listener));
  SOCKET client = Tcp();
  ASSERT_EQ(0, AsyncSelect(client, cw, WM_USER + 50, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE));
  SelectConnect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  Pump([&] { return !Events(cw).empty(); });
  Settle();
  std::vector<std::pair<int, int>> expected = {{FD_CONNECT, WSAECONNREFUSED}};
  EXPECT_EQ(expected, Events(cw));
}

// Selections are kept by descriptor number: one far above the others is
// heard, and after its window has ended the same descriptor, selected for
// another window, reports what it holds and then its close.
TEST_F(SelectTest, HighDescriptorsAndSelectionsThatEndWithTheirWindow) {
  HWND first = Make("first");
  HWND second = Make("second");
  SOCKET client = INVALID_SOCKET;
  SOCKET accepted = Accepted(&client);
  ASSERT_NE(INVALID_SOCKET, accepted);
  const SOCKET high = fcntl(accepted, F_DUPFD_CLOEXEC, 700);
  ASSERT_GE(high, 700);
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), accepted));
  close(accepted);
  sockets_.push_back(high);

  ASSERT_EQ(0, AsyncSelect(high, first, WM_USER + 50, FD_READ | FD_CLOSE));
  ASSERT_EQ(3, Send(client, "abc", 3, 0));
  Pump([&] { return !Events(first).empty(); });
  std::vector<std::pair<int, int>> read = {{FD_READ, 0}};
  EXPECT_EQ(read, Events(first));

  ASSERT_TRUE(DestroyWindow(first));
  windows_.erase(std::find(windows_.begin(), windows_.end(), first));
  // The unread data is reported to the new window as for a new selection.
  ASSERT_EQ(0, AsyncSelect(high, second, WM_USER + 50, FD_READ | FD_CLOSE));
  Pump([&] { return !Events(second).empty(); });
  EXPECT_EQ(read, Events(second));
  char buffer[8];
  EXPECT_EQ(3, SelectRecv(high, buffer, sizeof(buffer), 0));
  ASSERT_EQ(0, SelectCloseSocket(client));
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), client));
  Pump([&] { return Events(second).size() >= 2; });
  Settle();
  std::vector<std::pair<int, int>> then_closed = {{FD_READ, 0}, {FD_CLOSE, 0}};
  EXPECT_EQ(then_closed, Events(second));
  EXPECT_EQ(read, Events(first));
}

// One window may hear many sockets, so the notifications of a socket whose
// selection ends (closed, or cancelled) must leave the queue with it: a
// socket that gets its descriptor next, or the same socket selected anew,
// would otherwise hear what was meant for the old selection.
TEST_F(SelectTest, QueuedNotificationsEndWithTheirSelection) {
  struct Case {
    const char* name;
    bool close;  // else cancelled and selected anew for the close only
  } cases[] = {{"closed, its descriptor taken by a new connection", true},
               {"cancelled, then selected anew", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = Make("shared");
    SOCKET client_a = INVALID_SOCKET, client_b = INVALID_SOCKET;
    SOCKET a = Accepted(&client_a);
    SOCKET b = Accepted(&client_b);
    ASSERT_EQ(0, AsyncSelect(a, w, WM_USER + 50, FD_READ | FD_CLOSE));
    ASSERT_EQ(0, AsyncSelect(b, w, WM_USER + 50, FD_READ | FD_CLOSE));
    ASSERT_EQ(1, Send(client_a, "a", 1, 0));
    ASSERT_EQ(1, Send(client_b, "b", 1, 0));
    // One look at the sockets queues both reads; the first is taken out and
    // not dispatched, the other stays queued.
    MSG first;
    ASSERT_EQ(1, GetMessage(&first, w, WM_USER + 50, WM_USER + 50));
    ASSERT_TRUE(first.wParam == static_cast<WPARAM>(a) ||
                first.wParam == static_cast<WPARAM>(b));
    const SOCKET other = first.wParam == static_cast<WPARAM>(a) ? b : a;
    if (c.close) {
      // A connection with nothing to read takes the descriptor (made first,
      // so that nothing else can take the number in between).
      SOCKET client_c = INVALID_SOCKET;
      SOCKET fresh = Accepted(&client_c);
      ASSERT_EQ(0, SelectCloseSocket(other));
      ASSERT_EQ(other, dup2(fresh, other));
      sockets_.erase(std::find(sockets_.begin(), sockets_.end(), fresh));
      close(fresh);
      ASSERT_EQ(0, AsyncSelect(other, w, WM_USER + 50, FD_READ | FD_CLOSE));
    } else {
      ASSERT_EQ(0, AsyncSelect(other, w, 0, 0));
      ASSERT_EQ(0, AsyncSelect(other, w, WM_USER + 50, FD_CLOSE));
    }
    Settle();
    EXPECT_TRUE(Events(w).empty()) << Events(w).size() << " notifications";
  }
}

TEST_F(SelectTest, BadRequests) {
  HWND w = Make("bad");
  SOCKET s = Tcp();
  EXPECT_EQ(SOCKET_ERROR, AsyncSelect(s, reinterpret_cast<HWND>(uintptr_t{1}), 1, FD_READ));
  EXPECT_EQ(WSAEINVAL, LastSocketError());
  EXPECT_EQ(SOCKET_ERROR, AsyncSelect(INVALID_SOCKET, w, 1, FD_READ));
  int not_a_socket[2];
  ASSERT_EQ(0, pipe(not_a_socket));
  EXPECT_EQ(SOCKET_ERROR, AsyncSelect(not_a_socket[0], w, 1, FD_READ));
  EXPECT_EQ(WSAENOTSOCK, LastSocketError());
  close(not_a_socket[0]);
  close(not_a_socket[1]);
}

// ---- Host look-ups ----

thread_local std::vector<MSG>* t_dns = nullptr;

LRESULT DnsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 51 && t_dns) {
    t_dns->push_back(MSG{hwnd, msg, wparam, lparam, 0, {0, 0}});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST(MsgWinDnsTest, AnswersCancelAndFailure) {
  static bool registered = [] {
    WNDCLASSEX wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DnsProc;
    wc.lpszClassName = "MsgWinDnsClass";
    return RegisterClassEx(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  std::vector<MSG> answers;
  t_dns = &answers;
  HWND w = CreateWindowEx(0, "MsgWinDnsClass", "dns", 0, 0, 0, 0, 0, nullptr, nullptr,
                          nullptr, nullptr);
  alignas(hostent) static char ok_buffer[MAXGETHOSTSTRUCT];
  alignas(hostent) static char cancelled_buffer[MAXGETHOSTSTRUCT];
  alignas(hostent) static char bad_buffer[MAXGETHOSTSTRUCT];
  // A fast resolver may answer a lookup before it can be cancelled: such a
  // lookup cannot be cancelled any more (its answer is left out below), and
  // the next one is tried.
  HANDLE cancelled = nullptr;
  std::vector<WPARAM> answered_first;
  for (int attempt = 0; attempt < 100 && !cancelled; ++attempt) {
    HANDLE lookup = AsyncGetHostByName(w, WM_USER + 51, "localhost", cancelled_buffer,
                                       MAXGETHOSTSTRUCT);
    ASSERT_NE(nullptr, lookup);
    if (CancelAsyncRequest(lookup) == 0)
      cancelled = lookup;
    else
      answered_first.push_back(reinterpret_cast<WPARAM>(lookup));
  }
  ASSERT_NE(nullptr, cancelled);
  EXPECT_EQ(SOCKET_ERROR, CancelAsyncRequest(cancelled));
  HANDLE ok = AsyncGetHostByName(w, WM_USER + 51, "localhost", ok_buffer, MAXGETHOSTSTRUCT);
  HANDLE bad = AsyncGetHostByName(w, WM_USER + 51, "nonexistent.invalid", bad_buffer,
                                  MAXGETHOSTSTRUCT);
  ASSERT_NE(nullptr, ok);
  ASSERT_NE(nullptr, bad);
  EXPECT_EQ(nullptr, AsyncGetHostByName(w, WM_USER + 51, "localhost", ok_buffer + 1, 100));
  EXPECT_EQ(WSAEFAULT, LastSocketError());

  auto own_answers = [&] {
    std::vector<MSG> own;
    for (const MSG& m : answers) {
      if (std::find(answered_first.begin(), answered_first.end(), m.wParam) ==
          answered_first.end())
        own.push_back(m);
    }
    return own;
  };
  PumpUntil(w, [&] { return own_answers().size() >= 2; });
  ASSERT_EQ(2u, own_answers().size());
  for (const MSG& m : own_answers()) {
    EXPECT_NE(reinterpret_cast<WPARAM>(cancelled), m.wParam);
    if (m.wParam == reinterpret_cast<WPARAM>(ok)) {
      ASSERT_EQ(0, WSAGETASYNCERROR(m.lParam));
      const hostent* host = reinterpret_cast<const hostent*>(ok_buffer);
      ASSERT_EQ(AF_INET, host->h_addrtype);
      uint32_t ip;
      memcpy(&ip, host->h_addr_list[0], 4);
      EXPECT_EQ(INADDR_LOOPBACK, ntohl(ip));
      EXPECT_STREQ("localhost", host->h_name);
    } else {
      EXPECT_EQ(reinterpret_cast<WPARAM>(bad), m.wParam);
      EXPECT_NE(0, WSAGETASYNCERROR(m.lParam));
    }
  }
  DestroyWindow(w);
  t_dns = nullptr;
}

// ---- Other processes ----

// The child side of the cross-process tests: run only when spawned by them
// (disabled, so that no run of the tests counts it as a test of its own).
TEST(MsgWinChild, DISABLED_ServeOneWindow) {
  const char* title = getenv("MSGWIN_CHILD_TITLE");
  if (!title) GTEST_SKIP() << "runs only as a child of the cross-process tests";
  if (getenv("MSGWIN_CHILD_REFUSE")) SetPeerUidForTesting(static_cast<long>(geteuid()) + 1);
  EnsureClass();
  HWND hwnd = MakeWindow(title);
  ASSERT_NE(nullptr, hwnd);
  printf("READY\n");
  fflush(stdout);
  if (getenv("MSGWIN_CHILD_HANG")) {
    sleep(3);
    return;
  }
  SetTimer(hwnd, 1, 10000, nullptr);  // the child never outlives a lost parent
  MSG msg;
  int rc;
  while ((rc = GetMessage(&msg, nullptr, 0, 0)) > 0) {
    if (msg.message == WM_TIMER) break;
    DispatchMessage(&msg);
  }
  EXPECT_EQ(0, rc);  // ended by WM_CLOSE -> PostQuitMessage
}

struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child SpawnChild(const std::string& title, const std::vector<std::string>& extra_env) {
  Child child;
  int fds[2];
  if (pipe(fds) != 0) return child;
  std::vector<std::string> env_strings = {"MSGWIN_CHILD_TITLE=" + title};
  for (char** e = environ; *e; ++e) env_strings.push_back(*e);
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=MsgWinChild.DISABLED_ServeOneWindow";
  char exe[] = "/proc/self/exe";
  char disabled[] = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe, filter.data(), disabled, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (posix_spawn(&child.pid, exe, &actions, nullptr, argv, envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  child.out = fds[0];
  return child;
}

bool WaitReady(const Child& child) {
  std::string text;
  char c;
  while (text.find("READY") == std::string::npos && read(child.out, &c, 1) == 1) text += c;
  return text.find("READY") != std::string::npos;
}

int Reap(Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MsgWinRemoteTest, FindSendAndClose) {
  const std::string title = "remote-" + std::to_string(getpid());
  Child child = SpawnChild(title, {});
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(WaitReady(child));

  HWND hwnd = FindWindow(kClass, title.c_str());
  ASSERT_NE(nullptr, hwnd);
  EXPECT_EQ(nullptr, FindWindowEx(nullptr, hwnd, kClass, title.c_str()));
  EXPECT_EQ(nullptr, FindWindow(kClass, "no such title"));
  EXPECT_EQ(hwnd, FindWindow(nullptr, title.c_str()));
  DWORD pid = 0;
  EXPECT_NE(0u, GetWindowThreadProcessId(hwnd, &pid));
  EXPECT_EQ(static_cast<DWORD>(child.pid), pid);

  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeout(hwnd, WM_USER + 1, 21, 0, SMTO_ABORTIFHUNG, 5000, &result));
  EXPECT_EQ(42u, result);
  // Messages that may carry pointers are not taken from another process.
  EXPECT_EQ(0, SendMessageTimeout(hwnd, WM_CREATE, 0, 12345, SMTO_NORMAL, 5000, &result));
  EXPECT_EQ(ERROR_ACCESS_DENIED, LastWindowError());

  ASSERT_TRUE(SendMessageTimeout(hwnd, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));
  EXPECT_EQ(0, Reap(child));
  EXPECT_EQ(0, SendMessageTimeout(hwnd, WM_USER + 1, 1, 0, SMTO_NORMAL, 1000, &result));
  EXPECT_EQ(nullptr, FindWindow(kClass, title.c_str()));
}

TEST(MsgWinRemoteTest, PeerOfAnotherUserIsRefused) {
  const std::string title = "refusing-" + std::to_string(getpid());
  // The child's server takes every peer for another user.
  Child child = SpawnChild(title, {"MSGWIN_CHILD_REFUSE=1"});
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(WaitReady(child));
  EXPECT_EQ(nullptr, FindWindow(kClass, title.c_str()));
  kill(child.pid, SIGTERM);
  Reap(child);
}

TEST(MsgWinRemoteTest, HungWindowTimesOut) {
  const std::string title = "hung-" + std::to_string(getpid());
  Child child = SpawnChild(title, {"MSGWIN_CHILD_HANG=1"});
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(WaitReady(child));
  HWND hwnd = FindWindow(kClass, title.c_str());
  ASSERT_NE(nullptr, hwnd);
  DWORD_PTR result = 0;
  EXPECT_EQ(0, SendMessageTimeout(hwnd, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 100, &result));
  EXPECT_EQ(ERROR_TIMEOUT, LastWindowError());
  kill(child.pid, SIGTERM);
  Reap(child);
}

TEST(MsgWinTest, PowerBroadcastHook) {
  EnsureClass();
  Recorder recorder;
  t_recorder = &recorder;
  HWND hwnd = MakeWindow("power");
  recorder.seen.clear();
  recorder.wparams.clear();
  BroadcastPowerEventForTesting(PBT_APMSUSPEND, 0);
  ASSERT_FALSE(recorder.seen.empty());
  bool seen = false;
  for (size_t i = 0; i < recorder.seen.size(); ++i) {
    if (recorder.seen[i].first == reinterpret_cast<uintptr_t>(hwnd) &&
        recorder.seen[i].second == WM_POWERBROADCAST) {
      seen = seen || recorder.wparams[i] == PBT_APMSUSPEND;
    }
  }
  EXPECT_TRUE(seen);
  DestroyWindow(hwnd);
  t_recorder = nullptr;
}

}  // namespace
}  // namespace platform
