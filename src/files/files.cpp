// Files: the table of file control blocks, OPEN and CLOSE, sequential text
// I/O, random-access and binary records, directory and file management.
//
// Streams are host files reached through the DOS drive view (platform/dosfs).
// Every stream is opened without translation; output and append files get the
// DOS text translation here: each byte 10 written becomes 13 10.
#include "files/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "console/console.h"
#include "expr/expr.h"
#include "interp/run.h"
#include "platform/dosfs.h"
#include "serial/serial.h"
#include "storage/storage.h"

namespace zq {

fcblayout fcbs[kMaxFcb];
int maxfcb = kMaxFcb;
int com1fcb[4] = {255, 255, 255, 255};
int currentfile;

namespace {

constexpr int kEof = 26;

// The streams are used by this thread only: no locking per byte.
#ifdef __GLIBC__
inline int getbyte(FILE* f) { return getc_unlocked(f); }
inline size_t putblock(const char* s, size_t n, FILE* f) { return fwrite_unlocked(s, 1, n, f); }
#else
inline int getbyte(FILE* f) { return std::fgetc(f); }
inline size_t putblock(const char* s, size_t n, FILE* f) { return std::fwrite(s, 1, n, f); }
#endif

// Per block: a write to the stream failed since the last check; the stream
// was opened for writing.
bool g_writefailed[kMaxFcb];
bool g_writable[kMaxFcb];

// The directory search.
pc::DosFind ffblk;
int attr = 0;

inline bool textmode(const fcblayout& b) { return b.opentype == 3 || b.opentype == 5; }

// Raw bytes to the stream of block i, with the text translation of output
// and append files.
constexpr size_t kShortWrite = 128;
void putbytes(int i, const char* s, size_t n) {
  fcblayout& b = fcbs[i];
  if (!b.filenumber) return;
  FILE* f = b.filenumber;
  bool ok = true;
  if (textmode(b) && n <= kShortWrite) {
    // A short piece translated here and written at once.
    char t[2 * kShortWrite];
    size_t k = 0;
    for (size_t j = 0; j < n; ++j) {
      if (s[j] == '\n') t[k++] = '\r';
      t[k++] = s[j];
    }
    if (putblock(t, k, f) != k) ok = false;
  } else if (textmode(b)) {
    while (n > 0) {
      const char* nl = static_cast<const char*>(std::memchr(s, '\n', n));
      size_t k = nl ? size_t(nl - s) : n;
      if (k && putblock(s, k, f) != k) ok = false;
      if (!nl) break;
      if (putblock("\r\n", 2, f) != 2) ok = false;
      s += k + 1;
      n -= k + 1;
    }
  } else if (n && putblock(s, n, f) != n) {
    ok = false;
  }
  if (!ok || std::ferror(f)) g_writefailed[i] = true;
}

// Reports a write failure of block i once, at the end of a statement.
void checkwrite(int i) {
  if (i < 0 || !g_writefailed[i]) return;
  g_writefailed[i] = false;
  if (fcbs[i].filenumber) std::clearerr(fcbs[i].filenumber);
  displayrterror(err::WriteFailed);
}

// Close block i as CLOSE does. False when its data could not all be written
// (a failing write or close, or the file was removed while it was open).
bool closeblock(int i) {
  fcblayout& b = fcbs[i];
  bool ok = !g_writefailed[i];
  g_writefailed[i] = false;
  if (b.opentype == 6) {
    stopcom(i);  // serial file: no stream; the ring goes below
  } else if (b.filenumber) {
    if (textmode(b) && std::fputc(kEof, b.filenumber) == EOF) ok = false;
    if (g_writable[i]) {
      if (std::fflush(b.filenumber) != 0) ok = false;
      struct stat st;
      if (fstat(fileno(b.filenumber), &st) == 0 && st.st_nlink == 0) ok = false;
    }
    if (std::fclose(b.filenumber) != 0) ok = false;
  }
  b.filenumber = nullptr;
  delete[] b.fbuffer;
  delete[] b.myfields;
  b.fbuffer = nullptr;
  b.myfields = nullptr;
  b.usernumber = 0;  // opentype keeps its value
  return ok;
}

// Next input byte: the lookahead byte first, else the stream; 26 at the end
// of the stream, -1 when the read fails.
int nextbyte(fcblayout& b) {
  if (b.flastchar != kEof) {
    int c = b.flastchar;
    b.flastchar = kEof;
    return c;
  }
  int c = getbyte(b.filenumber);
  if (c == EOF) return std::ferror(b.filenumber) ? -1 : kEof;
  return c;
}

// After an item or line: consume what separates it from the next one. k is
// 1 when the item ended on a line end. `items`: blanks and commas belong to
// the separator too.
void skipseparator(fcblayout& b, int k, bool items) {
  if (b.eofstatus == 1) return;
  for (;;) {
    int c = getbyte(b.filenumber);
    if (c == EOF) {
      b.eofstatus = 1;
      return;
    }
    if ((c == 13 || c == 10) && k == 2) {
      b.flastchar = uint8_t(c);
      return;
    }
    if (c == 13 || c == 10) {
      ++k;
      continue;
    }
    if (items && (c == ' ' || c == ',')) {
      k = 0;
      continue;
    }
    if (c == kEof) {
      b.eofstatus = 1;
      return;
    }
    b.flastchar = uint8_t(c);
    return;
  }
}

// The C library's text-to-real conversion as DOS had it: blanks, sign,
// digits, point, digits, exponent; no hexadecimal, no INF or NAN.
double texttoreal(const char* s) {
  const char* p = s;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (*p >= '0' && *p <= '9') ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, digits = true;
  }
  if (!digits) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  // A whole number of up to 15 digits is exact as a double: no conversion
  // routine needed.
  const char* q = start;
  bool negative = *q == '-';
  if (*q == '+' || *q == '-') ++q;
  if (p - q <= 15) {
    double v = 0;
    const char* d = q;
    while (d < p && *d >= '0' && *d <= '9') v = v * 10 + (*d++ - '0');
    if (d == p) return negative ? -v : v;
  }
  char num[kInputBuf + 1];
  size_t n = size_t(p - start) < sizeof num - 1 ? size_t(p - start) : sizeof num - 1;
  std::memcpy(num, start, n);
  num[n] = 0;
  return std::strtod(num, nullptr);
}

// Bytes of a stored string element at freespace position `pos`.
uint32_t elementlength(uint32_t pos) {
  if (pos + 3 > freespace.size()) return 0;
  return uint32_t(freespace[pos + 1] << 8 | freespace[pos + 2]);
}

// Reads a bare operand reference and fetches it (arguments of the file
// functions).
void fetchoperand(double* v, char* text, uint32_t* len) {
  int k = rd8();
  unsigned idx = rd16();
  uint32_t pos = 0;
  *v = 0;
  *len = 0;
  text[0] = 0;
  getdata(k, idx, v, text, len, &pos);
}

// Is the host file that DOS name `name` designates open in some block?
bool isopen(const std::string& name) {
  uint64_t dev, ino;
  if (!pc::dos_file_id(name, &dev, &ino)) return false;
  for (int i = 0; i < maxfcb; ++i) {
    const fcblayout& b = fcbs[i];
    if (b.usernumber == 0 || !b.filenumber) continue;
    struct stat st;
    if (fstat(fileno(b.filenumber), &st) == 0 && uint64_t(st.st_dev) == dev && uint64_t(st.st_ino) == ino)
      return true;
  }
  return false;
}

// Seek for GET and PUT: record/byte offset for r > 0, else the current
// position (a seek in place, which a stream needs between reads and writes).
bool seekrecord(FILE* f, double offset, bool positioned) {
  if (!positioned) return std::fseek(f, 0, SEEK_CUR) == 0;
  offset = std::trunc(offset);
  if (!(offset >= 0) || offset > double(kMaxFilePos)) return false;
  return fseeko(f, off_t(offset), SEEK_SET) == 0;
}

void fillfields(const fcblayout& b) {
  for (unsigned j = 0; j < kMaxFields; ++j) {
    const fieldlayout& e = b.myfields[j];
    uint32_t n = uint32_t(e.fieldend - e.fieldstart + 1);
    const char* s = reinterpret_cast<const char*>(b.fbuffer + e.fieldstart);
    if (e.fieldtype == kind::StrVar) {
      putstring(unsigned(e.fieldnumber), s, n);
    } else if (e.fieldtype == kind::StrElem) {
      // The binding survives CHAIN, its array may not (one that was not
      // COMMON is forgotten, and its place taken by others): only an element
      // of a string array is stored into, never bytes of another array.
      if (uint16_t(e.sarnumber) >= kMaxArrays) continue;
      const arrayheader& h = arrayindex[uint16_t(e.sarnumber)];
      int64_t first = 3 * int64_t(uint16_t(h.adimensions));
      int64_t off = e.fieldnumber;
      if (h.atype != kind::StrElem || off < first || (off - first) % 6 != 0 ||
          int64_t(h.apointer) + off + 6 > int64_t(h.aend))
        continue;
      putastring(s, n, h.apointer + uint32_t(off));
    }
  }
}

}  // namespace

