// An SVG picture rendered to PNG by rsvg-convert and read back, so that
// tests look at the pixels a viewer shows rather than at the SVG text.
// Tests skip when rsvg-convert is not installed (.ci/install-deps installs
// it with librsvg2-bin).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace veltrox::testing {

// Channels are int rather than bytes so that near() can subtract them and get a negative
// difference.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Skips the leading # and reads the rest as one hexadecimal number, so six digits are needed:
// "#d62728" gives 214, 39, 40, while the short "#fff" would give 0, 15, 255.
inline Rgb rgb(const char* hex) {
  const unsigned long v = std::strtoul(hex + 1, nullptr, 16);
  return {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255),
          static_cast<int>(v & 255)};
}

// Each channel is held to the tolerance on its own, the limit included.
inline bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

class RenderedPicture {
 public:
  // Asks the shell, whose exit status is 0 when the command is found on the PATH.
  static bool rendererPresent() {
    return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
  }

  // Renders the SVG at its own size; an empty picture when rendering or
  // reading fails (the test then fails on the size).
  static RenderedPicture render(const std::string& svg) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running side by side apart. Calls within one process
    // share the directory, so they have to follow one another.
    const fs::path dir =
        fs::temp_directory_path() / ("veltrox_render_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / "picture.svg";
    const fs::path out = dir / "picture.png";
    {
      // The block closes the stream, so the whole SVG is on disk before the renderer opens it.
      std::ofstream f(in, std::ios::binary);
      f << svg;
    }
    RenderedPicture p;
    const std::string command =
        "rsvg-convert -f png -o '" + out.string() + "' '" + in.string() + "'";
    // After a failed command p keeps its size of 0 x 0.
    if (std::system(command.c_str()) == 0) p.decode(out);
    // With an error code remove_all reports a failed clean-up without throwing, and the picture is
    // still returned.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return p;
  }

  int width() const { return width_; }
  int height() const { return height_; }

  // The colour at a pixel, composed over white.
  Rgb at(int x, int y) const {
    // White outside lets holdsNear() search across the edge. An empty picture is white everywhere
    // too, hence the size has to be asserted before a white pixel means anything.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {255, 255, 255};
    const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    // Alpha 0 gives 255 whatever the channel holds, alpha 255 gives the channel itself; black at
    // alpha 128 gives 255 * 127 / 255 = 127.
    auto over = [&](int c) { return (c * p[3] + 255 * (255 - p[3])) / 255; };
    return {over(p[0]), over(p[1]), over(p[2])};
  }

  // Whether a pixel within `radius` of (x, y) has the colour.
  bool holdsNear(int x, int y, Rgb colour, int radius = 2, int tolerance = 40) const {
    // A square, not a disc: radius 2 looks at 25 pixels, radius 0 at one.
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        if (near(at(x + dx, y + dy), colour, tolerance)) return true;
      }
    }
    return false;
  }

 private:
  // PNG stores its numbers high byte first. The casts come before the shifts because a byte of 128
  // or more, promoted to int, would run into the sign bit at << 24.
  static std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  }

  // 8-bit RGB or RGBA without interlace: what rsvg-convert writes.
  void decode(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    if (data.size() < 8 || data.compare(1, 3, "PNG") != 0) return;
    // The IDAT chunks are pieces of a single zlib stream, so they are joined before anything is
    // inflated.
    std::vector<std::uint8_t> compressed;
    int w = 0, h = 0;
    std::size_t channels = 4;
    // A chunk is length, type, body and checksum, 12 bytes besides the body; the first follows the
    // 8-byte signature.
    for (std::size_t at = 8; at + 8 <= data.size();) {
      const std::uint32_t length = be32(bytes + at);
      const std::string type = data.substr(at + 4, 4);
      const std::uint8_t* body = bytes + at + 8;
      if (at + 12 + length > data.size()) return;
      if (type == "IHDR") {
        w = static_cast<int>(be32(body));
        h = static_cast<int>(be32(body + 4));
        // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), no interlace. Leaving here keeps the
        // picture empty, as width_ and height_ are set last.
        if (body[8] != 8 || (body[9] != 6 && body[9] != 2) || body[12] != 0) return;
        channels = body[9] == 6 ? 4 : 3;
      } else if (type == "IDAT") {
        compressed.insert(compressed.end(), body, body + length);
      }
      at += 12 + length;
    }
    const std::size_t stride = static_cast<std::size_t>(w) * channels;
    // In the inflated data a filter byte precedes the stride bytes of each row.
    std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(h));
    // Goes in as the buffer's capacity and comes back as the bytes written; a shorter result means
    // an incomplete picture.
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) !=
            Z_OK ||
        size != raw.size())
      return;
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t filter = raw[static_cast<std::size_t>(y) * (stride + 1)];
      const std::uint8_t* in = &raw[static_cast<std::size_t>(y) * (stride + 1) + 1];
      std::uint8_t* row = &rows[static_cast<std::size_t>(y) * stride];
      const std::uint8_t* up = y > 0 ? row - stride : nullptr;
      for (std::size_t i = 0; i < stride; ++i) {
        // The same channel of the pixel to the left (a), above (b) and above left (c), zero beyond
        // the edges. They are read from rows, already restored, so the loops must run downwards
        // and rightwards.
        const int a = i >= channels ? row[i - channels] : 0;
        const int b = up ? up[i] : 0;
        const int c = up && i >= channels ? up[i - channels] : 0;
        int predicted = 0;
        switch (filter) {
          case 1:
            predicted = a;
            break;
          case 2:
            predicted = b;
            break;
          case 3:
            predicted = (a + b) / 2;
            break;
          case 4: {
            // Takes the neighbour closest to a + b - c, ties going to a, then b. With a = 10, b =
            // 20, c = 12: p = 18, distances 8, 2 and 6, so b.
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            break;
          }
          default:
            break;
        }
        // The sum wraps at 256, as the filter requires: 250 + 10 gives 4.
        row[i] = static_cast<std::uint8_t>(in[i] + predicted);
      }
    }
    // Filling with 255 makes RGB pixels opaque, since the copy below then leaves their alpha byte
    // untouched.
    pixels_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 255);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h); ++i) {
      for (std::size_t k = 0; k < channels; ++k) pixels_[i * 4 + k] = rows[i * channels + k];
    }
    width_ = w;
    height_ = h;
  }

  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace veltrox::testing
