/*
 * Converts between an Image, whose pixels are packed as 0xRRGGBB, and PNG files, by way of libpng.
 * Writing packs one row at a time into RGB bytes; reading has libpng turn the input into four-byte
 * pixels, decodes the whole picture and then packs it. Both directions return false with a message
 * in *error, and a libpng failure gets there through a longjmp from the error handler to the
 * setjmp of the running call.
 */
#include "platform/pngfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace zq::pc {

namespace {

// Closes the stream on every early return, the one after a longjmp included.
struct File {
  FILE* f = nullptr;
  ~File() { if (f) fclose(f); }
};

// libpng reports errors by longjmp; the message is kept for the caller.
void onerror(png_structp png, png_const_charp message) {
  // The pointer is the caller's error string, given when the png struct was created. It is filled
  // before the jump, since control does not come back here.
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}
void onwarning(png_structp, png_const_charp) {}

}  // namespace

bool write_png(const std::string& path, const Image& image, std::string* error) {
  // Checked before fopen, because mode "wb" would already have emptied an existing file.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height)) {
    *error = "no picture to write";
    return false;
  }
  File file;
  file.f = fopen(path.c_str(), "wb");
  if (!file.f) {
    *error = strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, onerror, onwarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "out of memory";
    return false;
  }
  // Declared ahead of setjmp so that a jump back does not bypass its destructor.
  std::vector<png_byte> row(size_t(image.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.f);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.at(x, y);
      // For example 0x123456 becomes the bytes 0x12, 0x34, 0x56.
      row[size_t(x) * 3] = png_byte(p >> 16);
      row[size_t(x) * 3 + 1] = png_byte(p >> 8);
      row[size_t(x) * 3 + 2] = png_byte(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (fflush(file.f) != 0 || ferror(file.f)) {
    *error = strerror(errno);
    return false;
  }
  // Closed by hand because the last buffered bytes can still fail here; the null then keeps ~File
  // from closing it twice.
  int rc = fclose(file.f);
  file.f = nullptr;
  if (rc != 0) {
    *error = strerror(errno);
    return false;
  }
  return true;
}

bool read_png(const std::string& path, Image* image, std::string* error) {
  File file;
  file.f = fopen(path.c_str(), "rb");
  if (!file.f) {
    *error = strerror(errno);
    return false;
  }
  png_byte sig[8];
  if (fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    *error = "not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, onerror, onwarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return false;
  }
  std::vector<png_byte> data;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file.f);
  // The signature check has already consumed these 8 bytes.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  // Whatever the file holds becomes 8-bit RGBA.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // png_error jumps to the setjmp above. The limit keeps four-byte rows within 1 GiB in total.
  if (w == 0 || h == 0 || w > 16384 || h > 16384) png_error(png, "picture size out of range");
  size_t stride = png_get_rowbytes(png, info);
  if (stride < size_t(w) * 4) png_error(png, "unexpected row layout");
  data.resize(stride * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = &data[stride * y];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // *image is changed only from here on, so a failed decode leaves it as it was.
  image->width = int(w);
  image->height = int(h);
  image->pixels.resize(size_t(w) * h);
  for (png_uint_32 y = 0; y < h; ++y)
    for (png_uint_32 x = 0; x < w; ++x) {
      const png_byte* p = &data[stride * y + x * 4];
      // The fourth byte, alpha or filler, is dropped.
      image->pixels[size_t(y) * w + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  return true;
}

}  // namespace zq::pc
