// The string space: every string a program makes lives in `svdata`, cut into
// 8-byte blocks of a 16-bit link and six characters, one chain of blocks a
// string.
//
// The space is kept in one of two forms that hold the same strings.
//
// - The working form keeps the block map (which blocks are taken, and which
//   chain owns them) as a bitmap with a list of taken bits per chain, and
//   each chain's characters in one contiguous body. Reading a string is one
//   move, a comparison reads it where it lies, and a store takes its blocks
//   word by word of the bitmap. Blocks are taken exactly where the block
//   form takes them (the lowest free usable ones from the same start block,
//   in increasing order), so the space runs out at the same store with the
//   same error number.
// - The block form is the layout itself: links and characters in svdata,
//   chains followed block by block.
//
// A run starts in the working form. svdata is brought up to date from it at
// the end of each run (`syncstrings`). A descriptor that matches no chain of
// the working form -- an array element overwritten through a numeric view of
// its array, say -- turns the run over to the block form for good: svdata is
// brought up to date, and from then on it is read and written block by block,
// exactly as stored, whatever the descriptors say.
#include <cstring>

#include "interp/run.h"
#include "platform/pc.h"
#include "storage/storage.h"

namespace zq {

namespace {
// Up to 16 bytes moved inline (every byte read before any is written, so the
// two may overlap); false for longer moves.
[[gnu::always_inline]] inline bool movesmall(void* to, const void* from, size_t n) {
  uint8_t* t = static_cast<uint8_t*>(to);
  const uint8_t* f = static_cast<const uint8_t*>(from);
  if (n >= 8) {
    if (n > 16) return false;
    uint64_t a, b;
    std::memcpy(&a, f, 8);
    std::memcpy(&b, f + n - 8, 8);
    std::memcpy(t, &a, 8);
    std::memcpy(t + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, f, 4);
    std::memcpy(&b, f + n - 4, 4);
    std::memcpy(t, &a, 4);
    std::memcpy(t + n - 4, &b, 4);
  } else if (n > 0) {
    uint8_t a = f[0], b = f[n / 2], c = f[n - 1];
    t[0] = a;
    t[n / 2] = b;
    t[n - 1] = c;
  }
  return true;
}
// Byte copies of a length that may be 0, from a source that may then be null.
[[gnu::always_inline]] inline void copyn(void* to, const void* from, size_t n) {
  if (!movesmall(to, from, n)) std::memcpy(to, from, n);
}
[[gnu::always_inline]] inline void moven(void* to, const void* from, size_t n) {
  if (!movesmall(to, from, n)) std::memmove(to, from, n);
}
}  // namespace

bool stringblockform = false;

namespace {

constexpr uint16_t kLastBlock = 0xFFFF;

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void setbe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline uint32_t blocksfor(uint32_t length) { return (length + kBlockChars - 1) / kBlockChars; }

// ==== the block form ==========================================================================

// A block is usable when its first byte lies at or below svdatamax - 16.
inline bool usable(uint32_t b) { return svdatamax >= kStringReserve && b * kBlockSize <= svdatamax - kStringReserve; }
inline uint8_t* block(uint32_t b) { return &svdata[b * kBlockSize]; }
inline uint16_t link(uint32_t b) { return be16(block(b)); }
inline void setlink(uint32_t b, uint32_t v) { setbe16(block(b), v); }
// Any block inside the allocated space, usable or not (for reading chains).
inline bool inspace(uint32_t b) { return b * kBlockSize + kBlockSize <= svdata.size(); }

// Copy up to `length` characters of a chain starting at block `b`; stops
// early on a chain that leaves the string space.
uint32_t readchain(uint32_t b, uint32_t length, uint8_t* out) {
  uint32_t got = 0;
  while (length - got >= kBlockChars && inspace(b)) {
    copyn(out + got, block(b) + 2, kBlockChars);
    got += kBlockChars;
    b = link(b);
  }
  if (got < length && inspace(b)) {
    copyn(out + got, block(b) + 2, length - got);
    got = length;
  }
  return got;
}

// Fill blocks with `s`, searching for free blocks from `b` on. The first
// block's number goes to *first; used by the variable, element and temporary
// stores with their own error numbers.
struct AllocErrors {
  unsigned none_free, next_unusable;
};
uint32_t fillblocks(uint32_t b, const uint8_t* s, uint32_t m, uint32_t prev, bool have_prev, uint8_t* desc_first,
                    AllocErrors errs) {
  uint32_t done_bytes = 0;
  for (;;) {
    for (;;) {
      if (!usable(b)) rtfatal(errs.none_free);
      if (link(b) == 0) break;
      ++b;
    }
    if (!have_prev) {
      if (desc_first) {
        desc_first[0] = 0;
        setbe16(desc_first + 1, b);
      }
    } else {
      setlink(prev, b);
    }
    if (m - done_bytes >= kBlockChars) {
      copyn(block(b) + 2, s + done_bytes, kBlockChars);
      done_bytes += kBlockChars;
    } else {
      copyn(block(b) + 2, s + done_bytes, m - done_bytes);
      done_bytes = m;
    }
    if (done_bytes < m) {
      // Mark it taken until its successor is known, so the scan moves on.
      setlink(b, kLastBlock);
      prev = b;
      have_prev = true;
      ++b;
      if (!usable(b)) rtfatal(errs.next_unusable);
      continue;
    }
    setlink(b, kLastBlock);
    return b;
  }
}

// Release a chain that ends with a 0xFFFF link (the variable form).
void releasechain(uint32_t b) {
  if (b < firstemptyblock) firstemptyblock = b;
  uint32_t guard = uint32_t(svdata.size() / kBlockSize) + 1;
  while (inspace(b) && guard--) {
    uint16_t next = link(b);
    if (next == 0) break;
    setlink(b, 0);
    if (next == kLastBlock) break;
    b = next;
  }
}

void blockerase(uint32_t b, uint32_t length) {
  if (b < firstemptyblock) firstemptyblock = b;
  while (length > 0 && inspace(b)) {
    uint16_t next = link(b);
    setlink(b, 0);
    length = length > 5 ? length - 6 : 0;
    b = next;
  }
}

// A string operand's bytes, staged so that a store may reuse the blocks it
// was read from.
uint8_t g_stage[65536];

void blockputstring(unsigned number, const char* name1p, uint32_t namelen) {
  uint8_t* d = &svindex[number * 6];
  uint32_t m = namelen & 0xFFFF;
  if (be16(d + 1) >= 4) releasechain(be16(d + 4));
  d[0] = 0;
  setbe16(d + 1, m);
  if (m <= 3) {
    copyn(d + 3, name1p, m);
    return;
  }
  copyn(g_stage, name1p, m);
  uint32_t last = fillblocks(firstemptyblock, g_stage, m, 0, false, d + 3, {err::VarStringFull, err::VarStringSpace});
  firstemptyblock = last + 1;
}

[[noreturn]] void elementfull() {
  pc::dos_printf("svdatap error...");
  wait();
  rtfatal(err::ElemStringFull);
}

void blockputastring(const char* name1p, uint32_t namelen, uint32_t thedata) {
  uint8_t* d = &freespace[thedata];
  uint32_t m = namelen & 0xFFFF;
  uint32_t old = be16(d + 1);
  if (old >= 4) {
    blockerase(be16(d + 4), old);
  } else if (old > 0) {
    std::memset(d, 0, 6);
  }
  d[0] = 0;
  setbe16(d + 1, m);
  if (m <= 3) {
    copyn(d + 3, name1p, m);
    return;
  }
  if (!usable(firstemptyblock)) elementfull();
  copyn(g_stage, name1p, m);
  uint32_t last = fillblocks(firstemptyblock, g_stage, m, 0, false, d + 3, {err::ElemStringFull, err::ElemStringSpace});
  firstemptyblock = last + 1;
}

// The source operand of a temporary store: its descriptor (kinds 2, 5, 33)
// or its characters (kinds 31, 253), after the checks every form makes.
struct Source {
  const uint8_t* desc = nullptr;
  bool temp = false;
  uint32_t owner = 0;
  const uint8_t* chars = nullptr;
  uint32_t length = 0;
};
uint32_t ownvar(unsigned n) { return 1u << 28 | n * 6; }
uint32_t owntemp(unsigned n) { return 2u << 28 | n * 6; }
uint32_t ownelem(uint32_t pos) { return 3u << 28 | pos; }

Source tempsource(int type1, unsigned fromnum, uint32_t sarraye, const char* name, uint32_t namelen) {
  Source s;
  switch (type1) {
    case kind::RealConst:
      rtfatal(err::RealAsString);
    case kind::Function:
      s.chars = reinterpret_cast<const uint8_t*>(name);
      s.length = namelen & 0xFFFF;
      return s;
    case kind::StrLit: {
      if (fromnum * 6ull + 6 > sliteralpbufmax) rtfatal(err::LiteralIndex);
      StringRef r = stringref(type1, fromnum, 0, nullptr, 0, err::StrSource, err::StrSource);
      s.chars = r.inline_chars;
      s.length = r.length;
      return s;
    }
    case kind::StrVar:
      if (fromnum * 6ull + 6 > svindexmax * 8ull) rtfatal(err::StrSource);
      s.desc = &svindex[fromnum * 6];
      s.owner = ownvar(fromnum);
      break;
    case kind::StrElem:
      if (sarraye + 6ull > freespace.size()) rtfatal(err::Subscript);
      s.desc = &freespace[sarraye];
      s.owner = ownelem(sarraye);
      break;
    default:
      if (fromnum * 6ull + 6 > ssvindexmax * 8ull) rtfatal(err::StrSource);
      s.desc = &ssvindex[fromnum * 6];
      s.owner = owntemp(fromnum);
      s.temp = true;
      break;
  }
  s.length = be16(s.desc + 1);
  if (!s.temp && s.length <= 3) s.chars = s.desc + 3;
  return s;
}

void blockstringtosv(int addnew, unsigned tonum, const Source& src) {
  uint8_t* d = &ssvindex[tonum * 6];
  uint32_t l0 = be16(d + 1);
  // Stage the source's bytes first: the source may be this very temporary,
  // whose chain a copy releases.
  uint32_t ls = src.length;
  if (src.chars)
    copyn(g_stage, src.chars, ls);
  else
    ls = readchain(be16(src.desc + 4), ls, g_stage);

  if (addnew == 0 && l0 > 0) blockerase(be16(d + 4), l0);
  bool append = addnew != 0 && l0 > 0;
  uint32_t total = append ? l0 + ls : ls;
  d[0] = 0;
  setbe16(d + 1, total);
  d[3] = 0;
  if (!append) {
    if (ls == 0) {
      uint32_t b = 0;
      for (;;) {
        if (!usable(b)) rtfatal(err::TempStringFull);
        if (link(b) == 0) break;
        ++b;
      }
      setbe16(d + 4, b);
      return;
    }
    fillblocks(0, g_stage, ls, 0, false, d + 3, {err::TempStringFull, err::TempStringSpace});
    return;
  }
  // Append: find the last block and the room left in it.
  uint32_t b = be16(d + 4);
  uint32_t before = 0;
  while (l0 - before > kBlockChars && inspace(b)) {
    before += kBlockChars;
    b = link(b);
  }
  if (!inspace(b)) return;
  uint32_t used = l0 - before;
  uint32_t room = kBlockChars - used;
  uint32_t n = ls < room ? ls : room;
  copyn(block(b) + 2 + used, g_stage, n);
  if (n < ls) {
    fillblocks(b + 1, g_stage + n, ls - n, b, true, nullptr, {err::TempStringFull, err::TempStringSpace});
  } else {
    setlink(b, kLastBlock);
  }
}

// Deliver a descriptor's string into a caller's buffer (at most 2048 bytes).
void blockread(const uint8_t* d, bool temp, char* out, uint32_t* lenp) {
  uint32_t len = be16(d + 1);
  if (len > kMaxString) len = kMaxString;
  if (!temp && len <= 3) {
    copyn(out, d + 3, len);
  } else {
    len = readchain(be16(d + 4), len, reinterpret_cast<uint8_t*>(out));
  }
  out[len] = 0;
  *lenp = len;
}

// ==== the working form ========================================================================

constexpr uint32_t kMaxBlocks = (kMaxPool + 1) / kBlockSize;
constexpr uint32_t kMapWords = kMaxBlocks / 64;

// One chain: whose it is, the blocks it holds and its characters. Both live
// in one segment of the heap: first the taken bits as (bitmap word, bits)
// pairs in increasing block order, then the characters.
struct Chain {
  uint32_t owner;  // the descriptor's table and position (ownvar, owntemp, ownelem)
  uint32_t length;
  uint32_t seg;              // heap offset of the segment
  uint32_t mapn, mapcap;     // pairs held, room for pairs
  uint32_t cap;              // room for characters
  uint16_t head, last;       // first and last block
};

// Segments follow each other in the heap, each after an 8-byte header naming
// its chain (or none, once given back); a full heap is compacted by sliding
// the live segments down. What the strings can hold at once (six characters
// a block, a pair a bitmap word per chain) is far below its size; should it
// ever fall short, the run goes on in the block form.
constexpr uint32_t kHeapBytes = 2u << 20;
constexpr uint32_t kDeadSegment = 0xFFFFFFFF;
alignas(8) uint8_t g_heap[kHeapBytes];
uint32_t g_heaptop;

struct Segment {
  uint32_t tag, size;
};
inline uint32_t round8(uint32_t n) { return (n + 7) & ~7u; }

Chain g_chains[kMaxBlocks + 1];  // entry 0 is "no chain"
uint16_t g_freechains[kMaxBlocks];
uint32_t g_nfreechains;
uint16_t g_headchain[kMaxBlocks];  // the chain whose first block is b, or 0
uint64_t g_used[kMapWords];
uint32_t g_fullbelow;  // every bitmap word below this one is full
uint32_t g_usable;     // blocks 0 .. g_usable - 1 are usable

bool g_blockform;  // the run has turned to the block form
// The svdata the working form describes; a different one (a new load, or a
// test setting up its own) rebuilds it.
const uint8_t* g_fordata;
size_t g_forsize = size_t(-1);
uint32_t g_formax;

inline uint64_t* mapof(const Chain& c) { return reinterpret_cast<uint64_t*>(g_heap + c.seg); }
inline uint8_t* bodyof(const Chain& c) { return g_heap + c.seg + c.mapcap * 16; }

// Slide the live segments down to the bottom of the heap.
void compact() {
  uint32_t to = 0;
  for (uint32_t at = 0; at < g_heaptop;) {
    Segment s = *reinterpret_cast<Segment*>(g_heap + at);
    uint32_t whole = uint32_t(sizeof(Segment)) + s.size;
    if (s.tag != kDeadSegment) {
      if (to != at) moven(g_heap + to, g_heap + at, whole);
      g_chains[s.tag].seg = to + uint32_t(sizeof(Segment));
      to += whole;
    }
    at += whole;
  }
  g_heaptop = to;
}

// Room for `bytes` of segments (header included) before the next reserve.
// The heap is compacted when its top would pass a limit of twice what was
// live after the last compaction (at least an eighth of the heap), so the
// part of it in use stays small.
uint32_t g_heaplimit = kHeapBytes / 8;
bool reserve(uint32_t bytes) {
  if (bytes <= g_heaplimit - g_heaptop) return true;
  compact();
  uint64_t limit = 2 * (uint64_t(g_heaptop) + bytes);
  if (limit < kHeapBytes / 8) limit = kHeapBytes / 8;
  g_heaplimit = limit < kHeapBytes ? uint32_t(limit) : kHeapBytes;
  return bytes <= g_heaplimit - g_heaptop;
}

// The pairs a chain of `blocks` blocks can need (one per bitmap word), and
// the room a segment takes.
inline uint32_t pairsfor(uint32_t blocks) { return (blocks < kMapWords ? blocks : kMapWords) + 1; }
inline uint32_t segbytes(uint32_t pairs, uint32_t cap) { return uint32_t(sizeof(Segment)) + pairs * 16 + round8(cap); }

// A new segment for chain i with room for `pairs` and `cap` characters,
// keeping the pairs and characters it had (after a reserve).
void placechain(uint32_t i, uint32_t pairs, uint32_t cap, bool keep) {
  Chain& c = g_chains[i];
  cap = round8(cap);
  Segment* s = reinterpret_cast<Segment*>(g_heap + g_heaptop);
  s->tag = i;
  s->size = pairs * 16 + cap;
  uint32_t seg = g_heaptop + uint32_t(sizeof(Segment));
  g_heaptop = seg + s->size;
  if (keep) {
    copyn(g_heap + seg, mapof(c), c.mapn * 16);
    copyn(g_heap + seg + pairs * 16, bodyof(c), c.length);
    reinterpret_cast<Segment*>(g_heap + c.seg - sizeof(Segment))->tag = kDeadSegment;
  }
  c.seg = seg;
  c.mapcap = pairs;
  c.cap = cap;
}

uint32_t newchain(uint32_t owner, uint32_t pairs, uint32_t cap) {
  uint32_t i = g_freechains[--g_nfreechains];
  Chain& c = g_chains[i];
  c.owner = owner;
  c.length = 0;
  c.mapn = 0;
  placechain(i, pairs, cap, false);
  return i;
}

// The chain a long-form descriptor names, or 0 when none matches it.
inline uint32_t chainof(const uint8_t* d, uint32_t owner, uint32_t length) {
  uint32_t h = be16(d + 4);
  if (h >= kMaxBlocks) return 0;
  uint32_t i = g_headchain[h];
  if (i == 0) return 0;
  const Chain& c = g_chains[i];
  return c.owner == owner && c.length == length ? i : 0;
}

// Give a chain's blocks back, keeping the chain and its characters.
[[gnu::always_inline]] inline void releaseblocks(uint32_t i) {
  Chain& c = g_chains[i];
  if (c.head < firstemptyblock) firstemptyblock = c.head;
  const uint64_t* m = mapof(c);
  for (uint32_t k = 0; k < c.mapn; ++k) g_used[m[2 * k]] &= ~m[2 * k + 1];
  if (c.mapn > 0 && m[0] < g_fullbelow) g_fullbelow = uint32_t(m[0]);
  c.mapn = 0;
  g_headchain[c.head] = 0;
}
void dropchain(uint32_t i) {
  reinterpret_cast<Segment*>(g_heap + g_chains[i].seg - sizeof(Segment))->tag = kDeadSegment;
  g_freechains[g_nfreechains++] = uint16_t(i);
}

// A chain given up by a descriptor that became short or empty is kept a
// while for the same descriptor (strings are often emptied and built up
// again), so that its room need not be found again. One a slot; the heap
// and the blocks are what they would be without it.
constexpr uint32_t kSpares = 16;
struct Spare {
  uint32_t owner;
  uint32_t chain;  // 0: none
};
Spare g_spares[kSpares];
inline Spare& spareof(uint32_t owner) { return g_spares[((owner & 0x0FFFFFFF) / 6 + (owner >> 28) * 5) % kSpares]; }
// A chain whose blocks have been given back, kept for its owner.
void retirechain(uint32_t i) {
  Spare& s = spareof(g_chains[i].owner);
  if (s.chain) dropchain(s.chain);
  s.owner = g_chains[i].owner;
  s.chain = i;
}
// The kept chain of `owner` when it has room for `length` characters and `pairs` pairs, else 0.
inline uint32_t sparechain(uint32_t owner, uint32_t length, uint32_t pairs) {
  Spare& s = spareof(owner);
  uint32_t i = s.chain;
  if (!i || s.owner != owner || g_chains[i].cap < length || g_chains[i].mapcap < pairs) return 0;
  s.chain = 0;
  g_chains[i].length = 0;
  g_chains[i].mapn = 0;
  return i;
}

// The set bits of x counted byte by byte: byte j of the result holds the
// number of set bits in bytes 0 .. j of x (the last byte: all of them).
inline uint64_t bytesums(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return x * 0x0101010101010101ull;
}

// The lowest k set bits of f, which has more than k (k > 0).
inline uint64_t lowestbits(uint64_t f, uint32_t k, uint64_t sums) {
  if (k <= 4) {
    uint64_t keep = f;
    for (uint32_t j = 0; j < k; ++j) keep &= keep - 1;
    return f & ~keep;
  }
  // The byte that holds the k-th set bit: the first whose sum reaches k.
  uint32_t byte = 0;
  while ((sums >> (8 * byte) & 0xFF) < k) ++byte;
  uint32_t before = byte ? uint32_t(sums >> (8 * (byte - 1)) & 0xFF) : 0;
  uint64_t low = byte ? f & (~uint64_t(0) >> (64 - 8 * byte)) : 0;
  uint64_t in = f >> (8 * byte) & 0xFF;
  for (uint32_t j = before; j < k; ++j) {
    uint64_t bit = in & (0 - in);
    low |= bit << (8 * byte);
    in ^= bit;
  }
  return low;
}

// The lowest and the highest set bit of f (not 0).
inline uint32_t lowbit(uint64_t f) { return uint32_t(__builtin_ctzll(f)); }
inline uint32_t highbit(uint64_t f) { return 63 - uint32_t(__builtin_clzll(f)); }

// The free usable blocks of bitmap word w at and above block `from`.
inline uint64_t freebits(uint32_t w, uint32_t from) {
  uint64_t f = ~g_used[w];
  if (from > w * 64) f &= ~uint64_t(0) << (from - w * 64);
  if (g_usable < (w + 1) * 64) f &= g_usable > w * 64 ? ~(~uint64_t(0) << (g_usable - w * 64)) : 0;
  return f;
}

// The word to start a search for blocks at `from` in.
inline uint32_t startword(uint32_t from) {
  uint32_t w = from / 64;
  if (w < g_fullbelow) {
    while (g_fullbelow * 64 < g_usable && g_used[g_fullbelow] == ~uint64_t(0)) ++g_fullbelow;
    if (w < g_fullbelow) w = g_fullbelow;
  }
  return w;
}

// The lowest free usable block at or above `from`, or g_usable.
uint32_t firstfree(uint32_t from) {
  for (uint32_t w = startword(from); w * 64 < g_usable; ++w)
    if (uint64_t f = freebits(w, from)) return w * 64 + uint32_t(__builtin_ctzll(f));
  return g_usable;
}

// Take `k` blocks for chain i: the lowest free usable ones at or above
// `from`, as the block form's search takes them one after the other. When
// they are not there, the block form's error: `nextunusable` when the last
// free block is the last usable one (the search ran into the end right after
// filling it), else `nonefree`; the blocks taken so far are given back.
void takeblocks(uint32_t i, uint32_t from, uint32_t k, unsigned nonefree, unsigned nextunusable) {
  Chain& c = g_chains[i];
  uint64_t* m = mapof(c);
  const uint32_t mapn0 = c.mapn;
  const uint64_t last0 = mapn0 > 0 ? m[2 * mapn0 - 1] : 0;
  const uint32_t usable = g_usable, whole = usable / 64;  // words of usable blocks only
  uint32_t mapn = mapn0, w = startword(from), lastw = 0;
  uint64_t lastf = 0;
  // Blocks below `from` in its own word are not looked at.
  uint64_t mask = from > w * 64 ? ~uint64_t(0) << (from - w * 64) : ~uint64_t(0);
  // Words of usable blocks only, on a short path: every free block taken
  // up to the word that holds the last one wanted.
  for (; w < whole; ++w, mask = ~uint64_t(0)) {
    uint64_t f = ~g_used[w] & mask;
    if (!f) continue;
    uint64_t sums = bytesums(f);
    uint32_t n = uint32_t(sums >> 56);
    const bool done = n >= k;
    if (n > k) f = k == 1 ? f & (0 - f) : lowestbits(f, k, sums);
    g_used[w] |= f;
    if (mapn == 0) {
      c.head = uint16_t(w * 64 + uint32_t(__builtin_ctzll(f)));
    } else if (m[2 * (mapn - 1)] == w) {
      m[2 * (mapn - 1) + 1] |= f;
      --mapn;
      f = m[2 * mapn + 1];
    }
    m[2 * mapn] = w;
    m[2 * mapn + 1] = f;
    ++mapn;
    lastw = w;
    lastf = f;
    if (done) {
      c.mapn = mapn;
      c.last = uint16_t(lastw * 64 + 63 - uint32_t(__builtin_clzll(lastf)));
      return;
    }
    k -= n;
  }
  for (;; ++w, mask = ~uint64_t(0)) {
    uint64_t f;
    if (w < whole) {
      f = ~g_used[w] & mask;
    } else if (w * 64 < usable) {
      f = ~g_used[w] & mask & ~(~uint64_t(0) << (usable - w * 64));
    } else {
      bool atend = lastf && lastw * 64 + 63 - uint32_t(__builtin_clzll(lastf)) == usable - 1;
      for (uint32_t j = mapn0; j < mapn; ++j) g_used[m[2 * j]] &= ~m[2 * j + 1];
      if (mapn0 > 0) {
        g_used[m[2 * mapn0 - 2]] &= ~(m[2 * mapn0 - 1] & ~last0);
        m[2 * mapn0 - 1] = last0;
      }
      c.mapn = mapn0;
      rtfatal(atend ? nextunusable : nonefree);
    }
    if (!f) continue;
    uint32_t n;
    if (f == ~uint64_t(0)) {
      n = 64;
      if (k < 64) f = (uint64_t(1) << k) - 1, n = k;
    } else if (k == 1) {
      f &= 0 - f;
      n = 1;
    } else {
      uint64_t sums = bytesums(f);
      n = uint32_t(sums >> 56);
      if (n > k) {
        f = lowestbits(f, k, sums);
        n = k;
      }
    }
    g_used[w] |= f;
    if (mapn == 0) c.head = uint16_t(w * 64 + uint32_t(__builtin_ctzll(f)));
    if (mapn > 0 && m[2 * (mapn - 1)] == w) {
      m[2 * (mapn - 1) + 1] |= f;
    } else {
      m[2 * mapn] = w;
      m[2 * mapn + 1] = f;
      ++mapn;
    }
    lastw = w;
    lastf = f;
    k -= n;
    if (k == 0) {
      c.mapn = mapn;
      c.last = uint16_t(lastw * 64 + 63 - uint32_t(__builtin_clzll(lastf)));
      return;
    }
  }
}

// takeblocks for its commonest case, inline: all `k` blocks in the first
// bitmap word with free blocks at or above `from` (a word of usable blocks
// only); every other case, and every error, in takeblocks.
[[gnu::always_inline]] inline void take(uint32_t i, uint32_t from, uint32_t k, unsigned nonefree,
                                        unsigned nextunusable) {
  uint32_t w = from / 64;
  if (w < g_fullbelow) w = g_fullbelow;
  if (k <= 64 && (w + 1) * 64 <= g_usable) {
    uint64_t f = ~g_used[w];
    if (from > w * 64) f &= ~uint64_t(0) << (from - w * 64);
    uint64_t got = 0;
    if (k == 1) {
      got = f & (0 - f);
    } else if (f) {
      uint64_t sums = bytesums(f);
      uint32_t n = uint32_t(sums >> 56);
      if (n == k) got = f;
      else if (n > k) got = lowestbits(f, k, sums);
    }
    if (got) {
      Chain& c = g_chains[i];
      uint64_t* m = mapof(c);
      g_used[w] |= got;
      if (c.mapn == 0) {
        c.head = uint16_t(w * 64 + uint32_t(__builtin_ctzll(got)));
        m[0] = w;
        m[1] = got;
        c.mapn = 1;
      } else if (m[2 * (c.mapn - 1)] == w) {
        m[2 * (c.mapn - 1) + 1] |= got;
      } else {
        m[2 * c.mapn] = w;
        m[2 * c.mapn + 1] = got;
        ++c.mapn;
      }
      c.last = uint16_t(w * 64 + 63 - uint32_t(__builtin_clzll(got)));
      return;
    }
  }
  takeblocks(i, from, k, nonefree, nextunusable);
}

void rebuild() {
  g_fordata = svdata.data();
  g_forsize = svdata.size();
  g_formax = svdatamax;
  g_heaptop = 0;
  g_heaplimit = kHeapBytes / 8;
  g_nfreechains = 0;
  for (uint32_t i = kMaxBlocks; i >= 1; --i) g_freechains[g_nfreechains++] = uint16_t(i);
  std::memset(g_headchain, 0, sizeof g_headchain);
  std::memset(g_spares, 0, sizeof g_spares);
  std::memset(g_used, 0, sizeof g_used);
  g_fullbelow = 0;
  uint32_t n = svdatamax >= kStringReserve ? (svdatamax - kStringReserve) / kBlockSize + 1 : 0;
  uint32_t room = uint32_t(svdata.size() / kBlockSize);
  g_usable = n < room ? n : room;
  if (g_usable > kMaxBlocks) g_usable = kMaxBlocks;
  // A space that already holds chains is taken as it stands, in the block form.
  g_blockform = stringblockform;
  for (size_t b = 0; b + 1 < svdata.size() && !g_blockform; b += kBlockSize)
    if (svdata[b] | svdata[b + 1]) g_blockform = true;
}

// Is the working form in use for this svdata?
inline bool working() {
  if (svdata.data() != g_fordata || svdata.size() != g_forsize || svdatamax != g_formax) rebuild();
  return !g_blockform;
}

// Write the working form's chains into svdata: links, and characters.
void writeblocks() {
  uint32_t all = uint32_t(svdata.size() / kBlockSize);
  for (uint32_t b = 0; b < all; ++b)
    if (b >= kMaxBlocks || !(g_used[b / 64] >> (b % 64) & 1)) svdata[b * kBlockSize] = svdata[b * kBlockSize + 1] = 0;
  for (uint32_t h = 0; h < kMaxBlocks; ++h) {
    uint32_t i = g_headchain[h];
    if (i == 0) continue;
    const Chain& c = g_chains[i];
    const uint64_t* m = mapof(c);
    const uint8_t* chars = bodyof(c);
    uint32_t left = c.length, prev = kMaxBlocks;
    for (uint32_t k = 0; k < c.mapn; ++k) {
      for (uint64_t f = m[2 * k + 1]; f; f &= f - 1) {
        uint32_t b = uint32_t(m[2 * k]) * 64 + uint32_t(__builtin_ctzll(f));
        if (prev != kMaxBlocks) setlink(prev, b);
        uint32_t n = left < kBlockChars ? left : kBlockChars;
        copyn(block(b) + 2, chars, n);
        chars += n;
        left -= n;
        prev = b;
      }
    }
    if (prev != kMaxBlocks) setlink(prev, kLastBlock);
  }
}

// From now on, the block form.
void toblockform() {
  writeblocks();
  g_blockform = true;
}

// The characters of a source in the working form; false when its
// descriptor matches no chain. *chain is the chain that holds them (0 for
// characters outside the string space).
bool sourcechars(const Source& s, uint32_t* chain) {
  *chain = 0;
  if (s.chars || s.length == 0) return true;
  *chain = chainof(s.desc, s.owner, s.length);
  return *chain != 0;
}
inline const uint8_t* charsat(const Source& s, uint32_t chain) { return chain ? bodyof(g_chains[chain]) : s.chars; }

// The blocks an append of `ls` characters to a string of `l0` takes beyond
// the room left in its last block.
inline uint32_t appendblocks(uint32_t l0, uint32_t ls) {
  uint32_t room = blocksfor(l0) * kBlockChars - l0;
  return ls > room ? blocksfor(ls - room) : 0;
}

// Temporary descriptor `d` with chain `i` (its blocks released, its length
// set) takes `k` blocks from block 0 and holds the `ls` characters at
// `chars` (null: they are there already).
[[gnu::always_inline]] inline void filltemp(uint32_t i, uint8_t* d, uint32_t k, const void* chars, uint32_t ls) {
  Chain& c = g_chains[i];
  take(i, 0, k, err::TempStringFull, err::TempStringSpace);
  if (chars) moven(bodyof(c), chars, ls);
  c.length = ls;
  g_headchain[c.head] = uint16_t(i);
  setbe16(d + 4, c.head);
}

// Room for a string of `length` characters: some more than it needs, since
// strings are often built by appending to them.
inline uint32_t roomfor(uint32_t length) { return length + length / 2 + 32; }

// Chain i (or a new one when i is 0) made ready to take `k` blocks for
// `length` characters; its old blocks given back. Returns the chain, or 0
// when the heap has no room.
[[gnu::always_inline]] inline uint32_t readychain(uint32_t i, uint32_t owner, uint32_t length, uint32_t k,
                                                  bool keepchars) {
  uint32_t pairs = pairsfor(k);
  if (i && g_chains[i].cap >= length && g_chains[i].mapcap >= pairs) {
    releaseblocks(i);
    return i;
  }
  if (!i)
    if (uint32_t j = sparechain(owner, length, pairs)) return j;
  uint32_t pairsroom = pairs + 2, room = roomfor(length);
  if (!reserve(segbytes(pairsroom, room))) return 0;
  if (i) {
    releaseblocks(i);
    if (keepchars) {
      placechain(i, pairsroom, room, true);
      return i;
    }
    dropchain(i);
  }
  return newchain(owner, pairsroom, room);
}

// A variable's store of `length` characters (`k` blocks) into its own chain
// i, when the chain's blocks are the lowest free ones the store's search
// would find once they are given back (every block from where the search
// starts -- firstemptyblock, or the chain's first block if lower -- to the
// chain's last is taken): the chain keeps its first k blocks, or all of them
// and the next free ones after its last, with no release and no search over
// every word it spans. False, with nothing changed, when that does not hold,
// the chain has no room, or the next free blocks are not in the few words
// after its last (kAtHand; where the search may fail).
constexpr uint32_t kAtHand = 4;
bool keepblocks(uint32_t i, uint32_t k, uint32_t length) {
  Chain& c = g_chains[i];
  const uint32_t k0 = blocksfor(c.length), last = c.last;
  if (c.mapn == 0 || k == 0 || c.cap < length || c.mapn + kAtHand > c.mapcap) return false;
  const uint32_t from = firstemptyblock < c.head ? firstemptyblock : c.head;
  for (uint32_t w = from / 64; w <= last / 64; ++w) {
    uint64_t mask = ~uint64_t(0);
    if (w == from / 64) mask &= ~uint64_t(0) << (from % 64);
    if (w == last / 64 && last % 64 != 63) mask &= (uint64_t(1) << (last % 64 + 1)) - 1;
    if ((g_used[w] & mask) != mask) return false;
  }
  uint64_t* m = mapof(c);
  uint32_t mapn = c.mapn;
  if (k <= k0) {
    // The first k kept, the rest given back.
    uint32_t p = 0, left = k;
    for (;; ++p) {
      const uint32_t n = uint32_t(bytesums(m[2 * p + 1]) >> 56);
      if (n >= left) break;
      left -= n;
    }
    const uint64_t bits = m[2 * p + 1];
    const uint64_t keep = uint32_t(bytesums(bits) >> 56) == left ? bits : lowestbits(bits, left, bytesums(bits));
    uint32_t dropw = kMapWords;
    if (keep != bits) {
      g_used[m[2 * p]] &= ~(bits & ~keep);
      dropw = uint32_t(m[2 * p]);
    } else if (p + 1 < mapn) {
      dropw = uint32_t(m[2 * p + 2]);
    }
    for (uint32_t q = p + 1; q < mapn; ++q) g_used[m[2 * q]] &= ~m[2 * q + 1];
    if (dropw < g_fullbelow) g_fullbelow = dropw;
    m[2 * p + 1] = keep;
    c.mapn = p + 1;
    c.last = uint16_t(m[2 * p] * 64 + highbit(keep));
  } else {
    // The next free blocks after the last, found in a few whole words
    // before any is taken.
    uint32_t ws[kAtHand];
    uint64_t got[kAtHand];
    uint32_t nw = 0, need = k - k0, w = (last + 1) / 64;
    uint64_t mask = (last + 1) % 64 ? ~uint64_t(0) << ((last + 1) % 64) : ~uint64_t(0);
    for (; need > 0; ++w, mask = ~uint64_t(0)) {
      if (nw == kAtHand || (w + 1) * 64 > g_usable) return false;
      const uint64_t f = ~g_used[w] & mask;
      if (!f) continue;
      const uint64_t sums = bytesums(f);
      const uint32_t n = uint32_t(sums >> 56);
      ws[nw] = w;
      got[nw++] = n <= need ? f : lowestbits(f, need, sums);
      need -= n < need ? n : need;
    }
    for (uint32_t j = 0; j < nw; ++j) {
      g_used[ws[j]] |= got[j];
      if (m[2 * (mapn - 1)] == ws[j]) {
        m[2 * (mapn - 1) + 1] |= got[j];
      } else {
        m[2 * mapn] = ws[j];
        m[2 * mapn + 1] = got[j];
        ++mapn;
      }
    }
    c.mapn = mapn;
    c.last = uint16_t(ws[nw - 1] * 64 + highbit(got[nw - 1]));
  }
  firstemptyblock = uint32_t(c.last) + 1;
  return true;
}

// A string stored into a variable or element, from characters outside the
// string space: the old chain given back, the new one taken from
// firstemptyblock on. False when the descriptor's old chain is not known or
// the heap has no room.
bool workingstore(uint8_t* d, uint32_t owner, const char* s, uint32_t m, bool element) {
  uint32_t old = be16(d + 1), oldchain = 0;
  if (old >= 4 && !(oldchain = chainof(d, owner, old))) return false;
  uint32_t k = blocksfor(m), i = 0;
  if (m > 3 && !element && oldchain && keepblocks(oldchain, k, m)) {
    Chain& c = g_chains[oldchain];
    c.length = m;
    copyn(bodyof(c), s, m);
    d[0] = 0;
    setbe16(d + 1, m);
    return true;
  }
  if (m > 3) {
    if (!(i = readychain(oldchain, owner, m, k, false))) return false;
  } else if (oldchain) {
    releaseblocks(oldchain);
    retirechain(oldchain);
  } else if (element && old > 0) {
    std::memset(d, 0, 6);
  }
  d[0] = 0;
  setbe16(d + 1, m);
  if (m <= 3) {
    copyn(d + 3, s, m);
    return true;
  }
  Chain& c = g_chains[i];
  c.length = m;
  if (element) {
    if (firstemptyblock >= g_usable) elementfull();
    take(i, firstemptyblock, k, err::ElemStringFull, err::ElemStringSpace);
  } else {
    take(i, firstemptyblock, k, err::VarStringFull, err::VarStringSpace);
  }
  copyn(bodyof(c), s, m);
  g_headchain[c.head] = uint16_t(i);
  d[3] = 0;
  setbe16(d + 4, c.head);
  firstemptyblock = uint32_t(c.last) + 1;
  return true;
}

bool workingstringtosv(int addnew, unsigned tonum, const Source& src) {
  uint8_t* d = &ssvindex[tonum * 6];
  uint32_t l0 = be16(d + 1), target = 0, from = 0;
  if (l0 > 0 && !(target = chainof(d, owntemp(tonum), l0))) return false;
  if (!sourcechars(src, &from)) return false;
  uint32_t ls = src.length;
  if (addnew == 0 || l0 == 0) {
    uint32_t k = blocksfor(ls), i = 0;
    // A copy of the temporary onto itself keeps the characters it has.
    bool self = from != 0 && from == target;
    if (ls > 0) {
      if (!(i = readychain(target, owntemp(tonum), ls, k, self))) return false;
    } else if (target) {
      releaseblocks(target);
    }
    d[0] = 0;
    setbe16(d + 1, ls);
    d[3] = 0;
    if (ls == 0) {
      if (target) retirechain(target);
      uint32_t b = firstfree(0);
      if (b >= g_usable) rtfatal(err::TempStringFull);
      setbe16(d + 4, b);
      return true;
    }
    filltemp(i, d, k, self ? nullptr : charsat(src, from), ls);
    return true;
  }
  // Append: the room left in the last block first, then blocks from the one
  // after it on.
  uint32_t total = l0 + ls;
  uint32_t k = appendblocks(l0, ls);
  Chain* c = &g_chains[target];
  uint32_t pairs = c->mapn + pairsfor(k);
  if (total > c->cap || pairs > c->mapcap) {
    uint32_t pairsroom = pairs + 2, chars = roomfor(total);
    if (!reserve(segbytes(pairsroom, chars))) return false;
    placechain(target, pairsroom, chars, true);
  }
  d[0] = 0;
  setbe16(d + 1, total);
  d[3] = 0;
  if (k > 0) take(target, uint32_t(c->last) + 1, k, err::TempStringFull, err::TempStringSpace);
  moven(bodyof(*c) + l0, charsat(src, from), ls);
  c->length = total;
  return true;
}

// The commonest temporary stores of the working form on a short path: a
// copy into, or an append to, a temporary whose chain has room, from
// characters, a variable or another temporary. Exactly what
// workingstringtosv does for them; false, with nothing changed, for every
// other case (which then takes the general path).
[[gnu::always_inline]] inline bool quicktempstore(int addnew, int type1, unsigned fromnum, unsigned tonum,
                                                  const char* name, uint32_t namelen) {
  const uint8_t* chars = nullptr;
  uint32_t ls = 0;
  switch (type1) {
    case kind::Function:
      chars = reinterpret_cast<const uint8_t*>(name);
      ls = namelen & 0xFFFF;
      break;
    case kind::StrVar: {
      if (fromnum * 6ull + 6 > svindexmax * 8ull) return false;
      const uint8_t* sd = &svindex[fromnum * 6];
      ls = be16(sd + 1);
      if (ls <= 3) {
        chars = sd + 3;
      } else {
        uint32_t from = chainof(sd, ownvar(fromnum), ls);
        if (!from) return false;
        chars = bodyof(g_chains[from]);
      }
      break;
    }
    case kind::StrTemp: {
      if (fromnum == tonum || fromnum * 6ull + 6 > ssvindexmax * 8ull) return false;
      const uint8_t* sd = &ssvindex[fromnum * 6];
      ls = be16(sd + 1);
      if (ls > 0) {
        uint32_t from = chainof(sd, owntemp(fromnum), ls);
        if (!from) return false;
        chars = bodyof(g_chains[from]);
      }
      break;
    }
    default:
      return false;
  }
  uint8_t* d = &ssvindex[tonum * 6];
  uint32_t l0 = be16(d + 1);
  if (l0 == 0) return false;
  uint32_t t = chainof(d, owntemp(tonum), l0);
  if (!t) return false;
  Chain& c = g_chains[t];
  if (addnew == 0) {
    uint32_t k = blocksfor(ls);
    if (ls == 0 || c.cap < ls || c.mapcap < pairsfor(k)) return false;
    releaseblocks(t);
    d[0] = 0;
    setbe16(d + 1, ls);
    d[3] = 0;
    filltemp(t, d, k, chars, ls);
    return true;
  }
  uint32_t total = l0 + ls;
  uint32_t k = appendblocks(l0, ls);
  if (total > c.cap || c.mapn + pairsfor(k) > c.mapcap) return false;
  d[0] = 0;
  setbe16(d + 1, total);
  d[3] = 0;
  if (k > 0) take(t, uint32_t(c.last) + 1, k, err::TempStringFull, err::TempStringSpace);
  moven(bodyof(c) + l0, chars, ls);
  c.length = total;
  return true;
}

// Is every bitmap word below word w full (so that a search from block 0
// starts in w)?
[[gnu::noinline]] bool fullwords(uint32_t w) {
  for (uint32_t j = g_fullbelow; j < w; ++j)
    if (g_used[j] != ~uint64_t(0)) return false;
  return true;
}
inline bool fullbelow(uint32_t w) { return g_fullbelow >= w || fullwords(w); }

// The lowest k set bits of f (k > 0), or 0 when it has fewer.
inline uint64_t lowest(uint64_t f, uint32_t k) {
  if (k <= 4) {
    uint64_t keep = f;
    for (uint32_t j = 0; j < k; ++j) {
      if (!keep) return 0;
      keep &= keep - 1;
    }
    return f & ~keep;
  }
  uint64_t sums = bytesums(f);
  uint32_t n = uint32_t(sums >> 56);
  if (n < k) return 0;
  return n == k ? f : lowestbits(f, k, sums);
}

// The blocks a temporary takes in a word whose free blocks are `free`: k
// for the variable's characters (none when it is empty), then up to kv in
// all for the text, from the block after the last of those (the first free
// one when k is 0); 0 when the word has not got them all.
inline uint64_t tempblocks(uint64_t free, uint32_t k, uint32_t kv) {
  if (k == 0) return lowest(free, kv);
  const uint64_t bits = lowest(free, k);
  if (!bits || kv == k) return bits;
  const uint32_t from = highbit(bits) + 1;
  if (from == 64) return 0;
  const uint64_t more = lowest(free & ~bits & (~uint64_t(0) << from), kv - k);
  return more ? bits | more : 0;
}

// An append's descriptors: the temporary's, its chain from block `head`,
// and the variable's length, both `total` characters.
inline void setappended(uint8_t* td, uint32_t head, uint8_t* vd, uint32_t total) {
  td[0] = 0;
  setbe16(td + 1, total);
  td[3] = 0;
  setbe16(td + 4, head);
  vd[0] = 0;
  setbe16(vd + 1, total);
}

// The end of an append made on the bitmap words (the block map changed, the
// old heads' entries dropped): temporary chain t holds the variable's `lv`
// characters and the text in blocks `tbits` of word w, its descriptor says
// so; returns its characters.
[[gnu::always_inline]] inline uint8_t* placetemp(uint32_t t, uint8_t* td, uint32_t w, uint64_t tbits,
                                                 const uint8_t* vchars, uint32_t lv, const char* text, uint32_t len) {
  Chain& c = g_chains[t];
  uint64_t* tm = mapof(c);
  tm[0] = w;
  tm[1] = tbits;
  const uint32_t th = w * 64 + lowbit(tbits);
  c.head = uint16_t(th);
  c.last = uint16_t(w * 64 + highbit(tbits));
  c.length = lv + len;
  g_headchain[th] = uint16_t(t);
  uint8_t* body = bodyof(c);
  copyn(body, vchars, lv);
  moven(body + lv, text, len);
  td[0] = 0;
  setbe16(td + 1, lv + len);
  td[3] = 0;
  setbe16(td + 4, th);
  return body;
}
// ... and variable chain nv holds them in blocks `vbits` of word w, its
// descriptor says so, firstemptyblock follows its last block.
[[gnu::always_inline]] inline void placevar(uint32_t nv, uint8_t* vd, uint32_t w, uint64_t vbits, const uint8_t* body,
                                            uint32_t total) {
  Chain& cc = g_chains[nv];
  uint64_t* vm = mapof(cc);
  vm[0] = w;
  vm[1] = vbits;
  cc.mapn = 1;
  const uint32_t vh = w * 64 + lowbit(vbits), vlast = w * 64 + highbit(vbits);
  cc.head = uint16_t(vh);
  cc.last = uint16_t(vlast);
  cc.length = total;
  g_headchain[vh] = uint16_t(nv);
  firstemptyblock = vlast + 1;
  copyn(bodyof(cc), body, total);
  vd[0] = 0;
  setbe16(vd + 1, total);
  vd[3] = 0;
  setbe16(vd + 4, vh);
}

// sameword's commonest case: a text that needs no new block, with the
// temporary's and the variable's blocks each the lowest free ones their
// searches would find once given back (every block from the start of the
// word to the temporary's last, and from where the variable's search
// starts to its last, taken). The moves then give every block back to the
// chain it came from, and only the lengths and characters change.
[[gnu::always_inline]] inline bool sameblocks(uint8_t* vd, uint32_t cv, uint8_t* td, uint32_t t, uint32_t lv,
                                              const char* text, uint32_t len) {
  Chain& c = g_chains[t];
  Chain& cc = g_chains[cv];
  const uint32_t total = lv + len;
  const uint32_t k = blocksfor(lv);
  if (blocksfor(total) != k || blocksfor(c.length) != k || c.mapn != 1 || cc.mapn != 1 || total > kMaxString ||
      total > c.cap || total > cc.cap)
    return false;
  const uint64_t* tm = mapof(c);
  const uint64_t* vm = mapof(cc);
  const uint32_t w = uint32_t(tm[0]);
  if (vm[0] != w || (w + 1) * 64 > g_usable || !fullbelow(w)) return false;
  const uint64_t u = g_used[w];
  const uint32_t tlast = c.last - w * 64, vlast = cc.last - w * 64;
  uint32_t fe = firstemptyblock;
  if (c.head < fe) fe = c.head;
  if (cc.head < fe) fe = cc.head;
  if (fe < w * 64) fe = w * 64;
  const uint64_t below = (tlast == 63 ? ~uint64_t(0) : (uint64_t(1) << (tlast + 1)) - 1);
  const uint64_t from =
      (vlast == 63 ? ~uint64_t(0) : (uint64_t(1) << (vlast + 1)) - 1) & (~uint64_t(0) << (fe - w * 64));
  if ((u & below) != below || (u & from) != from) return false;
  g_fullbelow = w;
  firstemptyblock = uint32_t(cc.last) + 1;
  c.length = total;
  cc.length = total;
  uint8_t* body = bodyof(c);
  uint8_t* vbody = bodyof(cc);
  copyn(body, vbody, lv);
  moven(body + lv, text, len);
  copyn(vbody, body, total);
  setappended(td, c.head, vd, total);
  return true;
}

// sameblocks for a variable in the short form that stays in it: the
// temporary's one block given back and found again.
[[gnu::always_inline]] inline bool sameblockshort(uint8_t* vd, uint8_t* td, uint32_t t, uint32_t lv, const char* text,
                                                  uint32_t len) {
  Chain& c = g_chains[t];
  const uint32_t total = lv + len;
  if (lv == 0 || total > 3 || c.length > kBlockChars || c.mapn != 1) return false;
  const uint64_t* tm = mapof(c);
  const uint32_t w = uint32_t(tm[0]);
  if ((w + 1) * 64 > g_usable || !fullbelow(w)) return false;
  const uint32_t tlast = c.last - w * 64;
  const uint64_t below = tlast == 63 ? ~uint64_t(0) : (uint64_t(1) << (tlast + 1)) - 1;
  if ((g_used[w] & below) != below) return false;
  g_fullbelow = w;
  if (c.head < firstemptyblock) firstemptyblock = c.head;
  c.length = total;
  uint8_t* body = bodyof(c);
  copyn(body, vd + 3, lv);
  moven(body + lv, text, len);
  setappended(td, c.head, vd, total);
  copyn(vd + 3, body, total);
  return true;
}

// quickappend's commonest case on a shorter path: the variable has a chain,
// and it, the temporary's and every block either takes lie in one bitmap
// word, the first one with a free block (every word below it full). False,
// with nothing changed, for every other case.
[[gnu::noinline]] bool sameword(uint8_t* vd, uint32_t cv, uint8_t* td, uint32_t t, uint32_t lv, const char* text,
                                uint32_t len) {
  Chain& c = g_chains[t];
  Chain& cc = g_chains[cv];
  const uint32_t total = lv + len;
  if (c.mapn != 1 || cc.mapn != 1 || total > kMaxString || total > c.cap || total > cc.cap) return false;
  uint64_t* tm = mapof(c);
  uint64_t* vm = mapof(cc);
  const uint32_t w = uint32_t(tm[0]);
  if (vm[0] != w || (w + 1) * 64 > g_usable || !fullbelow(w)) return false;
  const uint32_t k = blocksfor(lv), kv = blocksfor(total);
  // The temporary's blocks given back, the variable's characters and the
  // text into it.
  uint64_t u = g_used[w] & ~tm[1];
  const uint64_t tbits = tempblocks(~u, k, kv);
  if (!tbits) return false;
  u |= tbits;
  // The variable's blocks given back, the temporary's characters into it.
  uint32_t fe = firstemptyblock;
  if (c.head < fe) fe = c.head;
  if (cc.head < fe) fe = cc.head;
  if (fe / 64 > w) return false;
  u &= ~vm[1];
  uint64_t vbits = lowest(~u & (fe > w * 64 ? ~uint64_t(0) << (fe - w * 64) : ~uint64_t(0)), kv);
  if (!vbits) return false;
  g_used[w] = u | vbits;
  g_fullbelow = w;
  g_headchain[c.head] = 0;
  g_headchain[cc.head] = 0;
  placevar(cv, vd, w, vbits, placetemp(t, td, w, tbits, bodyof(cc), lv, text, len), total);
  return true;
}

// `v = v + text` with the temporary's chain in one bitmap word, and the
// variable's too when it has one (else it is in the short form): the same
// moves as the general path -- the temporary's blocks given back; the
// variable's characters into it, from block 0, and the text after them,
// from the block after its last (from block 0 when the variable is empty);
// the variable's blocks given back; the temporary's characters into it,
// from firstemptyblock (a chain kept for it when it had none) -- made on
// the bitmap words at once. When a search would leave the word it starts in
// (where an error may arise), or the variable needs a chain none is kept
// for, the words are put back and false returned with nothing changed: the
// general path then makes the moves one by one.
[[gnu::noinline]] bool quickappend(uint8_t* vd, uint32_t owner, uint32_t cv, uint8_t* td, uint32_t t, uint32_t lv,
                                   const char* text, uint32_t len) {
  Chain& c = g_chains[t];
  const uint32_t total = lv + len;
  if (total == 0 || c.mapn != 1 || total > kMaxString || total > c.cap) return false;
  const uint32_t k = blocksfor(lv), kv = blocksfor(total), usable = g_usable;
  // The variable's chain after the store: its own, or one kept for it.
  uint32_t nv = cv;
  if (cv) {
    if (g_chains[cv].mapn != 1 || total > g_chains[cv].cap) return false;
  } else if (total > 3) {
    const Spare& sp = spareof(owner);
    nv = sp.chain;
    if (!nv || sp.owner != owner || g_chains[nv].cap < total || g_chains[nv].mapcap < pairsfor(kv)) return false;
  }
  uint64_t* tm = mapof(c);
  const uint32_t wt = uint32_t(tm[0]);
  const uint64_t bt = tm[1];
  const uint32_t oldth = c.head;
  const uint64_t savedt = g_used[wt];
  uint32_t w = 0, w5 = 0, wv = 0;
  uint64_t tbits = 0, vbits = 0, saved2 = 0, saved4 = 0, saved5 = 0;
  bool got2 = false, got4 = false, got5 = false;
  // The temporary's blocks given back.
  uint32_t fe = firstemptyblock < oldth ? firstemptyblock : oldth;
  uint32_t fb = g_fullbelow < wt ? g_fullbelow : wt;
  g_used[wt] = savedt & ~bt;
  // The variable's characters into it, from block 0, and the text after them.
  w = fb;
  while ((w + 1) * 64 <= usable && g_used[w] == ~uint64_t(0)) ++w;
  if ((w + 1) * 64 > usable) goto putback;
  saved2 = g_used[w];
  got2 = true;
  tbits = tempblocks(~saved2, k, kv);
  if (!tbits) goto putback;
  g_used[w] = saved2 | tbits;
  fb = w;
  // The variable's blocks given back.
  if (cv) {
    const Chain& cc = g_chains[cv];
    const uint64_t* vm = mapof(cc);
    wv = uint32_t(vm[0]);
    if (cc.head < fe) fe = cc.head;
    if (wv < fb) fb = wv;
    saved4 = g_used[wv];
    got4 = true;
    g_used[wv] = saved4 & ~vm[1];
  }
  // The temporary's characters into it, from firstemptyblock.
  if (nv) {
    w5 = fe / 64 < fb ? fb : fe / 64;
    if ((w5 + 1) * 64 > usable) goto putback;
    saved5 = g_used[w5];
    got5 = true;
    vbits = lowest(~saved5 & (fe > w5 * 64 ? ~uint64_t(0) << (fe - w5 * 64) : ~uint64_t(0)), kv);
    if (!vbits) goto putback;
    g_used[w5] = saved5 | vbits;
  }
  {
    // The chains, then the characters and the descriptors.
    g_fullbelow = fb;
    g_headchain[oldth] = 0;
    const uint8_t* body = placetemp(t, td, w, tbits, cv ? bodyof(g_chains[cv]) : vd + 3, lv, text, len);
    if (!nv) {
      vd[0] = 0;
      setbe16(vd + 1, total);
      copyn(vd + 3, body, total);
      firstemptyblock = fe;
      return true;
    }
    if (cv) {
      g_headchain[g_chains[cv].head] = 0;
    } else {
      spareof(owner).chain = 0;
    }
    placevar(nv, vd, w5, vbits, body, total);
    return true;
  }
putback:  // each word as it was before its change, in the opposite order
  if (got5) g_used[w5] = saved5;
  if (got4) g_used[wv] = saved4;
  if (got2) g_used[w] = saved2;
  g_used[wt] = savedt;
  return false;
}

// The working form's reading of a descriptor; false when it names no chain.
bool workingread(const uint8_t* d, bool temp, uint32_t owner, char* out, uint32_t* lenp) {
  uint32_t stored = be16(d + 1);
  uint32_t len = stored > kMaxString ? kMaxString : stored;
  if (!temp && len <= 3) {
    copyn(out, d + 3, len);
  } else if (len > 0) {
    uint32_t i = chainof(d, owner, stored);
    if (!i) return false;
    copyn(out, bodyof(g_chains[i]), len);
  }
  out[len] = 0;
  *lenp = len;
  return true;
}

void readstring(const uint8_t* d, bool temp, uint32_t owner, char* out, uint32_t* lenp) {
  if (working()) {
    if (workingread(d, temp, owner, out, lenp)) return;
    toblockform();
  }
  blockread(d, temp, out, lenp);
}

}  // namespace

// ==== the interface ===========================================================================

bool stringworkingform() { return working(); }

void syncstrings() {
  if (working()) writeblocks();
}

void movedelements(uint32_t from, uint32_t to, uint32_t length) {
  if (!working()) return;
  for (uint32_t h = 0; h < kMaxBlocks; ++h) {
    uint32_t i = g_headchain[h];
    if (i == 0) continue;
    Chain& c = g_chains[i];
    if (c.owner >> 28 == 3 && (c.owner & 0x0FFFFFFF) - from < length)
      c.owner = ownelem((c.owner & 0x0FFFFFFF) - from + to);
  }
}

void reset_strings() {
  g_fordata = nullptr;
  g_forsize = size_t(-1);
  g_formax = 0;
  g_blockform = false;
  g_heaptop = 0;
}

void erasestring(uint32_t b, uint32_t length) {
  if (working()) toblockform();
  blockerase(b, length);
}

void putstring(unsigned number, const char* name1p, uint32_t namelen) {
  if (number * 6ull + 6 > svindexmax * 8ull) rtfatal(err::StrVarIndex);
  if (working()) {
    if (workingstore(&svindex[number * 6], ownvar(number), name1p, namelen & 0xFFFF, false)) return;
    toblockform();
  }
  blockputstring(number, name1p, namelen);
}

void putastring(const char* name1p, uint32_t namelen, uint32_t thedata) {
  if (thedata + 6ull > freespace.size()) rtfatal(err::Subscript);
  if (working()) {
    if (workingstore(&freespace[thedata], ownelem(thedata), name1p, namelen & 0xFFFF, true)) return;
    toblockform();
  }
  blockputastring(name1p, namelen, thedata);
}

void stringtosv(int addnew, int type1, unsigned fromnum, unsigned tonum, uint32_t sarraye, const char* name,
                uint32_t namelen) {
  if (tonum * 6ull + 6 > ssvindexmax * 8ull) rtfatal(err::StrTempTarget);
  if (working() && quicktempstore(addnew, type1, fromnum, tonum, name, namelen)) return;
  Source src = tempsource(type1, fromnum, sarraye, name, namelen);
  if (working()) {
    if (workingstringtosv(addnew, tonum, src)) return;
    toblockform();
  }
  blockstringtosv(addnew, tonum, src);
}

void puttempstring(unsigned number, unsigned temp, char* buf) {
  if (temp * 6ull + 6 > ssvindexmax * 8ull) rtfatal(err::StrTempRead);
  uint32_t len = 0;
  readstring(&ssvindex[temp * 6], true, owntemp(temp), buf, &len);
  putstring(number, buf, len);
}

void appendtovar(unsigned v, unsigned r, const char* text, uint32_t len, uint16_t end, uint16_t next, char* buf) {
  runpoint = end;
  if (working() && v * 6ull + 6 <= svindexmax * 8ull && r * 6ull + 6 <= ssvindexmax * 8ull) {
    uint8_t* vd = &svindex[v * 6];
    uint8_t* td = &ssvindex[r * 6];
    uint32_t lv = be16(vd + 1), l0 = be16(td + 1);
    uint32_t cv = lv >= 4 ? chainof(vd, ownvar(v), lv) : 0;
    uint32_t t = l0 > 0 ? chainof(td, owntemp(r), l0) : 0;
    if (t && ((cv && (sameblocks(vd, cv, td, t, lv, text, len) || sameword(vd, cv, td, t, lv, text, len))) ||
              (!cv && lv <= 3 && sameblockshort(vd, td, t, lv, text, len)) ||
              ((cv || lv <= 3) && quickappend(vd, ownvar(v), cv, td, t, lv, text, len)))) {
      runpoint = next;
      return;
    }
    if (t && lv == 0 && len > 0 && len <= 3 && g_chains[t].cap >= len) {
      // An empty variable: the temporary's blocks given back and one block
      // taken for the text (the one given back at the latest, so no error),
      // the variable in the short form.
      releaseblocks(t);
      td[0] = 0;
      setbe16(td + 1, len);
      td[3] = 0;
      filltemp(t, td, 1, text, len);
      vd[0] = 0;
      setbe16(vd + 1, len);
      copyn(vd + 3, text, len);
      runpoint = next;
      return;
    }
    uint32_t k = blocksfor(lv);
    if ((lv <= 3 || cv) && t && lv > 0 && g_chains[t].cap >= lv && g_chains[t].mapcap >= pairsfor(k)) {
      // The copy into the temporary, as quicktempstore makes it.
      Chain& c = g_chains[t];
      // (Nothing below moves a body in the heap.)
      uint8_t* body = bodyof(c);
      uint8_t* vbody = cv ? bodyof(g_chains[cv]) : nullptr;
      releaseblocks(t);
      td[0] = 0;
      setbe16(td + 1, lv);
      td[3] = 0;
      filltemp(t, td, k, cv ? vbody : vd + 3, lv);
      // The append.
      uint32_t total = lv + len;
      uint32_t more = appendblocks(lv, len);
      if (total > c.cap || c.mapn + pairsfor(more) > c.mapcap) {
        stringtosv(1, kind::Function, 0, r, 0, text, len);
        runpoint = next;
        puttempstring(v, r, buf);
        return;
      }
      td[0] = 0;
      setbe16(td + 1, total);
      td[3] = 0;
      if (more > 0) take(t, uint32_t(c.last) + 1, more, err::TempStringFull, err::TempStringSpace);
      moven(body + lv, text, len);
      c.length = total;
      // The temporary into the variable, as workingstore stores it, when the
      // variable's chain has room (nothing moves in the heap then).
      runpoint = next;
      uint32_t kv = blocksfor(total);
      if (total > 3 && total <= kMaxString && cv && g_chains[cv].cap >= total && g_chains[cv].mapcap >= pairsfor(kv)) {
        Chain& cc = g_chains[cv];
        releaseblocks(cv);
        vd[0] = 0;
        setbe16(vd + 1, total);
        cc.length = total;
        take(cv, firstemptyblock, kv, err::VarStringFull, err::VarStringSpace);
        copyn(vbody, body, total);
        g_headchain[cc.head] = uint16_t(cv);
        vd[3] = 0;
        setbe16(vd + 4, cc.head);
        firstemptyblock = uint32_t(cc.last) + 1;
        return;
      }
      if (total <= 3 && lv <= 3) {  // the short form, in the descriptor (no chain before or after)
        vd[0] = 0;
        setbe16(vd + 1, total);
        copyn(vd + 3, body, total);
        return;
      }
      puttempstring(v, r, buf);
      return;
    }
  }
  stringtosv(0, kind::StrVar, v, r, 0, nullptr, 0);
  stringtosv(1, kind::Function, 0, r, 0, text, len);
  runpoint = next;
  puttempstring(v, r, buf);
}

void getstring(int type, unsigned number, char* name1p, uint32_t* namelenp, uint32_t* sarraye) {
  switch (type) {
    case kind::StrLit: {
      StringRef r = stringref(type, number, 0, nullptr, 0, err::StrTempRead, err::StrVarRead);
      uint32_t len = r.length > kMaxString ? kMaxString : r.length;
      if (len) copyn(name1p, r.inline_chars, len);
      name1p[len] = 0;
      *namelenp = len;
      return;
    }
    case kind::StrVar:
      if (number * 6ull + 6 > svindexmax * 8ull) rtfatal(err::StrVarRead);
      readstring(&svindex[number * 6], false, ownvar(number), name1p, namelenp);
      return;
    case kind::StrTemp:
      if (number * 6ull + 6 > ssvindexmax * 8ull) rtfatal(err::StrTempRead);
      readstring(&ssvindex[number * 6], true, owntemp(number), name1p, namelenp);
      return;
    default: {
      uint32_t p;
      pointtoarrayelement(&p, kind::StrElem, number);
      *sarraye = p;
      readstring(&freespace[p], false, ownelem(p), name1p, namelenp);
      return;
    }
  }
}

uint8_t StringRef::at(uint32_t i) const {
  if (inline_chars) return inline_chars[i];
  uint32_t b = first_block;
  for (uint32_t k = i / kBlockChars; k > 0 && inspace(b); --k) b = link(b);
  return inspace(b) ? block(b)[2 + i % kBlockChars] : 0;
}

StringRef stringref(int type, unsigned number, uint32_t sarraye, const char* buf, uint32_t buflen, unsigned badtemp,
                    unsigned badvar) {
  StringRef r;
  const uint8_t* d = nullptr;
  bool temp = false;
  uint32_t owner;
  switch (type) {
    case kind::StrVar:
      if (number * 6ull + 6 > svindexmax * 8ull) rtfatal(badvar);
      d = &svindex[number * 6];
      owner = ownvar(number);
      break;
    case kind::StrTemp:
      if (number * 6ull + 6 > ssvindexmax * 8ull) rtfatal(badtemp);
      d = &ssvindex[number * 6];
      owner = owntemp(number);
      temp = true;
      break;
    case kind::StrElem:
      if (sarraye + 6ull > freespace.size()) return r;
      d = &freespace[sarraye];
      owner = ownelem(sarraye);
      break;
    case kind::StrLit: {
      if (number * 6ull + 6 > sliteralpbufmax) rtfatal(err::LiteralIndex);
      const uint8_t* ld = &sliteralpbuf[number * 6];
      uint32_t off = be16(ld + 1), len = be16(ld + 4);
      if (off > sliteralbufp) off = sliteralbufp;
      if (len > sliteralbufp - off) len = sliteralbufp - off;
      r.length = len;
      r.inline_chars = sliteralbuf.data() + off;
      return r;
    }
    default:
      r.length = buflen;
      r.inline_chars = reinterpret_cast<const uint8_t*>(buf);
      return r;
  }
  r.length = be16(d + 1);
  if (!temp && r.length <= 3) {
    r.inline_chars = d + 3;
    return r;
  }
  if (working()) {
    if (r.length == 0) {
      r.inline_chars = d + 3;  // nothing to read
      return r;
    }
    if (uint32_t i = chainof(d, owner, r.length)) {
      r.inline_chars = bodyof(g_chains[i]);
      return r;
    }
    toblockform();
  }
  r.first_block = be16(d + 4);
  return r;
}

}  // namespace zq