int fileblockof(double v) {
  for (int i = 0; i < maxfcb; ++i)
    if (fcbs[i].usernumber != 0 && double(fcbs[i].usernumber) == v) return i;
  return -1;
}

int findfcb(int n) {
  if (n == 0) return -1;  // never a free block
  for (int i = 0; i < maxfcb; ++i)
    if (fcbs[i].usernumber == n) return i;
  return -1;
}

void initfcbs() {
  for (auto& b : fcbs) {
    b.opentype = 0;
    b.usernumber = 0;
  }
}

int closeallfiles() {
  int failed = 0;
  for (int i = 0; i < int(kMaxFcb); ++i)
    if (fcbs[i].usernumber != 0 && !closeblock(i)) ++failed;
  return failed;
}

void fmprintf(int thefcb, const char* text, uint32_t length) {
  if (thefcb < 0 || thefcb >= int(kMaxFcb)) return;
  fcblayout& b = fcbs[thefcb];
  if (b.opentype == 6) {
    for (uint32_t k = 0; k < length; ++k) writecom(uint8_t(text[k]), thefcb);  // a new line is the byte 10
  } else {
    putbytes(thefcb, text, length);
  }
  // The column stops at the largest value it can hold instead of wrapping to
  // a negative one (from which a print zone would be a very long way off).
  int64_t col = int64_t(b.fcurrentcol) + length;
  b.fcurrentcol = int16_t(col > INT16_MAX ? INT16_MAX : col);
}

