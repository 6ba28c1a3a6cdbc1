// Acceptance of the bundled examples: the veltrox command traces copies of
// examples/hall and examples/screen in a temporary directory, sums the hall's
// per-source results with examples/sum, and the results are held against what
// a user would check by hand: the files and their sections, the free-field
// direct sound, Eyring's reverberation time, the sum of the per-source
// histograms, and a run cancelled by a quit message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../analysis/rendered_picture.h"
#include "support/iso_air.h"
#include "support/temp_dir.h"

extern char** environ;

namespace veltrox {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Bands = std::array<double, 10>;

constexpr double Pi = 3.14159265358979323846;
constexpr std::array<double, 10> BandHz = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// ---------------------------------------------------------------- running

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quoted(const fs::path& p) {
  std::string q = "'";
  q += p.string();
  q += '\'';
  return q;
}

// Runs the veltrox command with its standard input from /dev/null, so that
// no question waits for an answer.
Outcome veltrox(const std::string& arguments, const fs::path& scratch) {
  const fs::path errFile = scratch / ".stderr";
  const std::string line =
      std::string(VELTROX_COMMAND) + " " + arguments + " </dev/null 2>" + quoted(errFile);
  Outcome o;
  std::FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return o;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    o.out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  std::ifstream err(errFile);
  std::ostringstream s;
  s << err.rdbuf();
  o.err = s.str();
  return o;
}

// Copies the input files of an example (not the results a user may have left
// there by running it) into the directory.
fs::path copyExample(const std::string& name, const fs::path& into) {
  const fs::path from = fs::path(VELTROX_SOURCE_DIR) / "examples" / name;
  const fs::path to = into / name;
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string file = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    const bool input =
        ext == ".ray" || ext == ".INI" || ext == ".mat" || ext == ".spk" || ext == ".lst";
    if (!entry.is_regular_file() || !input || file == "ball.ray" || file == "escaped.ray") continue;
    fs::copy_file(entry.path(), to / file);
  }
  return to;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

double leadingNumber(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// ---------------------------------------------------------------- results files

struct Receiver {
  std::array<double, 3> position{};
  double directWave = 0;
  std::vector<Bands> classes;
  Bands total() const {
    Bands t{};
    for (const Bands& c : classes)
      for (std::size_t i = 0; i < 10; ++i) t[i] += c[i];
    return t;
  }
};

struct SourceSection {
  Bands powerDb{};
  std::array<double, 3> position{};
  std::array<double, 3> direction{};
  std::string name;
  std::string number;
};

struct ResultsFile {
  std::vector<std::string> sections;                               // in file order
  std::map<std::string, std::map<std::string, std::string>> keys;  // of the key = value sections
  std::vector<SourceSection> sources;
  std::vector<Receiver> receivers;
  std::string value(const std::string& section, const std::string& key) const {
    const auto s = keys.find(section);
    if (s == keys.end()) return {};
    const auto k = s->second.find(key);
    return k == s->second.end() ? std::string() : k->second;
  }
  double number(const std::string& section, const std::string& key) const {
    return leadingNumber(value(section, key));
  }
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Reads a results file in the labelled layout (Format 1.2 and above).
ResultsFile readResults(const fs::path& p) {
  ResultsFile r;
  std::ifstream in(p);
  std::string line, section;
  Receiver* rec = nullptr;
  bool inClasses = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      r.sections.push_back(section);
      rec = nullptr;
      inClasses = false;
      if (section.rfind("Microphone_", 0) == 0) {
        r.receivers.emplace_back();
        rec = &r.receivers.back();
      }
      if (section == "Source") r.sources.emplace_back();
      continue;
    }
    if (rec) {
      if (line.empty()) {
        inClasses = false;
        continue;
      }
      if (inClasses) {
        const auto v = numbers(line);
        Bands b{};
        for (std::size_t i = 0; i < 10 && i < v.size(); ++i) b[i] = v[i];
        rec->classes.push_back(b);
        continue;
      }
      const auto eq = line.find('=');
      const std::string key = trim(line.substr(0, eq));
      const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      if (key == "Position") {
        const auto v = numbers(value);
        for (std::size_t i = 0; i < 3 && i < v.size(); ++i) rec->position[i] = v[i];
      } else if (key == "Direct Wave") {
        rec->directWave = leadingNumber(value);
      } else if (key == "Impulse response") {
        inClasses = true;
      }
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos || section.empty()) continue;
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    if (section == "Source" && !r.sources.empty()) {
      SourceSection& s = r.sources.back();
      const auto v = numbers(value);
      if (key == "Power")
        for (std::size_t i = 0; i < 10 && i < v.size(); ++i) s.powerDb[i] = v[i];
      if (key == "Position")
        for (std::size_t i = 0; i < 3 && i < v.size(); ++i) s.position[i] = v[i];
      if (key == "Direction")
        for (std::size_t i = 0; i < 3 && i < v.size(); ++i) s.direction[i] = v[i];
      if (key == "Name") s.name = value;
      if (key == "Number") s.number = value;
    }
    r.keys[section].emplace(key, value);
  }
  return r;
}

// ---------------------------------------------------------------- the model

struct Surface {
  std::string kind;
  unsigned flags = 0;
  unsigned material = 0;
  std::vector<std::array<double, 3>> vertices;
};

struct Model {
  unsigned topLevelEntities = 0;  // what [Model] reports after "Walls"
  // Boundary surfaces as the tracer meets them: a wall's face less its
  // openings, and the openings (doors, holes) with their own materials.
  std::vector<Surface> faces;
  std::vector<std::pair<Surface, double>> pieces;  // surface and its exposed area
};

std::array<double, 3> sub(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length(const std::array<double, 3>& a) {
  return std::sqrt(dot(a, a));
}
double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return length(sub(a, b));
}

// Area vector of a planar polygon: its length is the area, its direction the
// normal of the first vertices' turning.
std::array<double, 3> areaVector(const Surface& s) {
  std::array<double, 3> sum{};
  for (std::size_t i = 1; i + 1 < s.vertices.size(); ++i) {
    const auto c = cross(sub(s.vertices[i], s.vertices[0]), sub(s.vertices[i + 1], s.vertices[0]));
    for (int k = 0; k < 3; ++k) sum[k] += c[k] / 2;
  }
  return sum;
}

Model readModel(const fs::path& p) {
  std::istringstream in(readText(p));
  in.imbue(std::locale::classic());
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  Model m;
  std::size_t at = 1;  // after EntityList
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto surface = [&](const std::string& kind) {
    Surface s;
    s.kind = kind;
    s.flags = static_cast<unsigned>(std::stoul(words.at(at++)));
    s.material = static_cast<unsigned>(std::stoul(words.at(at++)));
    const unsigned n = static_cast<unsigned>(std::stoul(words.at(at++)));
    for (unsigned i = 0; i < n; ++i) {
      s.vertices.push_back(
          {std::stod(words.at(at)), std::stod(words.at(at + 1)), std::stod(words.at(at + 2))});
      at += 3;
    }
    return s;
  };
  while (at < words.size()) {
    const std::string w = lower(words[at++]);
    if (w == "end") break;
    if (w == "source") {
      at += 8;
    } else if (w == "receiver") {
      at += 6;
    } else if (w == "face") {
      ++m.topLevelEntities;
      Surface s = surface("face");
      m.pieces.emplace_back(s, length(areaVector(s)));
      m.faces.push_back(s);
    } else if (w == "wall") {
      ++m.topLevelEntities;
      std::vector<Surface> members;
      for (std::string k; (k = lower(words.at(at++))) != "end";) members.push_back(surface(k));
      const auto face = std::find_if(members.rbegin(), members.rend(),
                                     [](const Surface& s) { return s.kind == "face"; });
      double exposed = length(areaVector(*face));
      for (const Surface& s : members) {
        if (&s == &*face) continue;
        exposed -= length(areaVector(s));
        m.pieces.emplace_back(s, length(areaVector(s)));
      }
      m.pieces.emplace_back(*face, exposed);
      m.faces.push_back(*face);
    } else {
      ADD_FAILURE() << "the examples use no " << w;
      break;
    }
  }
  return m;
}

// The air volume enclosed by faces whose normals all point into the room.
double enclosedVolume(const Model& m) {
  double v = 0;
  for (const Surface& s : m.faces) v -= dot(s.vertices[0], areaVector(s)) / 3;
  return v;
}

// One field of veltrox.mat (1 absorption, 2 transmission loss, 3
// scattering) for every code, band 31.5 Hz first.
std::map<unsigned, Bands> readMaterials(const fs::path& p, int field) {
  std::map<unsigned, Bands> table;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    const long code = std::strtol(line.c_str(), nullptr, 10);
    if (code < 0 || code >= 1024) break;
    auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    for (int f = 1; f < field && comma != std::string::npos; ++f) comma = line.find(',', comma + 1);
    if (comma == std::string::npos) continue;
    const auto next = line.find(',', comma + 1);
    const auto v = numbers(
        line.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1));
    Bands b{};
    for (std::size_t i = 0; i < 10 && i < v.size(); ++i) b[i] = v[i];
    table[static_cast<unsigned>(code)] = b;
  }
  return table;
}

