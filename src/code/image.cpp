/*
 * Converts a program image between bytes and the Image struct, as a fixed sequence of 4-byte
 * counts, texts and tables. read_image leads a bounded Reader through the fields; when bytes run
 * out, the Reader stores what is there and throws Cut, and the result names the field and the
 * reason. write_image puts out the same sequence, so a change of order in one must be made in the
 * other. read_file stands apart and just loads a file into memory.
 */
#include "code/image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zq::code {

namespace {

// Empty because the details stay in the Reader, which outlives the throw; it only ends the
// reading.
struct Cut {};

// Keeps pos_ <= n_, so that n_ - pos_ cannot wrap around. The constructor does not check this;
// read_image clamps the start for it.
class Reader {
 public:
  Reader(const uint8_t* b, size_t n, size_t at) : b_(b), n_(n), pos_(at) {}
  size_t pos() const { return pos_; }
  // Set by read_image before each group of reads, so after a Cut it still names the group that was
  // being read.
  Field field = Field::Header;
  std::string problem;

  // n bytes, or what is left of them and then the read stops.
  void take(size_t n, const char* what, std::string* out) {
    // Compared with the bytes left rather than as pos_ + n, which could overflow. The output is
    // filled before cut throws, so a partial field survives.
    size_t k = n < n_ - pos_ ? n : n_ - pos_;
    out->assign(reinterpret_cast<const char*>(b_ + pos_), k);
    pos_ += k;
    if (k < n) cut(k, n, what);
  }
  void take(size_t n, const char* what, std::vector<uint8_t>* out) {
    size_t k = n < n_ - pos_ ? n : n_ - pos_;
    out->assign(b_ + pos_, b_ + pos_ + k);
    pos_ += k;
    if (k < n) cut(k, n, what);
  }
  // A count record; one cut short reads as if zeros followed what is there.
  void count(const char* what, uint32_t* v) {
    size_t k = 4 < n_ - pos_ ? 4 : n_ - pos_;
    *v = 0;
    // With only the bytes 1, 2 left, *v becomes 0x01020000.
    for (size_t i = 0; i < 4; ++i) *v = *v << 8 | (i < k ? b_[pos_ + i] : 0);
    pos_ += k;
    if (k < 4) cut(k, 4, what);
  }

 private:
  // Callers advance pos_ first, so the offset in the message is the end of the data, not the start
  // of the field.
  [[noreturn]] void cut(size_t k, size_t n, const char* what) {
    problem = "offset " + std::to_string(pos_) + ": the file ends inside " + what + " (" + std::to_string(k) +
              " of its " + std::to_string(n) + " bytes present)";
    throw Cut{};
  }
  const uint8_t* b_;
  size_t n_, pos_;
};

void put_count(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v >> 24));
  out->push_back(uint8_t(v >> 16));
  out->push_back(uint8_t(v >> 8));
  out->push_back(uint8_t(v));
}

}  // namespace