namespace {

// PRINT # and WRITE # numbers as text at `out` (kNumberItem bytes): pwtype
// 0 with PRINT's blanks (the sign's place, a blank after), 1 bare. Each
// returns the item's length.
constexpr size_t kNumberText = 64;                // a real's digits, as formatted for the screen
constexpr size_t kNumberItem = kNumberText + 2;  // and its blanks
uint32_t integeritem(int16_t v, char* out, int pwtype) {
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  if (pwtype == 0) *--p = ' ';
  uint32_t u = v < 0 ? uint32_t(-int32_t(v)) : uint32_t(v);
  do {
    *--p = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0)
    *--p = '-';
  else if (pwtype == 0)
    *--p = ' ';
  uint32_t n = uint32_t(end - p);
  std::memcpy(out, p, n);
  return n;
}

uint32_t floatitem(float x, char* out, int pwtype) {
  uint32_t n = 0;
  if (!(x < 0) && pwtype == 0) out[n++] = ' ';
  n += uint32_t(formatfloat(x, out + n, kNumberText));
  if (pwtype == 0) out[n++] = ' ';
  return n;
}

}  // namespace

void printfinteger(int16_t v, int thefcb, int pwtype) {
  char text[kNumberItem];
  fmprintf(thefcb, text, integeritem(v, text, pwtype));
}

void printffloat(float x, int thefcb, int pwtype) {
  char text[kNumberItem];
  fmprintf(thefcb, text, floatitem(x, text, pwtype));
}

