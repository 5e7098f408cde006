// Signals and slots: typed lists of connections, each binding one member
// function of one receiver. Receivers derive from sig::has_slots<>, which
// remembers every signal connected to it, so destroying either side removes
// the connection. Delivery is a direct, synchronous call on the emitting
// thread, in connection order.
//
//   class Listener : public sig::has_slots<> {
//    public:
//     void OnValue(int v);
//   };
//   sig::signal1<int> SignalValue;
//   SignalValue.connect(&listener, &Listener::OnValue);
//   SignalValue(42);
//
// Changes during an emit are honoured: a connection removed before it is
// reached is not called, one added is called by the same emit, and a receiver
// destroyed from inside a slot gets no further calls. Removed connections are
// only marked while an emit is walking the list and are freed when the
// outermost emit returns, so the walk never sees freed memory. A signal may
// even be destroyed by one of its own slots: the emit stops there.
//
// An object and its signals belong to one thread under the single-threaded
// lock policy, the default, which does no locking. Signals whose receivers
// go away on another thread than the one emitting use the global policy:
// one lock, held while any signal of that policy connects, disconnects or
// emits and while its receivers are destroyed, so that a receiver is never
// called once its disconnection has returned.
#ifndef VESK_BASE_SIGNALS_H_
#define VESK_BASE_SIGNALS_H_

#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

namespace sig {

// Lock policy whose lock and unlock do nothing.
class single_threaded {
 public:
  void lock() {}
  void unlock() {}
};

// Lock policy of one recursive lock for the whole process.
class multi_threaded_global {
 public:
  void lock() { mutex().lock(); }
  void unlock() { mutex().unlock(); }

 private:
  static std::recursive_mutex& mutex() {
    static std::recursive_mutex global;
    return global;
  }
};

template <class mt_policy>
class lock_block {
 public:
  explicit lock_block(mt_policy* mtx) : m_mutex(mtx) { m_mutex->lock(); }
  ~lock_block() { m_mutex->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  mt_policy* m_mutex;
};

template <class mt_policy = single_threaded>
class has_slots;

// What a receiver needs to know about a signal connected to it.
template <class mt_policy>
class _signal_base : public mt_policy {
 public:
  virtual ~_signal_base() = default;
  // Forget every connection to |pslot|, without telling it (it is the caller).
  virtual void slot_disconnect(has_slots<mt_policy>* pslot) = 0;
  // Give |newslot| a copy of every connection to |oldslot|.
  virtual void slot_duplicate(const has_slots<mt_policy>* oldslot,
                              has_slots<mt_policy>* newslot) = 0;
};

template <class mt_policy>
class has_slots : public mt_policy {
 public:
  has_slots() = default;

  // The copy receives the same signals as the original.
  has_slots(const has_slots& other) : mt_policy() { copy_from(other); }

  has_slots& operator=(const has_slots& other) {
    if (this != &other) {
      disconnect_all();
      copy_from(other);
    }
    return *this;
  }

  virtual ~has_slots() { disconnect_all(); }

  virtual void signal_connect(_signal_base<mt_policy>* sender) {
    lock_block<mt_policy> lock(this);
    m_senders.insert(sender);
  }

  virtual void signal_disconnect(_signal_base<mt_policy>* sender) {
    lock_block<mt_policy> lock(this);
    m_senders.erase(sender);
  }

  virtual void disconnect_all() {
    lock_block<mt_policy> lock(this);
    for (_signal_base<mt_policy>* sender : m_senders)
      sender->slot_disconnect(this);
    m_senders.clear();
  }

 private:
  void copy_from(const has_slots& other) {
    lock_block<mt_policy> lock(this);
    for (_signal_base<mt_policy>* sender : other.m_senders) {
      sender->slot_duplicate(&other, this);
      m_senders.insert(sender);
    }
  }

  std::set<_signal_base<mt_policy>*> m_senders;
};

// One connection: a receiver and a member function of it, held by value. The
// member function's bytes are kept as they are and turned back into its own
// type by |call|, which the connecting signal picks for the receiver's class:
// a signal's connections are then values, the first of them inside the
// signal itself, and an emit to one receiver reads nothing outside the signal
// but the receiver.
template <class mt_policy, class... Args>
struct _connection {
  // The size of every member function pointer of this ABI (two words).
  static constexpr size_t kMemfunBytes = 2 * sizeof(void*);

