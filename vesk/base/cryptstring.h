// A holder of a password that hands the secret out only on request.
//
// The holder forwards to a password object. The only password object this
// system makes is the empty one (every CryptString starts with it), so
// credentials built from a CryptString carry an empty password; other
// password objects can be supplied through the interface below.

#ifndef VESK_BASE_CRYPTSTRING_H_
#define VESK_BASE_CRYPTSTRING_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vesk_base {

class CryptStringImpl {
 public:
  virtual ~CryptStringImpl() = default;
  virtual size_t GetLength() const = 0;
  // Copies the password into |dest|, which holds at least GetLength() bytes
  // (one more with |nullterminate|).
  virtual void CopyTo(char* dest, bool nullterminate) const = 0;
  virtual std::string UrlEncode() const = 0;
  // A new object holding the same password; the caller owns it.
  virtual CryptStringImpl* Copy() const = 0;
  // Replaces the contents of |dest| with the password's bytes.
  virtual void CopyRawTo(std::vector<unsigned char>* dest) const = 0;
};

// The empty password.
class EmptyCryptStringImpl : public CryptStringImpl {
 public:
  size_t GetLength() const override { return 0; }
  void CopyTo(char* dest, bool nullterminate) const override;
  std::string UrlEncode() const override { return std::string(); }
  CryptStringImpl* Copy() const override { return new EmptyCryptStringImpl; }
  void CopyRawTo(std::vector<unsigned char>* dest) const override;
};

class CryptString {
 public:
  CryptString();
  // Holds a copy of |impl|.
  explicit CryptString(const CryptStringImpl& impl);
  CryptString(const CryptString& other);
  CryptString& operator=(const CryptString& other);
  ~CryptString();

  size_t GetLength() const { return impl_->GetLength(); }
  void CopyTo(char* dest, bool nullterminate) const {
    impl_->CopyTo(dest, nullterminate);
  }
  std::string UrlEncode() const { return impl_->UrlEncode(); }
  // A copy of the password object; the caller owns it.
  CryptStringImpl* Copy() const { return impl_->Copy(); }
  void CopyRawTo(std::vector<unsigned char>* dest) const {
    impl_->CopyRawTo(dest);
  }
  // Back to the empty password.
  void Clear();

 private:
  std::unique_ptr<CryptStringImpl> impl_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_CRYPTSTRING_H_
