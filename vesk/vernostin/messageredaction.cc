#include "vesk/vernostin/messageredaction.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include "vesk/base/json.h"
#include "vesk/p2p/client/httpportallocatorsession.h"

namespace ostin {

const char kRedacted[] = "REDACTED";

namespace {

const char kKey[] = "kp";
// The method whose element 2[0] is the relay token.
const char kRelayMethod[] = "jf";

// The position of the first |needle| in |text| from |from|, ignoring ASCII
// case; npos when none.
size_t FindNoCase(const std::string& text, const std::string& needle,
                  size_t from = 0) {
  if (needle.empty() || text.size() < needle.size()) return std::string::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() &&
           std::tolower(static_cast<unsigned char>(text[i + k])) ==
               std::tolower(static_cast<unsigned char>(needle[k]))) {
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string::npos;
}

// Replaces the value after every "<name> :" in |text| (by default the relay
// auth header's name). The value ends at a line end, a quote or a backslash
// (a line end escaped in JSON text).
std::string RedactHeaderValues(const std::string& text,
                               const std::string& name = p2p::kRelayAuthHeader) {
  size_t found = FindNoCase(text, name);
  if (found == std::string::npos) return text;
  std::string out;
  size_t pos = 0;
  while (found != std::string::npos) {
    size_t colon = found + name.size();
    while (colon < text.size() && (text[colon] == ' ' || text[colon] == '\t'))
      ++colon;
    if (colon >= text.size() || text[colon] != ':') {
      found = FindNoCase(text, name, found + 1);
      continue;
    }
    size_t value = colon + 1;
    while (value < text.size() && (text[value] == ' ' || text[value] == '\t'))
      ++value;
    size_t end = text.find_first_of("\r\n\"\\", value);
    if (end == std::string::npos) end = text.size();
    out.append(text, pos, value - pos);
    out += kRedacted;
    pos = end;
    found = FindNoCase(text, name, end);
  }
  out.append(text, pos, std::string::npos);
  return out;
}

void SkipBlanks(const std::string& text, size_t* pos) {
  while (*pos < text.size() &&
         std::isspace(static_cast<unsigned char>(text[*pos]))) {
    ++*pos;
  }
}

// |pos| is at an opening quote; returns the position after the closing one
// (or the end of the text when the string is cut short).
size_t EndOfString(const std::string& text, size_t pos) {
  ++pos;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\\') {
      pos += 2;
      continue;
    }
    ++pos;
    if (c == '"') return pos;
  }
  return text.size();
}

// |pos| is at the first character of a value; returns the position after it.
size_t EndOfValue(const std::string& text, size_t pos) {
  if (pos >= text.size()) return pos;
  char c = text[pos];
  if (c == '"') return EndOfString(text, pos);
  if (c == '{' || c == '[') {
    int depth = 0;
    while (pos < text.size()) {
      c = text[pos];
      if (c == '"') {
        pos = EndOfString(text, pos);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        --depth;
        if (depth == 0) return pos + 1;
      }
      ++pos;
    }
    return pos;
  }
  while (pos < text.size()) {
    c = text[pos];
    if (c == ',' || c == '}' || c == ']' ||
        std::isspace(static_cast<unsigned char>(c))) {
      break;
    }
    ++pos;
  }
  return pos;
}

// A text that starts as a "jf" message (its method possibly escaped) keeps
// only its method: the rest may hold the relay token.
bool RedactRelayText(const std::string& text, std::string* out) {
  size_t pos = 0;
  SkipBlanks(text, &pos);
  if (pos >= text.size() || text[pos] != '[') return false;
  ++pos;
  SkipBlanks(text, &pos);
  if (pos >= text.size() || text[pos] != '"') return false;
  const size_t end = EndOfString(text, pos);
  const std::string method = text.substr(pos + 1, end - pos - 2);
  if (method != kRelayMethod && method.find('\\') == std::string::npos)
    return false;
  *out = text.substr(0, end) + ",\"" + kRedacted + "\"";
  return true;
}

std::string RedactText(const std::string& text) {
  std::string relay;
  if (RedactRelayText(text, &relay)) return relay;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '"') {
      out += text[pos++];
      continue;
    }
    size_t end = EndOfString(text, pos);
    out.append(text, pos, end - pos);
    bool is_key = end - pos == sizeof(kKey) + 1 &&
                  text.compare(pos + 1, sizeof(kKey) - 1, kKey) == 0;
    pos = end;
    if (!is_key) continue;
    size_t colon = pos;
    SkipBlanks(text, &colon);
    if (colon >= text.size() || text[colon] != ':') continue;
    size_t value = colon + 1;
    SkipBlanks(text, &value);
    out.append(text, pos, value - pos);
    if (value >= text.size()) {
      pos = value;
      continue;
    }
    out += '"';
    out += kRedacted;
    out += '"';
    pos = EndOfValue(text, value);
  }
  return RedactHeaderValues(out);
}