// ---- OPEN and CLOSE -------------------------------------------------------------------------
void rtopen(int flag, int rtcmd) {
  char name[kTextBuf];
  uint32_t namelen = 0;
  evaluate(rtcmd);
  getstringresult(name, &namelen);
  evaluate(rtcmd);
  int number = getintresult();
  evaluate(rtcmd);
  int32_t length = getintresult();
  int mode = rd8();
  int access = rd8();
  rd8();

  // COMn: (blanks allowed around the digit's colon) names a serial port.
  const char* p = name;
  while (*p == ' ') ++p;
  bool serial = false;
  if ((p[0] | 32) == 'c' && (p[1] | 32) == 'o' && (p[2] | 32) == 'm' && p[3] >= '0' && p[3] <= '9') {
    const char* q = p + 4;
    while (*q == ' ') ++q;
    serial = *q == ':';
  }
  // A serial name forces mode 6; a mode byte of 6 with any other name is one
  // of the modes no disk file has, refused below.
  if (serial) mode = 6;

  int freeblock = -1;
  for (int i = 0; i < maxfcb; ++i) {
    if (fcbs[i].usernumber == 0 && freeblock < 0) freeblock = i;
    if (fcbs[i].usernumber == number) {
      displayrterror(err::FileNumberInUse);
      return;
    }
  }
  if (freeblock < 0) {
    displayrterror(err::NoFreeFile);
    return;
  }
  fcblayout& b = fcbs[freeblock];
  b.eofstatus = 0;
  b.flastchar = kEof;
  b.fcurrentcol = 1;

  if (serial) {
    // The defaults, then what the option text after the colon changes.
    b.fspeed = 2400;
    b.fparity = 'E', b.fdata = '7', b.fstop = '0', b.fdtr = '1', b.frts = '1';
    const char* colon = std::strchr(p, ':');
    getcomdata(namelen - uint32_t(colon + 1 - name), colon + 1, &b.fspeed, &b.fparity, &b.fdata, &b.fstop, &b.fdtr,
               &b.frts);
    // A ring of no bytes (or fewer) could hold nothing.
    uint8_t* ring = length > 0 ? new (std::nothrow) uint8_t[size_t(length)]() : nullptr;
    if (!ring) {
      displayrterror(err::NoBufferMemory);
      return;
    }
    b.fbuffer = ring;
    b.fcomnumber = int16_t(p[3] - '1');
    b.fin = b.fout = 0;
    b.comstat = 0;
    b.flength = length;
    if (int r = startcom(freeblock, 0)) {
      delete[] b.fbuffer;
      b.fbuffer = nullptr;
      displayrterror(unsigned(r));
      return;
    }
    b.filenumber = nullptr;
    b.usernumber = int16_t(number);
    b.opentype = 6;
    b.fieldcount = 0;
    b.fieldpos = 0;
    g_writefailed[freeblock] = false;
    g_writable[freeblock] = false;
    return;
  }

  unsigned failure = mode == 2 ? err::OpenInput : err::OpenFailed;
  // A name that does not fit the name buffer, or a mode byte that is none of
  // the five, opens nothing.
  if (namelen >= kFileNameBuf || std::strlen(name) != namelen || mode < 1 || mode > 5) {
    displayrterror(failure);
    return;
  }
  std::string path(name, namelen);
  FILE* f = nullptr;
  switch (mode) {
    case 2:
      f = pc::dos_fopen(path, "rb");
      if (!f) break;
      {
        int c = std::fgetc(f);
        if (c == EOF || c == kEof) {
          b.eofstatus = 1;
          b.flastchar = kEof;
        } else {
          b.flastchar = uint8_t(c);
        }
      }
      break;
    case 3:
      f = pc::dos_fopen(path, "wt");
      break;
    case 1:
    case 4:
      if (access == 1) {
        f = pc::dos_fopen(path, "rb");
      } else {
        // Created only when missing: a host file that can be written but
        // not read must not be emptied.
        f = pc::dos_fopen(path, "r+b");
        if (!f && errno == ENOENT) f = pc::dos_fopen(path, "w+b");
      }
      break;
    case 5:
      f = pc::dos_fopen(path, "r+t");
      if (f) {
        // A final end-of-file byte is overwritten by the first byte appended.
        bool on26 = std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) == kEof;
        std::fseek(f, on26 ? -1 : 0, SEEK_END);
      } else if (errno == ENOENT) {
        f = pc::dos_fopen(path, "wt");
      }
      break;
  }
  if (!f) {
    displayrterror(failure);
    return;
  }
  if (mode == 1) {
    // A record of no bytes (or fewer) cannot be allocated either.
    uint8_t* buffer = length > 0 ? new (std::nothrow) uint8_t[size_t(length)]() : nullptr;
    fieldlayout* table = buffer ? new (std::nothrow) fieldlayout[kMaxFields]() : nullptr;
    if (!buffer || !table) {
      delete[] buffer;
      std::fclose(f);
      displayrterror(err::NoBufferMemory);
      return;
    }
    b.fbuffer = buffer;
    b.myfields = table;
  }
  b.filenumber = f;
  b.usernumber = int16_t(number);
  b.opentype = int16_t(mode);
  b.flength = length;
  b.fieldcount = 0;
  b.fieldpos = 0;
  g_writefailed[freeblock] = false;
  g_writable[freeblock] = mode == 3 || mode == 5 || access != 1;
  if (mode == 2) g_writable[freeblock] = false;
}

void rtclose(int rtcmd, int fcbnumber) {
  int n = fcbnumber;
  if (rtcmd != 0) {
    evaluate(rtcmd);
    n = getintresult();
  }
  if (n < 0) return;
  bool ok = true;
  for (int i = 0; i < maxfcb; ++i) {
    const fcblayout& b = fcbs[i];
    if ((n > 0 && b.usernumber == n) || (n == 0 && b.usernumber > 0))
      if (!closeblock(i)) ok = false;
  }
  if (!ok) displayrterror(err::WriteFailed);
}

// The block of the current file when its open mode is one of `modes` (a
// bit per mode number); otherwise the error is reported (1002 when no file
// is open under the number, `moderr` for the wrong mode) and -1 returned.
constexpr unsigned modebit(int mode) { return 1u << mode; }
static int currentblock(unsigned modes, unsigned moderr) {
  int i = findfcb(currentfile);
  if (i < 0) {
    displayrterror(err::NotOpen);
    return -1;
  }
  if (!(modes & modebit(fcbs[i].opentype))) {
    displayrterror(moderr);
    return -1;
  }
  return i;
}