// Directivity factors of a rotationally symmetric .spk file: [band][column].
std::vector<std::array<double, 36>> readSymmetricSpeaker(const fs::path& p) {
  std::vector<std::array<double, 36>> bands;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Row 0,", 0) != 0) continue;
    std::array<double, 36> row{};
    std::istringstream cells(line);
    std::string cell;
    std::getline(cells, cell, ',');
    std::getline(cells, cell, ',');
    for (double& v : row) {
      std::getline(cells, cell, ',');
      v = std::trunc(std::strtod(cell.c_str(), nullptr) * 1000.0) / 1000.0;
    }
    bands.push_back(row);
  }
  return bands;
}

double soundSpeed(const ResultsFile& r) {
  return 20.05 * std::sqrt(r.number("Parameters", "Temperature") + 273.16);
}

// Energy factor of spreading and air absorption over r metres in band i:
// the ISO 9613-1 air (20 °C unless said) over 4 pi r^2, computed here
// independently of the library.
double freeField(std::size_t band, double r, double humidity, double celsius = 20.0) {
  return testing::isoAirFactor(static_cast<int>(band), r, celsius, humidity) / (4 * Pi * r * r);
}

// ---------------------------------------------------------------- the tests

TEST(Examples, HallWritesOneResultsFileWithEverySectionPerSource) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  const Outcome o = veltrox("-C " + quoted(hall) + " trace hall -L4", dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(fs::exists(hall / "hall.___"));
  const Model model = readModel(hall / "hall.ray");
  const std::vector<std::string> order = {"Version", "File",       "Model",
                                          "Source",  "Statistics", "Parameters"};
  for (const char* name : {"hall.__a", "hall.__b"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(hall / name));
    const ResultsFile r = readResults(hall / name);
    ASSERT_GE(r.sections.size(), order.size() + 9);
    EXPECT_EQ(std::vector<std::string>(r.sections.begin(), r.sections.begin() + 6), order);
    for (std::size_t k = 0; k < 8; ++k)
      EXPECT_EQ(r.sections[6 + k], "Microphone_" + std::to_string(k + 1));
    EXPECT_EQ(r.sections.back(), "End");
    EXPECT_EQ(r.value("File", "Name"), name);
    EXPECT_EQ(r.value("File", "Revision"), "1");
    EXPECT_EQ(r.value("Model", "Microphones"), "8");
    EXPECT_EQ(r.value("Model", "Sources"), "2");
    EXPECT_EQ(r.value("Model", "Walls"), std::to_string(model.topLevelEntities));
    EXPECT_EQ(r.value("Model", "Obstructing"), "0");
    EXPECT_EQ(r.value("Statistics", "Pyramids traced"), "128");
    EXPECT_EQ(r.value("Parameters", "Level"), "4");
    ASSERT_EQ(r.sources.size(), 1u);
    EXPECT_EQ(r.sources[0].number, std::string(name) == "hall.__a" ? "1 of 2" : "2 of 2");
    // One second in 1 ms classes: classes 0 to 1000.
    ASSERT_EQ(r.receivers.size(), 8u);
    for (const Receiver& rec : r.receivers) EXPECT_EQ(rec.classes.size(), 1001u);
  }
}

