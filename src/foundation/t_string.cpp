#include "foundation/t_string.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace veltrox {

namespace {

constexpr std::uint32_t EmptyCapacity = 7;

std::uint32_t clampCapacity(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xfffffffeu));
}

}  // namespace

TString::TString(const char* text) {
  assign(text);
}

TString::TString(const std::string& text) {
  assign(text.c_str());
}

TString::TString(const TString& other) : TObject(other) {
  assign(other.c_str());
}

TString::TString(TString&& other) noexcept
    : TObject(other), text_(std::move(other.text_)), capacity_(other.capacity_) {
  other.capacity_ = 0;
}

TString& TString::operator=(const TString& other) {
  if (this != &other) assign(other.c_str());
  return *this;
}

TString& TString::operator=(TString&& other) noexcept {
  if (this != &other) {
    text_ = std::move(other.text_);
    capacity_ = other.capacity_;
    other.capacity_ = 0;
  }
  return *this;
}

bool TString::isA(const TObject& other) const {
  return std::strcmp(other.nameOf(), "TString") == 0 || TObject::isA(other);
}

bool TString::read(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  assign(line.c_str());
  return !line.empty();
}

bool TString::write(std::ostream& out) const {
  out << c_str();
  return true;
}

int TString::compare(const TObject& other) const {
  if (std::strcmp(other.nameOf(), "TString") != 0) return TObject::compare(other);
  const int c = std::strcmp(c_str(), static_cast<const TString&>(other).c_str());
  return (c > 0) - (c < 0);
}

std::size_t TString::length() const {
  return text_ ? std::strlen(text_.get()) : 0;
}

bool TString::overlaps(const char* text) const {
  if (!text_ || !text) return false;
  const std::less<const char*> before;
  return !before(text, text_.get()) && before(text, text_.get() + capacity_ + 1);
}

void TString::reserve(std::uint32_t n, bool keep) {
  if (keep) n = clampCapacity(static_cast<std::uint64_t>(n) * 3 / 2);
  auto fresh = std::make_unique<char[]>(static_cast<std::size_t>(n) + 1);
  fresh[0] = '\0';
  if (keep && text_) {
    const std::size_t len = std::min<std::size_t>(length(), n);
    std::memcpy(fresh.get(), text_.get(), len);
    fresh[len] = '\0';
  }
  text_ = std::move(fresh);
  capacity_ = n;
}

char* TString::buffer(unsigned n) {
  if (n != NoIndex && capacity_ < n) reserve(n, true);
  if (!text_) reserve(EmptyCapacity, false);
  return text_.get();
}

TString& TString::assign(const char* text) {
  if (!text || !*text) {
    if (!text_) reserve(EmptyCapacity, false);
    text_[0] = '\0';
    return *this;
  }
  const std::size_t len = std::strlen(text);
  if (len > capacity_ || !text_) {
    // A text from inside this string always fits, so the old buffer is not
    // needed once a new one is made.
    reserve(clampCapacity(len), false);
  }
  std::memmove(text_.get(), text, len);
  text_[len] = '\0';
  return *this;
}

TString& TString::append(const char* text) {
  if (!text || !*text) return *this;
  if (overlaps(text)) return append(std::string(text).c_str());
  const std::size_t old = length();
  const std::size_t add = std::strlen(text);
  if (old + add > capacity_ || !text_) reserve(clampCapacity(old + add), true);
  std::memcpy(text_.get() + old, text, add);
  text_[old + add] = '\0';
  return *this;
}

TString& TString::append(char c) {
  if (c == '\0') return *this;
  const char text[2] = {c, '\0'};
  return append(text);
}

TString& TString::insert(const char* text, unsigned position) {
  if (!text || !*text) return *this;
  if (overlaps(text)) return insert(std::string(text).c_str(), position);
  const std::size_t old = length();
  const std::size_t add = std::strlen(text);
  const std::size_t at = std::min<std::size_t>(position, old);
  if (old + add > capacity_ || !text_) reserve(clampCapacity(old + add), true);
  std::memmove(text_.get() + at + add, text_.get() + at, old - at + 1);
  std::memcpy(text_.get() + at, text, add);
  return *this;
}

TString& TString::removeChars(const char* set) {
  if (!text_ || !set || !*set) return *this;
  char* out = text_.get();
  for (const char* in = text_.get(); *in; ++in) {
    if (!std::strchr(set, *in)) *out++ = *in;
  }
  *out = '\0';
  return *this;
}

TString& TString::dropLeft(unsigned n) {
  if (!text_) return *this;
  const std::size_t len = length();
  std::size_t cut = n;
  if (n == NoIndex) {
    cut = 0;
    while (cut < len && text_[cut] == ' ') ++cut;
  }
  cut = std::min(cut, len);
  std::memmove(text_.get(), text_.get() + cut, len - cut + 1);
  return *this;
}

TString& TString::dropRight(unsigned n) {
  if (!text_) return *this;
  std::size_t len = length();
  if (n == NoIndex) {
    while (len > 0 && text_[len - 1] == ' ') --len;
  } else {
    len -= std::min<std::size_t>(n, len);
  }
  text_[len] = '\0';
  return *this;
}

unsigned TString::find(char c, unsigned from) const {
  const std::string_view v = view();
  const std::size_t at = from < v.size() ? v.find(c, from) : std::string_view::npos;
  return at < NoIndex ? static_cast<unsigned>(at) : NoIndex;
}

unsigned TString::findLast(char c) const {
  const std::size_t at = view().rfind(c);
  return at < NoIndex ? static_cast<unsigned>(at) : NoIndex;
}

TString& TString::toLower() {
  if (!text_) return *this;
  for (char* p = text_.get(); *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  return *this;
}

const char* TString::fileName() const {
  const char* text = c_str();
  if (const char* p = std::strrchr(text, '\\')) return p + 1;
  if (const char* p = std::strrchr(text, '/')) return p + 1;
  if (const char* p = std::strchr(text, ':')) return p + 1;
  return text;
}

const char* TString::extension() const {
  // Only the file name part is searched: a dot in a directory name (as in
  // rooms.v2/hall) is not the start of an extension.
  const char* name = fileName();
  const char* dot = std::strrchr(name, '.');
  if (!dot) return name + std::strlen(name);
  return dot + 1;
}

TString& TString::setExtension(const char* ext) {
  const char* old = extension();
  if (*old) {
    const std::size_t cut = static_cast<std::size_t>(old - c_str()) - 1;
    text_[cut] = '\0';
  }
  if (ext && *ext && *ext != '.') append('.');
  if (ext) append(ext);
  return *this;
}

}  // namespace veltrox