// ---- sequential output -------------------------------------------------------------------------
void rtfprint(int rtcmd, int type, float value, const char* text, uint32_t length, unsigned number) {
  int i = currentblock(modebit(3) | modebit(5) | modebit(6), err::NotOutput);
  if (i < 0) return;
  fcblayout& b = fcbs[i];
  if (isstringoperand(type, number)) {
    fmprintf(i, text, length);
  } else {
    // A number goes out in one piece with the new line after it.
    char item[kNumberItem + 1];
    uint32_t n = type == kind::IntVar || type == kind::IntElem || type == kind::IntConst
                     ? integeritem(toint(value), item, 0)
                     : floatitem(value, item, 0);
    if (rtcmd == code::op::FPRINTLN) item[n++] = '\n';
    fmprintf(i, item, n);
  }
  if (rtcmd == code::op::FPRINTLN) {
    if (isstringoperand(type, number)) fmprintf(i, "\n", 1);
    b.fcurrentcol = 1;
  } else if (rtcmd == code::op::FPRINTZONE) {
    int c = b.fcurrentcol;
    int t = c <= 15 ? 15 : c <= 29 ? 29 : c <= 43 ? 43 : c <= 57 ? 57 : c <= 71 ? 71 : c;
    while (b.fcurrentcol < t) fmprintf(i, " ", 1);
  }
  checkwrite(i);
}

void rtfwrite(int rtcmd, int type, float value, const char* text, uint32_t length, unsigned number) {
  int i = currentblock(modebit(3) | modebit(5), err::NotOutput);
  if (i < 0) return;
  fcblayout& b = fcbs[i];
  if (isstringoperand(type, number)) {
    putbytes(i, "\"", 1);
    putbytes(i, text, length);
    putbytes(i, "\"", 1);
  } else if (type == kind::IntVar || type == kind::IntElem || type == kind::IntConst) {
    printfinteger(toint(value), i, 1);
  } else {
    printffloat(value, i, 1);
  }
  if (rtcmd == code::op::WRITE) {
    putbytes(i, ",", 1);
  } else if (rtcmd == code::op::WRITELN) {
    putbytes(i, "\n", 1);
    b.fcurrentcol = 1;
  }
  checkwrite(i);
}

// ---- sequential input ----------------------------------------------------------------------------
// One INPUT # item into `buffer` (at least kInputBuf + 1 bytes); stype 1 for
// a string target, 0 for a number. Returns its length.
uint32_t rtfinputstring(char* buffer, FILE* stream, int stype, int thefcb, int rtcmd) {
  fcblayout& b = fcbs[thefcb];
  uint32_t i = 0;
  bool started = false, ended = false;
  int c;
  do {
    c = nextbyte(b);
    if (c < 0) {
      displayrterror(err::ReadFailed);
      buffer[0] = 0;
      return 0;
    }
    if ((c == 13 || c == 10) && !started) {
      started = true;
      continue;
    }
    if (c != ' ' && c != 13 && c != 10) started = true;
    if (c == 13 || c == 44 || c == 10) {
      ended = true;
      continue;
    }
    if (stype == 0 && started && c == ' ') {
      ended = true;
      continue;
    }
    if (stype == 1 && c == '"') continue;
    if (c == kEof) {
      b.eofstatus = 1;
      if (!started) {
        displayrterror(err::PastEnd);
        buffer[0] = 0;
        return 0;
      }
      continue;
    }
    buffer[i++] = char(c);
  } while (i < kInputBuf && c != 10 && c != 44 && c != kEof && !ended);
  buffer[i] = 0;
  skipseparator(b, (c == 13 || c == 10) ? 1 : 0, true);
  while (i > 0 && buffer[i - 1] == ' ') buffer[--i] = 0;
  return i;
}

// One LINE INPUT # line into `buffer` (at least kInputBuf bytes): at most 255
// characters; the rest of a longer line is left for the next read.
uint32_t rtflineinputstring(char* buffer, FILE* stream, int stype, int thefcb, int rtcmd) {
  fcblayout& b = fcbs[thefcb];
  uint32_t i = 0;
  int c = 0;
  for (;;) {
    if (i >= kInputBuf - 1) break;
    c = nextbyte(b);
    if (c < 0) {
      displayrterror(err::ReadFailed);
      buffer[0] = 0;
      return 0;
    }
    buffer[i++] = char(c);
    if (c == kEof) {
      b.eofstatus = 1;
      --i;
      break;
    }
    if (c == 13) {
      if (i >= 2 && buffer[i - 2] == 10) continue;
      --i;
      break;
    }
  }
  buffer[i] = 0;
  skipseparator(b, (c == 13 || c == 10) ? 1 : 0, false);
  return i;
}