// With History 0 only the direct sound is traced, so each receiver's whole
// histogram is the free-field energy of its source.
TEST(Examples, HallDirectSoundIsTheFreeFieldSound) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  const Outcome o = veltrox("-C " + quoted(hall) + " trace hall -L6 -H0", dir.path());
  ASSERT_EQ(o.status, 0) << o.err;

  const ResultsFile omni = readResults(hall / "hall.__a");
  ASSERT_EQ(omni.sources.size(), 1u);
  ASSERT_EQ(omni.receivers.size(), 8u);
  const double c = soundSpeed(omni);
  const double humidity = omni.number("Parameters", "Humidity");
  const double precision = omni.number("Parameters", "Precision");
  for (const Receiver& rec : omni.receivers) {
    const double r = distance(rec.position, omni.sources[0].position);
    SCOPED_TRACE("omnidirectional source, receiver at distance " + std::to_string(r));
    EXPECT_NEAR(rec.directWave, r / c, 2e-6);
    const Bands total = rec.total();
    for (std::size_t i = 0; i < 10; ++i) {
      const double expected =
          std::pow(10.0, omni.sources[0].powerDb[i] / 10) * freeField(i, r, humidity);
      EXPECT_NEAR(total[i], expected, 1e-3 * expected) << BandHz[i] << " Hz";
    }
    const auto k = static_cast<std::size_t>(std::floor(r / c / precision));
    ASSERT_LT(k + 1, rec.classes.size());
    EXPECT_NEAR(rec.classes[k][5] + rec.classes[k + 1][5], total[5], 1e-6 * total[5])
        << "direct sound's class";
  }

  // The loudspeaker emits along each pyramid's axis, not along the exact
  // direction to the receiver; at Level 6 the axis lies within about 9
  // degrees of it, and the table has a column every 10 degrees: the factor
  // found lies between the table's factors within 12 degrees either side.
  const ResultsFile speaker = readResults(hall / "hall.__b");
  ASSERT_EQ(speaker.sources.size(), 1u);
  const auto table = readSymmetricSpeaker(hall / "loudspeaker.spk");
  ASSERT_EQ(table.size(), 10u);
  const SourceSection& s = speaker.sources[0];
  for (const Receiver& rec : speaker.receivers) {
    const double r = distance(rec.position, s.position);
    const double cosine =
        dot(sub(rec.position, s.position), s.direction) / (r * length(s.direction));
    const double theta = std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / Pi;
    const int low = static_cast<int>(std::lround(std::max(0.0, theta - 12) / 10));
    const int high = static_cast<int>(std::lround(std::min(180.0, theta + 12) / 10));
    const Bands total = rec.total();
    for (std::size_t i = 0; i < 10; ++i) {
      double least = 1e300, most = 0;
      for (int col = low; col <= high; ++col) {
        least = std::min(least, table[i][static_cast<std::size_t>(col)]);
        most = std::max(most, table[i][static_cast<std::size_t>(col)]);
      }
      const double free = std::pow(10.0, s.powerDb[i] / 10) * freeField(i, r, humidity);
      EXPECT_GE(total[i] / free, least * (1 - 1e-3))
          << "loudspeaker, " << BandHz[i] << " Hz, theta " << theta;
      EXPECT_LE(total[i] / free, most * (1 + 1e-3))
          << "loudspeaker, " << BandHz[i] << " Hz, theta " << theta;
    }
  }
}

