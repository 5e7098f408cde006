#include "vesk/base/signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A receiver that records each call and may run an action from inside it.
class Receiver : public sig::has_slots<> {
 public:
  Receiver(std::string name, Log* log) : name_(std::move(name)), log_(log) {}

  void OnEvent(int v) {
    log_->push_back(name_ + std::to_string(v));
    if (action_)
      action_(v);
  }
  void OnOther(int v) { log_->push_back(name_ + "o" + std::to_string(v)); }

  void set_action(std::function<void(int)> a) { action_ = std::move(a); }

 private:
  std::string name_;
  Log* log_;
  std::function<void(int)> action_;
};

TEST(SignalsTest, CallsInConnectionOrderWithEveryArgument) {
  Log log;
  Receiver a("a", &log), b("b", &log);
  sig::signal1<int> s;
  s(0);  // no connections: nothing happens
  s.connect(&a, &Receiver::OnEvent);
  s.connect(&b, &Receiver::OnEvent);
  s.connect(&a, &Receiver::OnOther);
  s.connect(&a, &Receiver::OnEvent);  // a second connection: called twice
  s.emit(1);
  s(2);
  EXPECT_EQ(log, (Log{"a1", "b1", "ao1", "a1", "a2", "b2", "ao2", "a2"}));

  log.clear();
  s.disconnect(&a);  // every connection to a goes
  s(3);
  EXPECT_EQ(log, (Log{"b3"}));
}

struct Wide : sig::has_slots<> {
  void Zero() { got += "0;"; }
  void Six(int a, const std::string& b, char c, double d, bool e, long f) {
    got += std::to_string(a) + b + c + std::to_string(static_cast<int>(d)) +
           (e ? "t" : "f") + std::to_string(f);
  }
  std::string got;
};

TEST(SignalsTest, ZeroAndSixArguments) {
  Wide w;
  sig::signal0<> s0;
  sig::signal6<int, const std::string&, char, double, bool, long> s6;
  s0.connect(&w, &Wide::Zero);
  s6.connect(&w, &Wide::Six);
  s0();
  s6(1, "two", '3', 4.0, true, 6L);
  EXPECT_EQ(w.got, "0;1two34t6");
}

struct Base : sig::has_slots<> {
  void OnBase(int v) { seen += v; }
  int seen = 0;
};
struct Derived : Base {};

TEST(SignalsTest, SlotMayBeAMemberOfABaseClass) {
  Derived d;
  sig::signal1<int> s;
  s.connect(&d, &Base::OnBase);
  s(5);
  EXPECT_EQ(d.seen, 5);
}

TEST(SignalsTest, EitherSideMayBeDestroyedFirst) {
  Log log;
  auto a = std::make_unique<Receiver>("a", &log);
  Receiver b("b", &log);
  {
    sig::signal1<int> s;
    EXPECT_TRUE(s.is_empty());
    s.connect(a.get(), &Receiver::OnEvent);
    s.connect(&b, &Receiver::OnEvent);
    a.reset();  // the signal must drop its connection to a
    s(1);
    EXPECT_EQ(log, (Log{"b1"}));
    EXPECT_FALSE(s.is_empty());
    s.disconnect(&b);
    EXPECT_TRUE(s.is_empty());
  }
  // The signal is gone; b must not reach it when b goes (ASan would report
  // a use after free here otherwise).
  auto s2 = std::make_unique<sig::signal1<int>>();
  s2->connect(&b, &Receiver::OnEvent);
  s2->disconnect_all();
  s2.reset();
}

