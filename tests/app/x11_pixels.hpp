#pragma once
// Pixel helpers for the X checks (clicks are x11_program.hpp's): reading a rectangle of
// the program's window back, comparing reads, and snapshots for failures.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "x11_program.hpp"

namespace quorindel::app_test {

// The window's pixels in the rectangle, as 0xRRGGBB values row by row.
struct Pixels {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<unsigned long> values;
};

inline Pixels read_pixels(Display* display, Window window, int x, int y, int width, int height) {
  Pixels p{x, y, width, height, {}};
  XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return p;
  p.values.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) p.values.push_back(XGetPixel(image, col, row) & 0xffffff);
  }
  XDestroyImage(image);
  return p;
}

// Share of pixels that differ between two reads of the same rectangle.
inline double changed_share(const Pixels& a, const Pixels& b) {
  if (a.values.empty() || a.values.size() != b.values.size()) return 0.0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.values.size(); ++i) changed += a.values[i] != b.values[i];
  return static_cast<double>(changed) / static_cast<double>(a.values.size());
}

// Pixels of the rectangle with a colour other than its most common one (the
// window background): text and frames.
inline double non_background_share(const Pixels& p) {
  if (p.values.empty()) return 0.0;
  std::vector<unsigned long> sorted = p.values;
  std::sort(sorted.begin(), sorted.end());
  std::size_t best = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    best = std::max(best, j - i);
    i = j;
  }
  return 1.0 - static_cast<double>(best) / static_cast<double>(sorted.size());
}

// Writes the pixels as a binary PPM (for looking at a failure).
inline void write_ppm(const Pixels& p, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  for (unsigned long v : p.values) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// With QUORINDEL_E2E_SNAPSHOTS=<folder>, the whole window is written there as
// <name>.ppm.
inline void snapshot(Display* display, Window window, const char* name) {
  const char* folder = std::getenv("QUORINDEL_E2E_SNAPSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return;
  write_ppm(read_pixels(display, window, 0, 0, attributes.width, attributes.height),
            std::string(folder) + "/" + name + ".ppm");
}

// Reads the rectangle until it differs from `before` by at least `share`, for
// up to 5 s; the last read.
inline Pixels wait_for_change(Display* display, Window window, const Pixels& before, double share) {
  Pixels now;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(kPoll);
    now = read_pixels(display, window, before.x, before.y, before.width, before.height);
  } while (changed_share(before, now) < share && Clock::now() < deadline);
  return now;
}

}  // namespace quorindel::app_test