// With -S1 the hit-level file lists the direct sound of every receiver, one
// record each, sorted by receiver: number, source, time, ten energies and an
// empty path.
TEST(Examples, HallHitFileListsEachReceiversDirectSound) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  const Outcome o = veltrox("-C " + quoted(hall) + " trace hall -L4 -S1", dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  const ResultsFile r = readResults(hall / "hall.__a");
  ASSERT_EQ(r.sources.size(), 1u);
  const double c = soundSpeed(r);
  const double humidity = r.number("Parameters", "Humidity");
  std::istringstream in(readText(hall / "hall.@_a"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), r.receivers.size()) << "hall.@_a";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(lines[k]);
    char receiverField[5] = {}, sourceField[4] = {};
    lines[k].copy(receiverField, 4);
    lines[k].copy(sourceField, 3, 5);
    EXPECT_EQ(std::atoi(receiverField), static_cast<int>(k + 1));
    EXPECT_EQ(std::atoi(sourceField), 1);
    std::string text = lines[k];
    std::replace(text.begin(), text.end(), ',', ' ');
    const auto v = numbers(text);
    ASSERT_EQ(v.size(), 14u);
    const double distanceToSource = distance(r.receivers[k].position, r.sources[0].position);
    EXPECT_NEAR(v[2], distanceToSource / c, 1e-5);
    const double expected =
        std::pow(10.0, r.sources[0].powerDb[5] / 10) * freeField(5, distanceToSource, humidity);
    EXPECT_NEAR(v[3 + 5], expected, 1e-3 * expected);
    EXPECT_EQ(v[13], 0);
  }
  EXPECT_TRUE(fs::exists(hall / "hall.@_b"));
}

// Reads the report's CSV: T30 of every receiver, band 31.5 Hz first.
std::vector<std::array<double, 10>> reportedT30(const std::string& csv) {
  std::vector<std::array<double, 10>> perReceiver;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  auto split = [](const std::string& text) {
    std::vector<std::string> cells(1);
    bool quote = false;
    for (char ch : text) {
      if (ch == '"')
        quote = !quote;
      else if (ch == ',' && !quote)
        cells.emplace_back();
      else
        cells.back() += ch;
    }
    return cells;
  };
  const auto header = split(line);
  const auto column = std::find(header.begin(), header.end(), "T30") - header.begin();
  const auto receiverColumn = std::find(header.begin(), header.end(), "receiver") - header.begin();
  if (column >= static_cast<long>(header.size()) ||
      receiverColumn >= static_cast<long>(header.size()))
    return {};
  std::string lastReceiver;
  std::size_t band = 0;
  while (std::getline(in, line)) {
    const auto cells = split(line);
    if (cells.size() <= static_cast<std::size_t>(column)) continue;
    // The summary's rows (receiver "n", "mean", ...) follow the receivers'.
    const std::string& receiver = cells[static_cast<std::size_t>(receiverColumn)];
    if (receiver.empty() || receiver.find_first_not_of("0123456789") != std::string::npos) break;
    if (cells[static_cast<std::size_t>(receiverColumn)] != lastReceiver) {
      lastReceiver = cells[static_cast<std::size_t>(receiverColumn)];
      perReceiver.emplace_back();
      perReceiver.back().fill(NAN);
      band = 0;
    }
    const std::string& cell = cells[static_cast<std::size_t>(column)];
    if (band < 10)
      perReceiver.back()[band] = cell.empty() ? NAN : std::strtod(cell.c_str(), nullptr);
    ++band;
  }
  return perReceiver;
}

