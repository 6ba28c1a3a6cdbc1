// The class lines of a results file, formatted without streams, are the text
// stream formatting gives.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <random>
#include <sstream>
#include <string>

#include "results/microphone.h"
#include "results/receiver_block.h"
#include "run/library.h"
#include "settings/trace_settings.h"
#include "support/library_parts.h"
#include "support/scoped_library.h"

namespace veltrox {
namespace {

TEST(ClassText, ClassLinesAreTheTextOfStreamFormatting) {
  // A whole receiver block of 60001 classes against the same values put
  // through a stream, as the results files were once written.
  testing::ScopedLibrary scoped;
  library().settings->Time = 60.0;
  library().settings->Precision = 0.001;
  library().settings->Format = 1.2f;
  Microphone m(testing::libraryClasses());
  std::mt19937 random(13);
  std::uniform_real_distribution<double> exponent(-30.0, 12.0);
  for (Spectrum& c : m.histogram.classes())
    for (int band = 0; band < 10; ++band)
      c[band] = random() % 3 == 0 ? 0.0f : static_cast<float>(std::pow(10.0, exponent(random)));
  m.histogram.add(m.histogram.classes()[7], 0.007, 0);
  std::ostringstream written;
  writeMicrophoneBlock(written, m, testing::libraryWriting());
  std::ostringstream streamed;
  streamed.imbue(std::locale::classic());
  for (const Spectrum& c : m.histogram.classes()) {
    for (int band = 0; band < 10; ++band) streamed << ' ' << static_cast<double>(c[band]);
    streamed << '\n';
  }
  streamed << '\n';
  const std::string text = written.str();
  const std::size_t start = text.find("Impulse response =\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_TRUE(text.substr(start + 19) == streamed.str());
}

}  // namespace
}  // namespace veltrox
