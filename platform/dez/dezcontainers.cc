/*
 * Implements the string operations and the search for a clear bit. The text, copy and string forms
 * all end in DezStringAssign, which alone allocates and keeps the rule that capacity leaves out
 * the closing zero.
 */
#include "platform/dez/dezcontainers.h"

#include <cstring>

namespace platform {

DezString* DezStringConstruct(DezString* s, const DezAllocator* allocator) {
  s->allocator = allocator;
  s->chars = nullptr;
  s->length = 0;
  s->capacity = 0;
  return s;
}

DezString* DezStringConstructFromText(DezString* s, const char* text,
                                      const DezAllocator* allocator) {
  DezStringConstruct(s, allocator);
  // A first assignment that fails has stored no block, so the caller has nothing to destroy.
  return DezStringAssignText(s, text) ? s : nullptr;
}

DezString* DezStringConstructCopy(DezString* s, const DezString* from) {
  DezStringConstruct(s, from->allocator);
  return DezStringAssign(s, from->chars, from->length) ? s : nullptr;
}

void DezStringDestruct(DezString* s) {
  if (s->chars != nullptr) DezRelease(s->allocator, s->chars, static_cast<size_t>(s->capacity) + 1);
  s->chars = nullptr;
  s->length = 0;
  s->capacity = 0;
}

bool DezStringAssign(DezString* s, const void* bytes, size_t n) {
  // The bound keeps both the length and the capacity within 32 bits.
  if (n >= UINT32_MAX || (n > 0 && bytes == nullptr)) return false;
  if (n == 0) {
    // Emptying keeps the block for later use.
    s->length = 0;
    if (s->chars != nullptr) s->chars[0] = '\0';
    return true;
  }
  if (n > s->capacity) {
    // The new block is filled before the old one is released, so running out of memory leaves the
    // contents unchanged.
    char* chars = static_cast<char*>(DezAllocate(s->allocator, n + 1));
    if (chars == nullptr) return false;
    std::memcpy(chars, bytes, n);
    DezStringDestruct(s);
    s->chars = chars;
    s->capacity = static_cast<uint32_t>(n);
  } else {
    // The source may overlap the string's own characters, which memcpy would not allow.
    std::memmove(s->chars, bytes, n);
  }
  s->chars[n] = '\0';
  s->length = static_cast<uint32_t>(n);
  return true;
}

bool DezStringAssignText(DezString* s, const char* text) {
  if (text == nullptr) return DezStringAssign(s, nullptr, 0);
  return DezStringAssign(s, text, std::strlen(text));
}

bool DezStringAssignString(DezString* s, const DezString* from) {
  if (s == from) return true;
  return DezStringAssign(s, from->chars, from->length);
}

const char* DezStringGet(const DezString* s) { return s->chars == nullptr ? "" : s->chars; }

uint32_t DezStringLength(const DezString* s) { return s->length; }

bool DezStringEquals(const DezString* s, const char* text) {
  const size_t n = text == nullptr ? 0 : std::strlen(text);
  // Characters may be null at length 0, so the comparison is skipped then. Text stops at its first
  // zero, so a string holding a zero byte never matches.
  return n == s->length && (n == 0 || std::memcmp(s->chars, text, n) == 0);
}

bool DezStringEqualsIgnoreCase(const DezString* s, const char* text) {
  const size_t n = text == nullptr ? 0 : std::strlen(text);
  if (n != s->length) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s->chars[i];
    char b = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Bits 0, 1 and 3 set give 2 from 0 and 4 from 3; a start past 31 gives -1.
int DezBitSet32FindFirstClear(const DezBitSet32* set, int from) {
  for (int bit = from < 0 ? 0 : from; bit < 32; ++bit) {
    if (!DezBitSet32Test(set, bit)) return bit;
  }
  return -1;
}

}  // namespace platform