// Eyring's formula for the hall, from the model's volume and surfaces and the
// materials file, with the air's absorption of ISO 9613-1.
Bands eyring(const Model& model, const std::map<unsigned, Bands>& absorption, double c,
             double humidity) {
  const double volume = enclosedVolume(model);
  Bands t{};
  for (std::size_t i = 0; i < 10; ++i) {
    double area = 0, absorbed = 0;
    for (const auto& [surface, exposed] : model.pieces) {
      area += exposed;
      absorbed += exposed * absorption.at(surface.material)[i];
    }
    const double mean = absorbed / area;
    // Energy nepers per metre.
    const double air = -std::log(testing::isoAirFactor(static_cast<int>(i), 1.0, 20.0, humidity));
    t[i] = 24 * std::log(10.0) * volume / (c * (-area * std::log(1 - mean) + 4 * air * volume));
  }
  return t;
}

// Fitzroy's formula for a room whose absorption is spread unevenly over its
// three pairs of opposite surfaces: each direction's surfaces decay with
// their own mean absorption, weighted by their share of the area. Every
// piece counts for the axis its normal is nearest to.
Bands fitzroy(const Model& model, const std::map<unsigned, Bands>& absorption, double c,
              double humidity) {
  const double volume = enclosedVolume(model);
  Bands t{};
  for (std::size_t i = 0; i < 10; ++i) {
    double area[3] = {}, absorbed[3] = {};
    for (const auto& [surface, exposed] : model.pieces) {
      const auto n = areaVector(surface);
      const int axis = std::fabs(n[0]) >= std::max(std::fabs(n[1]), std::fabs(n[2])) ? 0
                       : std::fabs(n[1]) >= std::fabs(n[2])                          ? 1
                                                                                     : 2;
      area[axis] += exposed;
      absorbed[axis] += exposed * absorption.at(surface.material)[i];
    }
    const double total = area[0] + area[1] + area[2];
    const double air = -std::log(testing::isoAirFactor(static_cast<int>(i), 1.0, 20.0, humidity));
    double sum = 0;
    for (int a = 0; a < 3; ++a)
      sum += area[a] / total / (-total * std::log(1 - absorbed[a] / area[a]) + 4 * air * volume);
    t[i] = 24 * std::log(10.0) * volume / c * sum;
  }
  return t;
}

// The reverberation time that the report gives for the omnidirectional source
// against the diffuse-field formulas, in every band from 31.5 Hz to 16 kHz
// (the air's absorption makes the high bands a check of its law too), at the
// example's own settings (Level 8, diffusion on). The hall's absorption lies
// mostly on its floor (seats) and ceiling, and most of its walls scatter
// little: its decay is slower than Eyring's, whose diffuse field mixes every
// path, and a little slower than Fitzroy's, which gives each pair of opposite
// surfaces a decay of its own but still mixes within each.
TEST(Examples, HallReverberationTimeLiesBetweenEyringAndFitzroy) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  const Outcome traced = veltrox("-C " + quoted(hall) + " trace hall", dir.path());
  ASSERT_EQ(traced.status, 0) << traced.err;
  const Outcome report = veltrox("report --csv " + quoted(hall / "hall.__a"), dir.path());
  ASSERT_EQ(report.status, 0) << report.err;
  const auto t30 = reportedT30(report.out);
  ASSERT_EQ(t30.size(), 8u) << report.out;

  const ResultsFile r = readResults(hall / "hall.__a");
  EXPECT_EQ(r.value("Parameters", "Diffusion"), "On");
  const Model model = readModel(hall / "hall.ray");
  EXPECT_NEAR(enclosedVolume(model), 316.8, 1e-9);
  const auto absorption = readMaterials(hall / "veltrox.mat", 1);
  const double humidity = r.number("Parameters", "Humidity");
  const Bands lower = eyring(model, absorption, soundSpeed(r), humidity);
  const Bands upper = fitzroy(model, absorption, soundSpeed(r), humidity);
  for (std::size_t i = 0; i < 10; ++i) {
    double sum = 0;
    int count = 0;
    for (const auto& receiver : t30) {
      if (std::isnan(receiver[i])) continue;
      sum += receiver[i];
      ++count;
    }
    ASSERT_EQ(count, 8) << BandHz[i] << " Hz: the report gives no T30 for some receivers";
    const double mean = sum / count;
    EXPECT_GT(mean, 0.95 * lower[i]) << BandHz[i] << " Hz";
    EXPECT_LT(mean, 1.25 * upper[i]) << BandHz[i] << " Hz";
  }
}

// The list file's lines: name, delay in ms and ten gains in dB; missing
// fields repeat the last one given.
struct ListLine {
  std::string name;
  double delay = 0;
  Bands gain{};
};