namespace {

// The target of INPUT # / LINE INPUT #: expression code, then the reference.
struct Target {
  int kind;
  unsigned index;
  uint32_t pos;
};
Target readtarget(int rtcmd) {
  evaluate(rtcmd);
  Target t{rd8(), rd16(), 0};
  if (t.kind == kind::StrElem || t.kind == kind::RealElem || t.kind == kind::IntElem || t.kind == kind::LongElem)
    pointtoarrayelement(&t.pos, t.kind, t.index);
  return t;
}

int inputblock() {
  int i = currentblock(modebit(2), err::WrongMode);
  if (i < 0) return -1;
  if (fcbs[i].eofstatus == 1) {
    displayrterror(err::PastEnd);
    return -1;
  }
  return i;
}

}  // namespace

void rtfinput(int flag, int rtcmd) {
  Target t = readtarget(rtcmd);
  rtfinputinto(t.kind, t.index, t.pos);
}

void rtfinputinto(int kind, unsigned index, uint32_t pos) {
  Target t{kind, index, pos};
  int i = inputblock();
  if (i < 0) return;
  char buf[kInputBuf + 1];
  switch (t.kind) {
    case kind::StrVar:
    case kind::StrElem: {
      uint32_t n = rtfinputstring(buf, fcbs[i].filenumber, 1, i, code::op::FINPUT);
      if (t.kind == kind::StrVar)
        putstring(t.index, buf, n);
      else
        putastring(buf, n, t.pos);
      return;
    }
    case kind::RealVar:
    case kind::IntVar:
    case kind::LongVar:
    case kind::RealElem:
    case kind::IntElem:
    case kind::LongElem: {
      rtfinputstring(buf, fcbs[i].filenumber, 0, i, code::op::FINPUT);
      double v = texttoreal(buf);
      switch (t.kind) {
        case kind::RealElem: pokereal(t.pos, toreal(v)); break;
        case kind::IntElem: pokeint(t.pos, toint(v)); break;
        case kind::LongElem: pokelong(t.pos, tolong(v)); break;
        default: putdata(t.kind, t.index, v);
      }
      return;
    }
    default:
      return;
  }
}

void rtflineinput(int flag, int rtcmd) {
  Target t = readtarget(rtcmd);
  rtflineinputinto(t.kind, t.index, t.pos);
}

void rtflineinputinto(int kind, unsigned index, uint32_t pos) {
  Target t{kind, index, pos};
  int i = inputblock();
  if (i < 0) return;
  char buf[kInputBuf];
  uint32_t n = rtflineinputstring(buf, fcbs[i].filenumber, 1, i, code::op::FLINEINPUT);
  if (t.kind == kind::StrVar)
    putstring(t.index, buf, n);
  else if (t.kind == kind::StrElem)
    putastring(buf, n, t.pos);
}

// ---- EOF, position, counted input --------------------------------------------------------------------
void rtfeof(int functype, float* number1p) {
  double v;
  char text[kTextBuf];
  uint32_t len;
  fetchoperand(&v, text, &len);
  *number1p = 0;
  int i = fileblockof(v);
  if (i < 0) {
    displayrterror(err::FileNotOpen);
    return;
  }
  const fcblayout& b = fcbs[i];
  if (functype == code::fnEOF) {
    *number1p = b.eofstatus == 1 ? -1.0f : 0.0f;
  } else if (b.opentype == 6) {
    *number1p = float(comloc(i));
  } else if (b.filenumber) {
    *number1p = float(ftello(b.filenumber));
  }
}

void rtfinputd(int functype, uint32_t* namelenp, char* name1p) {
  double count, v;
  char text[kTextBuf];
  uint32_t len;
  fetchoperand(&count, text, &len);
  *namelenp = 0;
  name1p[0] = 0;
  if (functype != code::fnINPUTD116) return;
  fetchoperand(&v, text, &len);
  int i = fileblockof(v);
  if (i < 0) {
    displayrterror(err::FileNotOpen);
    return;
  }
  if (fcbs[i].opentype == 6 && count > 0) *namelenp = cominput(float(count), i, name1p);
}

