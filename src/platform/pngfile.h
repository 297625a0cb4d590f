// Pictures as PNG files: screenshots, and the reference pictures of tests.
#pragma once
#include <string>

#include "platform/render.h"

namespace zq::pc {

// Write the image as an 8-bit RGB PNG; false with a reason in *error.
bool write_png(const std::string& path, const Image& image, std::string* error);
// Read a PNG of any layout as 0xRRGGBB pixels (alpha dropped).
bool read_png(const std::string& path, Image* image, std::string* error);

}  // namespace zq::pc
