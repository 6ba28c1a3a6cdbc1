#include "results/sum.h"

#include <charconv>
#include <cmath>
#include <istream>

namespace veltrox {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A name as the list gives it: quotes dropped, blanks around it dropped, and
// "\" separators of lists made on other systems turned into "/".
std::string listedName(const std::string& text) {
  std::string name;
  for (char c : text) {
    if (c == '"') continue;
    name += c == '\\' ? '/' : c;
  }
  return trimmed(name);
}

// The leading decimal number of a field, as atof reads it but always with a
// decimal point; a field without one gives 0.
double leadingNumber(const std::string& field) {
  std::size_t i = 0;
  while (i < field.size() && isBlank(field[i])) ++i;
  if (i < field.size() && field[i] == '+') ++i;
  double value = 0.0;
  const char* begin = field.data() + i;
  const auto result = std::from_chars(begin, field.data() + field.size(), value);
  if (result.ec != std::errc()) return 0.0;
  return value;
}

}  // namespace

SumEntry parseSumLine(const std::string& line, const std::string& prefix) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (fields.size() < 12) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  SumEntry entry;
  entry.name = prefix + listedName(fields[0]);
  // A missing field repeats the last one given. The name never stands for a
  // number: a file called 3room.__a must not get a delay of 3 ms.
  auto numberAt = [&fields](std::size_t index) {
    if (fields.size() == 1) return 0.0;
    return leadingNumber(fields[std::min(index, fields.size() - 1)]);
  };
  entry.delay = numberAt(1) * 0.001;
  for (std::size_t band = 0; band < entry.gains.size(); ++band)
    entry.gains[band] = static_cast<float>(std::pow(10.0, numberAt(band + 2) / 10.0));
  return entry;
}

SumList readSumList(std::istream& in) {
  SumList list;
  std::string line;
  if (std::getline(in, line)) list.prefix = listedName(line);
  if (std::getline(in, line)) list.output = listedName(line);
  while (std::getline(in, line)) {
    if (trimmed(line).empty()) break;
    if (list.entries.size() == MaxSumFiles) {
      list.truncated = true;
      break;
    }
    list.entries.push_back(parseSumLine(line, list.prefix));
  }
  return list;
}

}  // namespace veltrox