// ---- random and binary records ---------------------------------------------------------------------------
void rtfield(int rtcmd) {
  evaluate(rtcmd);
  int w = getintresult();
  evaluate(rtcmd);
  int t = rd8();
  unsigned x = rd16();
  uint32_t e = 0;
  if (t != kind::StrVar) {
    // An element (whose position is needed) or anything else with operands of its own.
    double v;
    char text[kTextBuf];
    uint32_t len = 0;
    getdata(t, x, &v, text, &len, &e);
  }
  int i = currentblock(modebit(1), err::WrongMode);
  if (i < 0) return;
  fcblayout& b = fcbs[i];
  if (b.eofstatus == 1) {
    displayrterror(err::PastEnd);
    return;
  }
  if (rtcmd == code::op::FIELD) b.fieldpos = 0;
  if (t != kind::StrVar && t != kind::StrElem) {
    displayrterror(err::FieldTarget);
    return;
  }
  // A negative width would end the field before it starts.
  if (w < 0 || int64_t(b.fieldpos) + w > b.flength) {
    displayrterror(err::FieldTooLong);
    return;
  }
  if (w == 0) return;
  if (b.fieldcount >= int(kMaxFields)) {
    displayrterror(err::FieldTable);
    return;
  }
  fieldlayout& f = b.myfields[b.fieldcount];
  f.fieldtype = int16_t(t);
  f.fieldstart = int16_t(b.fieldpos);
  f.fieldend = int16_t(b.fieldpos + w - 1);
  f.fieldnumber = t == kind::StrVar ? int32_t(x) : int32_t(e - arrayindex[x < kMaxArrays ? x : 0].apointer);
  f.sarnumber = int16_t(x);
  b.fieldpos += w;
  ++b.fieldcount;
  std::memset(b.fbuffer + f.fieldstart, ' ', size_t(w));
  char blanks[kTextBuf];
  uint32_t n = uint32_t(w) > kMaxString ? kMaxString : uint32_t(w);
  std::memset(blanks, ' ', n);
  if (t == kind::StrVar)
    putstring(x, blanks, n);
  else
    putastring(blanks, n, e);
}

void putsbuffer(unsigned number, const char* text, uint32_t length, int rtcmd, int type, uint32_t position) {
  uint32_t current;
  char buf[kTextBuf];
  if (type == kind::StrVar) {
    double v;
    uint32_t pos = 0;
    getdata(kind::StrVar, number, &v, buf, &current, &pos);
  } else {
    current = elementlength(position);
  }
  if (length > kMaxString) length = kMaxString;
  if (current > kMaxString) current = kMaxString;
  std::memmove(buf, text, length);
  if (current > length) {
    std::memset(buf + length, ' ', current - length);
    length = current;
  }
  if (type == kind::StrVar)
    putstring(number, buf, length);
  else
    putastring(buf, length, position);
  for (int i = 0; i < maxfcb; ++i) {
    fcblayout& b = fcbs[i];
    if (b.usernumber == 0 || b.opentype != 1 || !b.myfields) continue;
    for (unsigned j = 0; j < kMaxFields; ++j) {
      const fieldlayout& f = b.myfields[j];
      if (f.fieldtype != type || f.sarnumber != int16_t(number)) continue;
      if (type == kind::StrElem &&
          (number >= kMaxArrays || arrayindex[number].apointer + uint32_t(f.fieldnumber) != position))
        continue;
      // The value's first bytes; a value shorter than the field leaves blanks.
      uint32_t w = uint32_t(f.fieldend - f.fieldstart + 1);
      uint32_t k = length < w ? length : w;
      std::memcpy(b.fbuffer + f.fieldstart, buf, k);
      std::memset(b.fbuffer + f.fieldstart + k, ' ', w - k);
    }
  }
}

void rtput(int rtcmd) {
  evaluate(rtcmd);
  currentfile = getintresult();
  double r = 0;
  if (rtcmd == code::op::PUTREC || rtcmd == code::op::PUTRECS) {
    evaluate(rtcmd);
    r = toreal(getdresult());
  }
  char data[kTextBuf];
  uint32_t dlen = 0;
  if (rtcmd == code::op::PUTRECS) {
    evaluate(rtcmd);
    getstringresult(data, &dlen);
  }
  if ((rtcmd == code::op::PUTREC || rtcmd == code::op::PUTRECS) && r == 0) {
    displayrterror(err::RecordZero);
    return;
  }
  if (rtcmd == code::op::PUTRECS && dlen == 0) return;
  int i = currentblock(modebit(1) | modebit(4), err::WrongMode);
  if (i < 0) return;
  fcblayout& b = fcbs[i];
  if (b.eofstatus == 1) {
    displayrterror(err::PastEnd);
    return;
  }
  if (b.opentype == 4) {
    if (rtcmd != code::op::PUTRECS) return;  // nothing to write without a data string
    if (!seekrecord(b.filenumber, r - 1, r > 0)) {
      displayrterror(err::WriteFailed);
      return;
    }
    putbytes(i, data, dlen);
  } else {
    if (!seekrecord(b.filenumber, (r - 1) * b.flength, r > 0)) {
      displayrterror(err::WriteFailed);
      return;
    }
    putbytes(i, reinterpret_cast<const char*>(b.fbuffer), size_t(b.flength));
  }
  // A write must reach the file (or fail) before the next seek or read.
  if (std::fflush(b.filenumber) != 0) g_writefailed[i] = true;
  checkwrite(i);
}