  has_slots<mt_policy>* dest;
  void (*call)(has_slots<mt_policy>* dest, const unsigned char* memfun,
               Args... args);
  alignas(void*) unsigned char memfun[kMemfunBytes];
  bool live;

  // The receiver is kept as its slot holder and turned back into its own
  // type only when called: a copy made by has_slots' copy constructor is not
  // yet a complete dest_type when it is connected.
  template <class dest_type>
  static _connection make(has_slots<mt_policy>* pobject,
                          void (dest_type::*pmemfun)(Args...)) {
    static_assert(sizeof(pmemfun) <= kMemfunBytes,
                  "a member function pointer must fit a connection");
    _connection c{pobject, &invoke<dest_type>, {}, true};
    std::memcpy(c.memfun, &pmemfun, sizeof(pmemfun));
    return c;
  }

  template <class dest_type>
  static void invoke(has_slots<mt_policy>* pobject, const unsigned char* bytes,
                     Args... args) {
    void (dest_type::*pmemfun)(Args...);
    std::memcpy(&pmemfun, bytes, sizeof(pmemfun));
    (static_cast<dest_type*>(pobject)->*pmemfun)(args...);
  }
};

// The connections of one signal in connection order: the first inside the
// list object, the others in one array beside it. Entries are copied values,
// so the walk of an emit goes by position and stays valid while slots append.
template <class entry>
class _connection_list {
 public:
  size_t size() const { return m_size; }
  entry& operator[](size_t i) { return i == 0 ? m_first : m_rest[i - 1]; }
  const entry& operator[](size_t i) const {
    return i == 0 ? m_first : m_rest[i - 1];
  }

  void push_back(const entry& e) {
    if (m_size == 0)
      m_first = e;
    else
      m_rest.push_back(e);
    ++m_size;
  }

  // Removes the entries |drop| matches, keeping the order of the others.
  template <class Pred>
  void remove_if(Pred drop) {
    size_t kept = 0;
    for (size_t i = 0; i < m_size; ++i) {
      if (drop((*this)[i]))
        continue;
      if (kept != i)
        (*this)[kept] = (*this)[i];
      ++kept;
    }
    m_rest.resize(kept > 0 ? kept - 1 : 0);
    m_size = kept;
  }

  void clear() {
    m_rest.clear();
    m_size = 0;
  }

 private:
  entry m_first{};
  std::vector<entry> m_rest;
  size_t m_size = 0;
};

// A signal carrying Args...; spelled through the aliases signal0..signal6.
template <class mt_policy, class... Args>
class _signal : public _signal_base<mt_policy> {
 public:
  using slot_holder = has_slots<mt_policy>;

  _signal() = default;

  // The copy is connected to the same receivers.
  _signal(const _signal& other) : _signal_base<mt_policy>() {
    copy_from(other);
  }

  _signal& operator=(const _signal& other) {
    if (this != &other) {
      disconnect_all();
      copy_from(other);
    }
    return *this;
  }

  ~_signal() override {
    disconnect_all();
    // Tell emits still running on the stack that this object is gone.
    for (emit_frame* f = m_frames; f; f = f->outer)
      f->destroyed = true;
  }

  // |pmemfun| may be a member of |pclass|'s class or of one of its bases.
  template <class desttype, class methodclass>
  void connect(desttype* pclass, void (methodclass::*pmemfun)(Args...)) {
    static_assert(std::is_base_of_v<methodclass, desttype>,
                  "the slot must be a member of the receiver's class");
    static_assert(std::is_base_of_v<slot_holder, methodclass>,
                  "the slot's class must derive from sig::has_slots");
    lock_block<mt_policy> lock(this);
    slot_holder* holder = static_cast<methodclass*>(pclass);
    m_connections.push_back(entry::template make<methodclass>(holder, pmemfun));
    holder->signal_connect(this);
  }

  // Removes every connection to |pclass|.
  void disconnect(slot_holder* pclass) {
    lock_block<mt_policy> lock(this);
    remove_connections_to(pclass);
    pclass->signal_disconnect(this);
  }

  // Removes every connection; each receiver forgets this signal.
  void disconnect_all() {
    lock_block<mt_policy> lock(this);
    for (size_t i = 0; i < m_connections.size(); ++i) {
      entry& e = m_connections[i];
      if (!e.live)
        continue;
      e.dest->signal_disconnect(this);
      e.live = false;
    }
    if (m_frames)
      m_has_dead = true;
    else
      m_connections.clear();
  }