std::vector<ListLine> readList(const fs::path& p, std::string& prefix) {
  std::ifstream in(p);
  std::string output;
  std::getline(in, prefix);
  std::getline(in, output);
  std::vector<ListLine> lines;
  for (std::string line; std::getline(in, line) && !line.empty();) {
    std::vector<std::string> fields(1);
    for (char ch : line) {
      if (ch == ',')
        fields.emplace_back();
      else
        fields.back() += ch;
    }
    while (fields.size() < 12) fields.push_back(fields.back());
    ListLine l;
    l.name = fields[0];
    l.delay = std::atof(fields[1].c_str()) * 0.001;
    for (std::size_t i = 0; i < 10; ++i)
      l.gain[i] = std::pow(10.0, std::atof(fields[2 + i].c_str()) / 10);
    lines.push_back(l);
  }
  return lines;
}

TEST(Examples, SumOfTheHallsSourcesIsTheShiftedWeightedSumOfTheirHistograms) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  const fs::path sum = copyExample("sum", dir.path());
  ASSERT_EQ(veltrox("-C " + quoted(hall) + " trace hall -L4", dir.path()).status, 0);
  const Outcome o = veltrox("-C " + quoted(sum) + " sum hall.lst", dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_TRUE(fs::exists(sum / "hall_sum.___")) << o.err;

  std::string prefix;
  const auto list = readList(sum / "hall.lst", prefix);
  ASSERT_EQ(list.size(), 2u);
  std::vector<ResultsFile> inputs;
  for (const ListLine& l : list) inputs.push_back(readResults(sum / (prefix + l.name)));
  const ResultsFile out = readResults(sum / "hall_sum.___");
  EXPECT_EQ(out.sections.front(), "Version");
  EXPECT_NE(std::find(out.sections.begin(), out.sections.end(), "Statistics"), out.sections.end());
  EXPECT_EQ(out.sections.back(), "End");
  const double precision = inputs[0].number("Parameters", "Precision");
  ASSERT_EQ(out.receivers.size(), inputs[0].receivers.size());
  for (std::size_t k = 0; k < out.receivers.size(); ++k) {
    SCOPED_TRACE("receiver " + std::to_string(k + 1));
    const std::size_t last = inputs[0].receivers[k].classes.size() - 1;
    std::vector<Bands> expected(last + 1, Bands{});
    double direct = 1e9;
    for (std::size_t f = 0; f < list.size(); ++f) {
      const Receiver& in = inputs[f].receivers[k];
      const double delay = list[f].delay;
      const std::size_t shift = delay > 0 ? static_cast<std::size_t>(delay / precision) : 0;
      direct = std::min(direct, in.directWave + (delay > 0 ? delay : 0));
      for (std::size_t row = 0; row <= last; ++row)
        for (std::size_t i = 0; i < 10; ++i)
          expected[std::min(last, row + shift)][i] += in.classes[row][i] * list[f].gain[i];
    }
    EXPECT_NEAR(out.receivers[k].directWave, direct, 1e-5 * direct);
    ASSERT_EQ(out.receivers[k].classes.size(), expected.size());
    int wrong = 0;
    for (std::size_t row = 0; row <= last; ++row)
      for (std::size_t i = 0; i < 10; ++i) {
        const double got = out.receivers[k].classes[row][i];
        if (std::fabs(got - expected[row][i]) > 2e-5 * std::fabs(expected[row][i]) && wrong++ < 5)
          ADD_FAILURE() << "class " << row << " band " << i << ": " << got << " instead of "
                        << expected[row][i];
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A quit message (SIGTERM without a terminal) during the second source stops
// the run after the pyramid in progress; the first source's results stay
// complete and nothing is written for the second.
TEST(Examples, QuitDuringTheSecondSourceKeepsTheFirstSourcesFile) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  const std::string hallDir = hall.string();
  std::vector<std::string> words = {VELTROX_COMMAND, "-C", hallDir, "trace", "hall", "-L10"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string errPath = (dir.path() / ".stderr").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool firstDone = false, signalled = false;
  int raw = 0;
  pid_t ended = 0;
  while (Clock::now() < deadline) {
    ended = waitpid(child, &raw, WNOHANG);
    if (ended == child) break;
    if (!firstDone) firstDone = readText(hall / "hall.__a").find("[End]") != std::string::npos;
    // One signal: the quit it stands for stays pending until the run's
    // progress update takes it. A second one could arrive after the run has
    // given the signal back to its default action.
    if (firstDone && !signalled) signalled = kill(child, SIGTERM) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended != child) {
    kill(child, SIGKILL);
    waitpid(child, &raw, 0);
    FAIL() << "the run did not stop";
  }
  ASSERT_TRUE(firstDone) << "the run ended before the first source's results were written: "
                         << readText(errPath);
  // The run returns as cancelled; the command then either exits with 0 or,
  // once the run's files are complete, lets the signal end it as the sender
  // asked.
  if (WIFSIGNALED(raw)) {
    EXPECT_EQ(WTERMSIG(raw), SIGTERM);
  } else {
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << readText(errPath);
  }
  EXPECT_FALSE(fs::exists(hall / "hall.__b"))
      << "the second source was traced to its end before the quit took effect";
  const ResultsFile a = readResults(hall / "hall.__a");
  EXPECT_EQ(a.sections.back(), "End");
  EXPECT_EQ(a.receivers.size(), 8u);
}

// Screens in the open: the receiver low behind both screens gets only what
// the screens let through with Diffraction 1, and the double diffraction over
// both screens' parallel edges as well with Diffraction 2; a receiver behind
// one screen gets sound over its edges far above what passes through it.
TEST(Examples, ScreensTransmitAndDiffract) {
  TempDir dir;
  const fs::path once = copyExample("screen", dir.path() / "d1");
  const fs::path twice = copyExample("screen", dir.path() / "d2");
  ASSERT_EQ(veltrox("-C " + quoted(once) + " trace screen -L8", dir.path()).status, 0);
  ASSERT_EQ(veltrox("-C " + quoted(twice) + " trace screen -L8 -D2", dir.path()).status, 0);
  const ResultsFile d1 = readResults(once / "screen.__a");
  const ResultsFile d2 = readResults(twice / "screen.__a");
  EXPECT_EQ(d1.value("Model", "Obstructing"), "2");
  ASSERT_EQ(d1.receivers.size(), 5u);
  ASSERT_EQ(d2.receivers.size(), 5u);
  ASSERT_EQ(d1.sources.size(), 1u);

  const std::string escaped = readText(once / "escaped.ray");
  ASSERT_GE(escaped.size(), 15u) << "no escaped.ray";
  EXPECT_EQ(escaped.rfind("Entitylist\n", 0), 0u);
  EXPECT_NE(escaped.find("\n Ray "), std::string::npos);
  EXPECT_EQ(escaped.substr(escaped.size() - 4), "End\n");

  const double humidity = d1.number("Parameters", "Humidity");
  const Bands power = d1.sources[0].powerDb;
  auto free = [&](std::size_t receiver, std::size_t band) {
    const double r = distance(d1.receivers[receiver].position, d1.sources[0].position);
    return std::pow(10.0, power[band] / 10) * freeField(band, r, humidity);
  };
  // Transmission losses of the timber screen (A) and the brick wall (B).
  const auto loss = readMaterials(once / "veltrox.mat", 2);
  const Bands lossA = loss.at(20), lossB = loss.at(21);

  // Receiver 3 sees the source: its direct sound, and the ground's
  // reflection from the image source 0.8 ms later, both in free field.
  {
    const Receiver& r3 = d1.receivers[2];
    const auto& s = d1.sources[0].position;
    const std::array<double, 3> image = {s[0], s[1], -s[2]};
    const double ground = 1 - readMaterials(once / "veltrox.mat", 1).at(22)[5];
    const double rd = distance(r3.position, s), ri = distance(r3.position, image);
    const double precision = d1.number("Parameters", "Precision");
    const auto k = static_cast<std::size_t>(std::floor(rd / soundSpeed(d1) / precision));
    ASSERT_EQ(static_cast<std::size_t>(std::floor(ri / soundSpeed(d1) / precision)), k);
    const double expected = std::pow(10.0, power[5] / 10) *
                            (freeField(5, rd, humidity) + ground * freeField(5, ri, humidity));
    EXPECT_NEAR(r3.classes[k][5], expected, 2e-3 * expected);
  }

  for (std::size_t band : {std::size_t{2}, std::size_t{5}}) {
    SCOPED_TRACE(std::to_string(BandHz[band]) + " Hz");
    // Behind both screens (receiver 2): the direct path through both. Its
    // ground reflection would meet the ground between the screens, which no
    // pyramid reaches, since pyramids reflect at screens.
    const double through = free(1, band) * std::pow(10.0, -(lossA[band] + lossB[band]) / 10);
    EXPECT_NEAR(d1.receivers[1].total()[band], through, 1e-3 * through);
    EXPECT_GT(d2.receivers[1].total()[band], 10.0 * d1.receivers[1].total()[band]);
    // Behind screen A only (receiver 1): its edges bring far more than the
    // screen lets through.
    EXPECT_GT(d1.receivers[0].total()[band],
              10.0 * free(0, band) * std::pow(10.0, -lossA[band] / 10));
  }
}

// ---------------------------------------------------------------- the report

// The report as a user runs it on the examples: the summary across the
// hall's receivers, the comparison of its two sources' results, and the
// plan views of the hall, of its sum (whose model is named by hand) and of
// the screens in the open.

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each receiver's disc on the rendered plan is filled with a colour of the
// scale, never left white or grey.
void expectColouredReceivers(const std::string& svg, std::size_t receivers) {
  const std::regex disc(
      "<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\" r=\"9.0\" fill=\"#([0-9a-f]{6})\"");
  std::size_t found = 0;
  std::vector<std::array<double, 2>> centres;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), disc); it != std::sregex_iterator();
       ++it) {
    centres.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    ++found;
  }
  EXPECT_EQ(found, receivers);
  if (!testing::RenderedPicture::rendererPresent()) return;  // the SVG checks above still hold
  const testing::RenderedPicture png = testing::RenderedPicture::render(svg);
  ASSERT_EQ(png.width(), 988);
  ASSERT_EQ(png.height(), 676);
  for (const auto& c : centres) {
    const testing::Rgb p = png.at(static_cast<int>(c[0]), static_cast<int>(c[1]));
    EXPECT_FALSE(std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12) << "a grey disc at " << c[0];
  }
}

