// Absorption, transmission loss and diffusion per material code 0..1023,
// read once at attach from "veltrox.mat" and never written afterwards.
#pragma once

#include <array>
#include <iosfwd>
#include <string>

#include "acoustics/band_spectrum.h"
#include "model/surface.h"

namespace veltrox {

// The longest piece of a materials line read at once; the rest of a longer
// line is read as the next line.
inline constexpr std::size_t MaterialLineLimit = 511;

class MaterialTable {
 public:
  // Every material zero: reflects everything, lets everything through an
  // obstructing face, scatters nothing.
  MaterialTable();

  // Reads the file into a table of zeros; a file that cannot be opened
  // leaves every material zero, silently.
  void load(const std::string& fileName = "veltrox.mat");
  void load(std::istream& in);

  // A code outside 0..1023 (a model may hold one) reads the zero spectra of
  // a code the file never mentions.
  const Spectrum& absorption(int code) const { return absorption_[slot(code)]; }
  const Spectrum& transmissionLoss(int code) const { return transmissionLoss_[slot(code)]; }
  const Spectrum& diffusion(int code) const { return diffusion_[slot(code)]; }

  static bool validCode(int code) { return static_cast<unsigned>(code) < unsigned(MaterialCount); }

 private:
  void clear();
  static std::size_t slot(int code) { return validCode(code) ? std::size_t(code) : MaterialCount; }
  // Returns false at a code outside 0..1023, which ends the file.
  bool readLine(const std::string& line);

  // One entry more than the codes: the zeros that unknown codes read.
  std::array<Spectrum, MaterialCount + 1> absorption_{};
  std::array<Spectrum, MaterialCount + 1> transmissionLoss_{};
  std::array<Spectrum, MaterialCount + 1> diffusion_{};
};

}  // namespace veltrox