  void slot_disconnect(slot_holder* pslot) override {
    lock_block<mt_policy> lock(this);
    remove_connections_to(pslot);
  }

  void slot_duplicate(const slot_holder* oldslot,
                      slot_holder* newslot) override {
    lock_block<mt_policy> lock(this);
    // Appended entries are bound to |newslot| and so are not matched again.
    for (size_t i = 0; i < m_connections.size(); ++i) {
      if (!m_connections[i].live || m_connections[i].dest != oldslot)
        continue;
      entry copy = m_connections[i];
      copy.dest = newslot;
      m_connections.push_back(copy);
    }
  }

  // True while no receiver is connected.
  bool is_empty() {
    lock_block<mt_policy> lock(this);
    for (size_t i = 0; i < m_connections.size(); ++i) {
      if (m_connections[i].live)
        return false;
    }
    return true;
  }

  // Calls every connection in connection order.
  void emit(Args... args) {
    emit_scope scope(this);
    // The walk goes by position and reads the size after each call, so
    // connections appended by a slot are reached; entries are only marked
    // during a walk, never removed. The entry is copied before its call: an
    // append may move the array.
    for (size_t i = 0; i < m_connections.size(); ++i) {
      if (!m_connections[i].live)
        continue;
      const entry e = m_connections[i];
      e.call(e.dest, e.memfun, args...);
      if (scope.frame.destroyed)
        return;  // A slot destroyed this signal; touch nothing more.
    }
  }

  void operator()(Args... args) { emit(args...); }

 private:
  using entry = _connection<mt_policy, Args...>;

  // One per emit in progress on this signal (emits can nest).
  struct emit_frame {
    bool destroyed;
    emit_frame* outer;
  };

  // Holds the lock and registers the frame for one emit; on leaving, the
  // outermost emit frees the connections removed meanwhile.
  class emit_scope {
   public:
// The frame is linked for the scope's life only: the destructor unlinks it,
// or the signal it was linked into is gone. g++ cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    explicit emit_scope(_signal* self)
        : frame{false, self->m_frames}, m_self(self) {
      m_self->lock();
      m_self->m_frames = &frame;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    ~emit_scope() {
      if (frame.destroyed)
        return;
      m_self->m_frames = frame.outer;
      if (!m_self->m_frames && m_self->m_has_dead) {
        m_self->m_connections.remove_if(
            [](const entry& e) { return !e.live; });
        m_self->m_has_dead = false;
      }
      m_self->unlock();
    }
    emit_scope(const emit_scope&) = delete;
    emit_scope& operator=(const emit_scope&) = delete;

    emit_frame frame;

   private:
    _signal* m_self;
  };

  void remove_connections_to(const slot_holder* pslot) {
    if (m_frames) {
      for (size_t i = 0; i < m_connections.size(); ++i) {
        entry& e = m_connections[i];
        if (e.live && e.dest == pslot) {
          e.live = false;
          m_has_dead = true;
        }
      }
    } else {
      m_connections.remove_if(
          [pslot](const entry& e) { return e.dest == pslot; });
    }
  }

  void copy_from(const _signal& other) {
    lock_block<mt_policy> lock(this);
    for (size_t i = 0; i < other.m_connections.size(); ++i) {
      const entry& e = other.m_connections[i];
      if (!e.live)
        continue;
      m_connections.push_back(e);
      e.dest->signal_connect(this);
    }
  }

  _connection_list<entry> m_connections;
  emit_frame* m_frames = nullptr;
  bool m_has_dead = false;
};

template <class mt_policy = single_threaded>
using signal0 = _signal<mt_policy>;
template <class A1, class mt_policy = single_threaded>
using signal1 = _signal<mt_policy, A1>;
template <class A1, class A2, class mt_policy = single_threaded>
using signal2 = _signal<mt_policy, A1, A2>;
template <class A1, class A2, class A3, class mt_policy = single_threaded>
using signal3 = _signal<mt_policy, A1, A2, A3>;
template <class A1, class A2, class A3, class A4,
          class mt_policy = single_threaded>
using signal4 = _signal<mt_policy, A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5,
          class mt_policy = single_threaded>
using signal5 = _signal<mt_policy, A1, A2, A3, A4, A5>;
template <class A1, class A2, class A3, class A4, class A5, class A6,
          class mt_policy = single_threaded>
using signal6 = _signal<mt_policy, A1, A2, A3, A4, A5, A6>;

}  // namespace sig

#endif  // VESK_BASE_SIGNALS_H_