TEST(SignalsTest, ChangesDuringEmit) {
  struct Case {
    const char* name;
    // Runs inside a's first call, with the three receivers and the signal.
    std::function<void(sig::signal1<int>&, std::unique_ptr<Receiver>*)> act;
    Log expected;
  };
  const Case kCases[] = {
      {"disconnect a later receiver",
       [](sig::signal1<int>& s, std::unique_ptr<Receiver>* r) {
         s.disconnect(r[2].get());
       },
       {"a1", "b1", "a1"}},
      {"disconnect itself: its later connection is skipped",
       [](sig::signal1<int>& s, std::unique_ptr<Receiver>* r) {
         s.disconnect(r[0].get());
       },
       {"a1", "b1", "c1"}},
      {"destroy itself: the others are still called",
       [](sig::signal1<int>&, std::unique_ptr<Receiver>* r) { r[0].reset(); },
       {"a1", "b1", "c1"}},
      {"destroy a later receiver",
       [](sig::signal1<int>&, std::unique_ptr<Receiver>* r) { r[1].reset(); },
       {"a1", "c1", "a1"}},
      {"receiver drops all its signals",
       [](sig::signal1<int>&, std::unique_ptr<Receiver>* r) {
         r[0]->disconnect_all();
       },
       {"a1", "b1", "c1"}},
      {"signal drops everything",
       [](sig::signal1<int>& s, std::unique_ptr<Receiver>*) {
         s.disconnect_all();
       },
       {"a1"}},
      {"connect during emit: called by the same emit",
       [](sig::signal1<int>& s, std::unique_ptr<Receiver>* r) {
         s.connect(r[1].get(), &Receiver::OnOther);
       },
       {"a1", "b1", "c1", "a1", "bo1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Log log;
    std::unique_ptr<Receiver> r[3] = {std::make_unique<Receiver>("a", &log),
                                      std::make_unique<Receiver>("b", &log),
                                      std::make_unique<Receiver>("c", &log)};
    sig::signal1<int> s;
    s.connect(r[0].get(), &Receiver::OnEvent);
    s.connect(r[1].get(), &Receiver::OnEvent);
    s.connect(r[2].get(), &Receiver::OnEvent);
    s.connect(r[0].get(), &Receiver::OnEvent);
    bool done = false;
    r[0]->set_action([&](int) {
      if (!done) {
        done = true;
        c.act(s, r);
      }
    });
    s(1);
    EXPECT_EQ(log, c.expected);

    // Whatever survived is intact for the next emit.
    for (auto& p : r) {
      if (p)
        p->set_action(nullptr);
    }
    log.clear();
    s(2);
    for (const std::string& entry : log)
      EXPECT_EQ(entry.back(), '2');
  }
}

TEST(SignalsTest, ConnectionAddedByTheLastSlotIsCalledBySameEmit) {
  Log log;
  Receiver a("a", &log), b("b", &log);
  sig::signal1<int> s;
  s.connect(&a, &Receiver::OnEvent);
  bool added = false;
  a.set_action([&](int) {
    if (!added) {
      added = true;
      s.connect(&b, &Receiver::OnEvent);
    }
  });
  s(1);
  EXPECT_EQ(log, (Log{"a1", "b1"}));
}

TEST(SignalsTest, NestedEmitWithRemovalKeepsBothWalksValid) {
  Log log;
  Receiver a("a", &log), b("b", &log), c("c", &log);
  sig::signal1<int> s;
  s.connect(&a, &Receiver::OnEvent);
  s.connect(&b, &Receiver::OnEvent);
  s.connect(&c, &Receiver::OnEvent);
  b.set_action([&](int v) {
    if (v == 1) {
      s.disconnect(&c);
      s(2);  // inner emit sees the removal too
    }
  });
  s(1);
  EXPECT_EQ(log, (Log{"a1", "b1", "a2", "b2"}));
  log.clear();
  s(3);
  EXPECT_EQ(log, (Log{"a3", "b3"}));
}

TEST(SignalsTest, ManyConnectionsAddedDuringEmitAndRemovedFromTheFront) {
  Log log;
  std::vector<std::unique_ptr<Receiver>> r;
  for (int i = 0; i < 12; ++i)
    r.push_back(std::make_unique<Receiver>(std::string(1, 'a' + i), &log));
  sig::signal1<int> s;
  s.connect(r[0].get(), &Receiver::OnEvent);
  s.connect(r[1].get(), &Receiver::OnEvent);
  // The second slot connects ten more while the walk is on it: the
  // connections' storage grows under the walk, which reaches every one.
  bool added = false;
  r[1]->set_action([&](int) {
    if (added)
      return;
    added = true;
    for (int i = 2; i < 12; ++i)
      s.connect(r[i].get(), &Receiver::OnEvent);
  });
  s(1);
  EXPECT_EQ(log, (Log{"a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1", "i1",
                      "j1", "k1", "l1"}));

  // Removing the first connection and some after it keeps the others in
  // their order, from a walk and from outside one.
  log.clear();
  r[0]->set_action([&](int) { s.disconnect(r[5].get()); });
  s(2);
  s.disconnect(r[0].get());
  s.disconnect(r[11].get());
  r[6].reset();
  s(3);
  EXPECT_EQ(log, (Log{"a2", "b2", "c2", "d2", "e2", "g2", "h2", "i2", "j2",
                      "k2", "l2", "b3", "c3", "d3", "e3", "h3", "i3", "j3",
                      "k3"}));
}

// A receiver whose slot holder is not its first base, with a virtual slot.
struct Named {
  virtual ~Named() = default;
  std::string name = "n";
};
struct LaterBase : Named, sig::has_slots<> {
  virtual void OnValue(int v) { got += name + std::to_string(v); }
  std::string got;
};
struct Overriding : LaterBase {
  void OnValue(int v) override { got += "o" + std::to_string(v); }
};

TEST(SignalsTest, SlotOfALaterBaseAndAVirtualSlotReachTheirObject) {
  LaterBase plain;
  Overriding derived;
  sig::signal1<int> s;
  s.connect(&plain, &LaterBase::OnValue);
  s.connect(&derived, &LaterBase::OnValue);  // the override is called
  s(7);
  EXPECT_EQ(plain.got, "n7");
  EXPECT_EQ(derived.got, "o7");
}

TEST(SignalsTest, SlotMayDestroyTheSignal) {
  Log log;
  Receiver a("a", &log), b("b", &log);
  auto s = std::make_unique<sig::signal1<int>>();
  s->connect(&a, &Receiver::OnEvent);
  s->connect(&b, &Receiver::OnEvent);
  a.set_action([&](int) { s.reset(); });
  (*s)(1);  // the emit stops when its signal goes
  EXPECT_EQ(log, (Log{"a1"}));
  EXPECT_EQ(s, nullptr);
}

TEST(SignalsTest, CopiedReceiverGetsTheSameSignals) {
  Log log;
  sig::signal1<int> s1, s2;
  auto a = std::make_unique<Receiver>("x", &log);
  s1.connect(a.get(), &Receiver::OnEvent);
  s2.connect(a.get(), &Receiver::OnOther);

  Receiver copy(*a);  // same name: told apart by count below
  s1(1);
  s2(2);
  EXPECT_EQ(log, (Log{"x1", "x1", "xo2", "xo2"}));

  // The copy's connections are its own: they outlive the original and go
  // with the copy.
  log.clear();
  a.reset();
  s1(3);
  EXPECT_EQ(log, (Log{"x3"}));
  {
    Receiver assigned("y", &log);
    assigned = copy;
    log.clear();
    s1(4);
    EXPECT_EQ(log, (Log{"x4", "x4"}));
  }
  log.clear();
  s1(5);
  EXPECT_EQ(log, (Log{"x5"}));
}

TEST(SignalsTest, CopiedSignalReachesTheSameReceivers) {
  Log log;
  Receiver a("a", &log);
  auto original = std::make_unique<sig::signal1<int>>();
  original->connect(&a, &Receiver::OnEvent);
  sig::signal1<int> copy(*original);
  original.reset();  // a still hears the copy
  copy(1);
  EXPECT_EQ(log, (Log{"a1"}));
}

}  // namespace