TEST(Examples, ReportHallSummaryComparisonAndPlan) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  ASSERT_EQ(veltrox("-C hall trace hall -L5", dir.path()).status, 0);

  const Outcome report = veltrox("-C hall report hall.__a hall.__b", dir.path());
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(count(report.out, "Summary of 8 receivers"), 2u);
  EXPECT_EQ(count(report.out, "\n   1 kHz mean "), 2u);
  EXPECT_EQ(count(report.out, "L is the linear total"), 1u);

  const Outcome compare = veltrox("-C hall report --compare hall.__a hall.__b", dir.path());
  ASSERT_EQ(compare.status, 0) << compare.err;
  EXPECT_EQ(count(compare.out, "\nReceiver "), 8u);
  EXPECT_NE(compare.out.find(" differences are 1 JND or more (marked *)"), std::string::npos)
      << compare.out;
  EXPECT_EQ(compare.out.find("note:"), std::string::npos);  // the same receivers in both

  const Outcome svg =
      veltrox("-C hall report hall.__a hall.__b --svg pics --map C80@1k", dir.path());
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.err, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(hall / "pics"), {}), 2 * (8 + 2));
  const std::string plan = readText(hall / "pics" / "hall.__b.plan.svg");
  EXPECT_NE(plan.find("receivers coloured by C80 at 1 kHz / dB"), std::string::npos);
  EXPECT_EQ(count(plan, "class=\"source\""), 1u);  // the file's own source
  EXPECT_NE(plan.find("source loudspeaker.spk at (0.6, 7.2, 2.3)"), std::string::npos);
  expectColouredReceivers(plan, 8);
}