// |text| cut to at most |bytes| bytes, at the start of a UTF-8 character.
std::string HeadOf(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string CutMessage(const std::string& text, size_t total_bytes) {
  return HeadOf(text, kLoggedMessageBytes) + " ... (" + std::to_string(total_bytes) + " bytes)";
}

// Counts what is written to it and keeps nothing.
class CountingBuffer : public std::streambuf {
 public:
  size_t count() const { return count_; }

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count_ += static_cast<size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++count_;
    return traits_type::not_eof(c);
  }

 private:
  size_t count_ = 0;
};

// The length of |value|'s compact text, written nowhere.
size_t CompactLength(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  CountingBuffer counter;
  std::ostream out(&counter);
  writer->write(value, &out);
  return counter.count();
}

// A copy of |value| that holds about |*budget| bytes of its compact text:
// strings are cut and members or elements past the budget left out. Sets
// |*cut| when anything was left out. The budget also bounds the depth.
Json::Value Trimmed(const Json::Value& value, int64_t* budget, bool* cut) {
  if (value.isString()) {
    const std::string text = value.asString();
    const int64_t room = std::max<int64_t>(*budget - 2, 0);
    *budget -= static_cast<int64_t>(text.size()) + 2;
    if (static_cast<int64_t>(text.size()) <= room) return value;
    *cut = true;
    return Json::Value(HeadOf(text, static_cast<size_t>(room)));
  }
  if (value.isArray()) {
    Json::Value out(Json::arrayValue);
    *budget -= 2;
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      if (*budget <= 0) {
        *cut = true;
        break;
      }
      out.append(Trimmed(value[i], budget, cut));
      *budget -= 1;
    }
    return out;
  }
  if (value.isObject()) {
    Json::Value out(Json::objectValue);
    *budget -= 2;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (*budget <= 0) {
        *cut = true;
        break;
      }
      const std::string name = it.name();
      *budget -= static_cast<int64_t>(name.size()) + 4;
      out[name] = Trimmed(*it, budget, cut);
    }
    return out;
  }
  *budget -= 8;
  return value;
}

}  // namespace

std::string RedactHttpHeaders(const std::string& text) {
  return RedactHeaderValues(text);
}

std::string RedactRequestHeaders(const std::string& text) {
  // "Authorization" also finds "Proxy-Authorization".
  return RedactHeaderValues(RedactHeaderValues(RedactHttpHeaders(text), "Cookie"),
                            "Authorization");
}

void RedactJsonValue(Json::Value* value) {
  if (value->isArray() && value->size() > 2 && (*value)[0].isString() &&
      (*value)[0].asString() == kRelayMethod && (*value)[2].isArray() &&
      !(*value)[2].empty()) {
    (*value)[2][0] = kRedacted;
  }
  // Iterative, so a deeply nested message cannot exhaust the stack.
  std::vector<Json::Value*> pending{value};
  while (!pending.empty()) {
    Json::Value* v = pending.back();
    pending.pop_back();
    if (v->isObject()) {
      for (const std::string& name : v->getMemberNames()) {
        Json::Value& member = (*v)[name];
        if (name == kKey) {
          member = kRedacted;
        } else if (member.isObject() || member.isArray() ||
                   member.isString()) {
          pending.push_back(&member);
        }
      }
    } else if (v->isArray()) {
      for (Json::ArrayIndex i = 0; i < v->size(); ++i) {
        Json::Value& element = (*v)[i];
        if (element.isObject() || element.isArray() || element.isString()) {
          pending.push_back(&element);
        }
      }
    } else if (v->isString()) {
      const std::string text = v->asString();
      const std::string redacted = RedactHeaderValues(text);
      if (redacted != text) *v = redacted;
    }
  }
}

std::string RedactedJsonText(const Json::Value& value, size_t total_bytes) {
  // A little over what is kept: the cut then falls in the text itself.
  int64_t budget = static_cast<int64_t>(kLoggedMessageBytes) + 64;
  bool cut = false;
  Json::Value copy = Trimmed(value, &budget, &cut);
  RedactJsonValue(&copy);
  std::string text = vesk_base::JsonValueToString(copy);
  if (!cut && total_bytes <= kLoggedMessageBytes && text.size() <= kLoggedMessageBytes) {
    return text;
  }
  if (total_bytes == 0) total_bytes = cut ? CompactLength(value) : text.size();
  return CutMessage(text, total_bytes);
}

std::string RedactMessage(const std::string& text) {
  const bool long_text = text.size() > kLoggedMessageBytes;
  // Only text that may hold the key, the relay method or the header name,
  // plainly or with escaped characters, is worth parsing.
  if (text.find("kp") == std::string::npos &&
      text.find("\\u") == std::string::npos &&
      text.find(kRelayMethod) == std::string::npos &&
      FindNoCase(text, p2p::kRelayAuthHeader) == std::string::npos) {
    return long_text ? CutMessage(text, text.size()) : text;
  }
  // Very deep nesting does not parse; the text scan below needs no
  // recursion.
  Json::Value value;
  const bool parsed = vesk_base::ParseJson(text, &value, nullptr);
  if (parsed) return RedactedJsonText(value, long_text ? text.size() : 0);
  if (!long_text) return RedactText(text);
  // The scan copes with a text cut short.
  return CutMessage(RedactText(text.substr(0, kLoggedMessageBytes)), text.size());
}

}  // namespace ostin
