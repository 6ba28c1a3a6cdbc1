#include "foundation/parameter_file.h"

#include <ctime>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <sstream>

#include "foundation/bounded_line.h"
#include "foundation/number_text.h"

namespace veltrox {

namespace {

std::string remembered;
// The text of the last timeText.
std::string timeBuffer;

constexpr std::size_t TimeTextLimit = 126;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Leading and trailing spaces (the space character only, not tabs).
std::unique_ptr<TString> trimmed(std::string_view text) {
  auto s = std::make_unique<TString>(std::string(text));
  s->dropLeft(NoIndex);
  s->dropRight(NoIndex);
  return s;
}

}  // namespace

ParameterFile::ParameterFile(const char* path, Diagnostics& diagnostics)
    : diagnostics_(diagnostics) {
  imbue(std::locale::classic());
  const char* given = path ? path : "";
  name_ = *given ? std::string(given) : remembered;
  if (remembered.empty() && *given) remembered = given;
  std::error_code ec;
  // A directory opens on POSIX but cannot be read as a file.
  if (!name_.empty() && !std::filesystem::is_directory(name_, ec)) open(name_, std::ios::in);
  if (!is_open() || !good()) {
    setstate(std::ios::failbit);
    diagnostics_.fail("Can't find file %s", given);
  }
}

bool ParameterFile::readLine(std::string& line) {
  if (!readBoundedLine(*this, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

int ParameterFile::findParagraph(const char* name) {
  const std::string_view wanted(name ? name : "");
  bool found = false;
  unsigned lineNumber = 0;
  if (good()) {
    seekg(0, std::ios::beg);
    bool headerSeen = false;
    std::string line;
    while (!found && readLine(line)) {
      ++lineNumber;
      if (!line.empty() && line[0] == '[') {
        const std::size_t close = line.find(']');
        if (close != std::string::npos &&
            equalsIgnoringCase(std::string_view(line).substr(1, close - 1), wanted)) {
          found = true;
        }
        headerSeen = true;
        continue;
      }
      // Before the first header any other line ends the search. After it,
      // blank lines and lines starting with a printable ASCII byte (key
      // lines of other paragraphs, comments) are passed over; a line that
      // starts with a control byte such as a tab or with a byte of 128 and
      // above ends it.
      if (!headerSeen) break;
      if (line.empty()) continue;
      if (static_cast<signed char>(line[0]) >= 10) continue;
      break;
    }
  }
  if (!found) return diagnostics_.fail("Can't find the paragraph [%s]", name ? name : "");

  const std::streampos start = tellg();
  std::string line;
  while (readLine(line)) {
    ++lineNumber;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      if (line.find_first_not_of(" \t") == std::string::npos)
        warnOfKeysAfterBlank(name, lineNumber);
      break;
    }
    keys.set(trimmed(std::string_view(line).substr(0, eq)));
    values.set(trimmed(std::string_view(line).substr(eq + 1)));
  }
  // A paragraph whose key lines reach the end of the file leaves the stream
  // failed; repositioning does not clear that.
  if (!fail()) seekg(start);
  return 1;
}

void ParameterFile::warnOfKeysAfterBlank(const char* paragraph, unsigned blankLine) {
  // The blank line ends the paragraph, so its later keys are not loaded;
  // that is the format, but it loses them without a word. The rest of the
  // paragraph, up to the next header, is looked at for a key line.
  std::string line;
  std::size_t eq = std::string::npos;
  while (eq == std::string::npos && readLine(line) && !(!line.empty() && line[0] == '['))
    eq = line.find('=');
  clear();
  if (eq == std::string::npos) return;
  std::string firstKey = trimmed(std::string_view(line).substr(0, eq))->str();
  if (firstKey.empty()) firstKey = line;
  diagnostics_.warn(
      "%s, line %u: the blank line ends the paragraph [%s]; %s and every key after it are ignored",
      name_.c_str(), blankLine, paragraph ? paragraph : "", firstKey.c_str());
}

unsigned ParameterFile::indexOf(const char* key) const {
  const std::string_view k(key ? key : "");
  for (unsigned i = 0; i < keys.capacity(); ++i) {
    const TString* entry = keys.at(i);
    if (entry && entry->view() == k) return i;
  }
  return NoIndex;
}

const char* ParameterFile::getText(const char* key, const char* defaultText) const {
  const unsigned i = indexOf(key);
  if (i == NoIndex) return defaultText;
  const TString* value = values.at(i);
  return value ? value->c_str() : "";
}

double ParameterFile::getNumber(const char* key, double defaultValue) const {
  const unsigned i = indexOf(key);
  if (i == NoIndex) return defaultValue;
  return leadingNumber(getText(key, ""));
}

int ParameterFile::getFlag(const char* key, int defaultOn) const {
  return flagOf(getText(key, defaultOn ? "1" : "0"));
}

int ParameterFile::flagOf(const char* text) {
  const std::string_view value = text ? text : "";
  for (const char* on : {"1", "On", "True", "Yes", "Ok"}) {
    if (equalsIgnoringCase(value, on)) return 1;
  }
  return 0;
}

void ParameterFile::skipLine() {
  for (std::size_t n = 0;; ++n) {
    const int c = get();
    if (c == traits_type::eof()) diagnostics_.fatalf("Unexpected End of File");
    if (c == '\n') return;
    if (n == MaxLineBytes) diagnostics_.fatalf("Line longer than %zu bytes", MaxLineBytes);
  }
}

int ParameterFile::skipToValue() {
  if (good()) {
    // No key of these files runs to a megabyte before its "=".
    for (std::size_t n = 0; n <= MaxLineBytes; ++n) {
      const int c = get();
      if (c == '=') return 1;
      if (c == '[' || c == traits_type::eof() || !good()) break;
    }
  }
  // At the end every later read fails, which is how callers notice the end
  // of a block.
  clear(rdstate() & ~std::ios::eofbit);
  seekg(0, std::ios::end);
  return 0;
}

const char* ParameterFile::timeText(const char* format) {
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&local, format ? format : "");
  timeBuffer = out.str().substr(0, TimeTextLimit);
  return timeBuffer.c_str();
}

const std::string& ParameterFile::rememberedName() {
  return remembered;
}

void ParameterFile::forgetRememberedName() {
  remembered.clear();
}

}  // namespace veltrox