TEST(Examples, ReportSumIsMappedOnTheModelNamedForIt) {
  TempDir dir;
  const fs::path hall = copyExample("hall", dir.path());
  const fs::path sum = copyExample("sum", dir.path());
  ASSERT_EQ(veltrox("-C hall trace hall -L4", dir.path()).status, 0);
  ASSERT_EQ(veltrox("-C sum sum hall.lst", dir.path()).status, 0);

  // A sum names no model: the pictures are drawn, the plan is not.
  const Outcome plain = veltrox("-C sum report hall_sum.___ --svg pics", dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.err.find("no plan view of hall_sum.___: the file names no model"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(sum / "pics" / "hall_sum.___.plan.svg"));
  EXPECT_TRUE(fs::exists(sum / "pics" / "hall_sum.___.overview.svg"));

  const Outcome mapped = veltrox(
      "-C sum report hall_sum.___ --svg pics --model ../hall/hall.ray --map G@A", dir.path());
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  const std::string plan = readText(sum / "pics" / "hall_sum.___.plan.svg");
  // A sum records no source: both of the model's are marked.
  EXPECT_EQ(count(plan, "class=\"source\""), 2u);
  EXPECT_NE(plan.find("receivers coloured by G at A / dB"), std::string::npos);
  // The summed file has no source power: no G, every disc without a value.
  EXPECT_EQ(count(plan, ">no value<"), 8u);
}

TEST(Examples, ReportScreensInTheOpen) {
  TempDir dir;
  const fs::path screen = copyExample("screen", dir.path());
  ASSERT_EQ(veltrox("-C screen trace screen -L5", dir.path()).status, 0);
  const Outcome svg = veltrox("-C screen report screen.__a --svg pics", dir.path());
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find("Summary of 5 receivers"), std::string::npos);
  const std::string plan = readText(screen / "pics" / "screen.__a.plan.svg");
  EXPECT_GE(count(plan, "class=\"wall\""), 2u);  // the two screens, seen from above
  const Outcome same =
      veltrox("-C screen report --compare screen.__a screen.__a --json", dir.path());
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("\"noticeable\": 0,"), std::string::npos);
}

}  // namespace
}  // namespace veltrox