void rtget(int flag, int rtcmd) {
  evaluate(rtcmd);
  currentfile = getintresult();
  double r = 0;
  if (rtcmd == code::op::GETREC || rtcmd == code::op::GETRECS) {
    evaluate(rtcmd);
    r = toreal(getdresult());
  }
  int tk = 0;
  unsigned tx = 0;
  uint32_t tpos = 0, L = 0;
  char text[kTextBuf];
  if (rtcmd == code::op::GETRECS) {
    evaluate(rtcmd);
    tk = rd8();
    tx = rd16();
    double v;
    getdata(tk, tx, &v, text, &L, &tpos);
    if (tk != kind::StrVar && tk != kind::StrElem && tk != kind::StrLit) L = 0;
  }
  if ((rtcmd == code::op::GETREC || rtcmd == code::op::GETRECS) && r == 0) {
    displayrterror(err::RecordZero);
    return;
  }
  int i = currentblock(modebit(1) | modebit(4), err::WrongMode);
  if (i < 0) return;
  fcblayout& b = fcbs[i];
  FILE* f = b.filenumber;
  if (b.opentype == 4) {
    if (rtcmd != code::op::GETRECS) return;  // nothing to read into
    uint32_t n = 0;
    bool placed = seekrecord(f, r - 1, r > 0);
    if (L > 0) {
      b.eofstatus = 0;
      if (placed) n = uint32_t(std::fread(text, 1, L, f));
      if (n < L) b.eofstatus = 1;
      std::clearerr(f);
    }
    // Only string targets can receive the bytes.
    if (tk == kind::StrVar)
      putstring(tx, text, n);
    else if (tk == kind::StrElem)
      putastring(text, n, tpos);
    return;
  }
  b.eofstatus = 0;
  size_t n = 0;
  if (seekrecord(f, (r - 1) * b.flength, r > 0)) n = std::fread(b.fbuffer, 1, size_t(b.flength), f);
  if (n < size_t(b.flength)) b.eofstatus = 1;
  std::clearerr(f);
  fillfields(b);
}

// ---- directories and file management -------------------------------------------------------------
void rtfilestuff(int rtcmd, int flag) {
  char name[kTextBuf];
  uint32_t len = 0;
  evaluate(rtcmd);
  getstringresult(name, &len);
  if (flag != 0) return;
  unsigned failure = rtcmd == code::op::MKDIR ? err::MkdirFailed : rtcmd == code::op::RMDIR ? err::RmdirFailed : err::KillFailed;
  bool ok = false;
  if (len < kFileNameBuf && std::strlen(name) == len) {
    std::string path(name, len);
    if (rtcmd == code::op::MKDIR)
      ok = pc::dos_mkdir(path);
    else if (rtcmd == code::op::RMDIR)
      ok = pc::dos_rmdir(path);
    else if (rtcmd == code::op::KILL)
      ok = !isopen(path) && pc::dos_unlink(path);  // an open file stays
  }
  if (!ok) displayrterror(failure);
}

void rtfdir(int exflag, int functype, uint32_t* namelenp, char* name1p) {
  *namelenp = 0;
  name1p[0] = 0;
  bool found;
  if (functype == code::fnDIR111 || functype == code::fnDIR112) {
    char pattern[kTextBuf];
    uint32_t plen = 0;
    double v = 0;
    fetchoperand(&v, pattern, &plen);
    if (functype == code::fnDIR112) {
      char text[kTextBuf];
      uint32_t len;
      double code;
      fetchoperand(&code, text, &len);
      static const int table[] = {0, 1, 2, 4, 8, 16, 32};
      if (code >= 0 && code == std::floor(code))
        attr = code > 6 ? 0 : table[int(code)];
    } else {
      attr = 0;
    }
    if (plen >= kFileNameBuf || std::strlen(pattern) != plen) {
      ffblk = pc::DosFind{};
      return;
    }
    found = pc::dos_findfirst(std::string(pattern, plen), attr, &ffblk);
  } else {
    found = pc::dos_findnext(&ffblk);
  }
  while (found) {
    int a = ffblk.attrib;
    if (a == attr || (attr == 0 && (a == 32 || a == 4))) {
      uint32_t n = uint32_t(std::strlen(ffblk.name));
      std::memcpy(name1p, ffblk.name, n + 1);
      *namelenp = n;
      return;
    }
    found = pc::dos_findnext(&ffblk);
  }
}

void reset_files() {
  currentfile = 0;
  closeallfiles();
  for (auto& b : fcbs) b = fcblayout{};
  for (bool& w : g_writefailed) w = false;
  maxfcb = kMaxFcb;
  for (int& c : com1fcb) c = 255;
  ffblk = pc::DosFind{};
  attr = 0;
}

}  // namespace zq