ReadResult read_image(const uint8_t* bytes, size_t size, size_t at, Image* im) {
  *im = Image{};
  // The defaults of Image describe a fresh image; they are cleared so that a cut file does not
  // show screen or window values it never held.
  for (uint32_t& v : im->screen) v = 0;
  im->window.clear();
  ReadResult res;
  // A start beyond the end becomes the end, and the header then fails with 0 of its 4 bytes
  // present.
  Reader r(bytes, size, at < size ? at : size);
  try {
    r.field = Field::Header;
    r.count("the header record", &im->header);
    r.field = Field::Screen;
    const char* sn[4] = {"the left column", "the top row", "the right column", "the bottom row"};
    for (int i = 0; i < 4; ++i) r.count(sn[i], &im->screen[i]);
    r.field = Field::Window;
    r.take(30, "the window name", &im->window);
    r.field = Field::Common;
    const char* cn[5] = {"the COMMON int bound", "the COMMON long bound", "the COMMON real bound",
                         "the COMMON array bound", "the COMMON string bound"};
    for (int i = 0; i < 5; ++i) r.count(cn[i], &im->common[i]);
    r.field = Field::Vars;
    r.count("the integer variable count", &im->vars[0]);
    r.count("the long variable count", &im->vars[1]);
    r.count("the real variable count", &im->vars[2]);
    r.count("the reserved count", &im->vars[3]);
    r.field = Field::Strings;
    r.count("the string variable count", &im->strings);
    r.field = Field::Constants;
    const char* cc[3] = {"the integer constant count", "the long constant count", "the real constant count"};
    const char* tn[3] = {"integer", "long", "real"};
    for (int t = 0; t < 3; ++t) {
      r.count(cc[t], &im->constcount[t]);
      std::vector<std::string>& table = im->constants[t];
      // Only the low 16 bits count, so at most 65535 entries are reserved. A record of 0x00010003
      // means 3 constants, while constcount keeps the full value for writing.
      table.reserve(low16(im->constcount[t]));
      for (uint32_t k = 0; k < low16(im->constcount[t]); ++k) {
        table.emplace_back();
        std::string what = std::string(tn[t]) + " constant " + std::to_string(k);
        try {
          r.take(kConstWidth[t], what.c_str(), &table.back());
        } catch (const Cut&) {
          // Entries must have their full width: one with no bytes is removed, a partial one is
          // padded with blanks. The rethrow lets the outer handler record where reading stopped.
          if (table.back().empty()) table.pop_back();
          else table.back().resize(kConstWidth[t], ' ');
          throw;
        }
      }
    }
    r.field = Field::LitText;
    r.count("the literal text size", &im->littextcount);
    r.take(low16(im->littextcount), "the literal text", &im->littext);
    r.field = Field::LitDesc;
    r.count("the literal descriptor size", &im->litdesccount);
    // The count is in bytes, not in descriptors.
    r.take(low16(im->litdesccount), "the literal descriptors", &im->litdesc);
    r.field = Field::DataPointer;
    r.count("the DATA pointer", &im->datapointer);
    r.field = Field::Code;
    r.count("the code size", &im->codesize);
    r.take(low16(im->codesize), "the code", &im->code);
    res.complete = true;
  } catch (const Cut&) {
    res.stopped = r.field;
    res.problem = r.problem;
  }
  res.end = r.pos();
  return res;
}

// Appends to out without clearing it. Counts are written as stored, not derived from the tables,
// so whoever changes a table must update its count too.
void write_image(const Image& im, std::vector<uint8_t>* out) {
  put_count(out, im.header);
  for (uint32_t v : im.screen) put_count(out, v);
  std::string w = im.window;
  // Padded or cut to 30 bytes, since the reader expects the next count right behind them.
  w.resize(30, '\0');
  out->insert(out->end(), w.begin(), w.end());
  for (uint32_t v : im.common) put_count(out, v);
  for (uint32_t v : im.vars) put_count(out, v);
  put_count(out, im.strings);
  for (int t = 0; t < 3; ++t) {
    put_count(out, im.constcount[t]);
    // Written without padding, so each text must already have its kConstWidth.
    for (const std::string& s : im.constants[t]) out->insert(out->end(), s.begin(), s.end());
  }
  put_count(out, im.littextcount);
  out->insert(out->end(), im.littext.begin(), im.littext.end());
  put_count(out, im.litdesccount);
  out->insert(out->end(), im.litdesc.begin(), im.litdesc.end());
  put_count(out, im.datapointer);
  put_count(out, im.codesize);
  out->insert(out->end(), im.code.begin(), im.code.end());
}

bool read_file(const char* path, std::vector<uint8_t>* bytes, std::string* why, size_t limit) {
  bytes->clear();
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  uint8_t buf[8192];
  // Cleared so that a value found after the loop does not stem from an earlier call.
  errno = 0;
  size_t n;
  while (bytes->size() < limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // Drops what a block holds beyond the limit: with 10000, the first read gives 8192 bytes and
    // the second at most 1808.
    if (n > limit - bytes->size()) n = limit - bytes->size();
    bytes->insert(bytes->end(), buf, buf + n);
  }
  bool ok = !std::ferror(f);
  // The reason is taken before fclose, which may change errno. Bytes read before the error stay in
  // the vector.
  if (!ok) *why = errno ? std::strerror(errno) : "read error";
  std::fclose(f);
  return ok;
}

}  // namespace zq::code
