// zqdis: a program file back to assembler source.
//
// The image is read field by field as the loader reads it. Constants and
// literals are written inline ("HI", 5, 0.1) when assembling the inline forms
// would rebuild exactly the same tables, otherwise as explicit tables with
// index operands. What cannot be expressed otherwise is given as raw bytes.
// Finally the source is assembled again and compared with the file, so a
// disassembly that would not reproduce the file is always reported.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "asm.h"
#include "code/code.h"
#include "code/decode.h"
#include "code/image.h"
#include "limits.h"
#include "zqstub.h"

namespace zq::asmb {

namespace {

long loader_long(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Would the inline forms of these references rebuild exactly `table`?
// `canon` gives the text the assembler writes for an entry's value, or ""
// when the entry has no inline form.
template <typename Canon>
bool inline_ok(const std::vector<std::string>& table, const std::vector<uint32_t>& uses, Canon canon) {
  std::map<std::string, uint32_t> pool;
  uint32_t next = 0;
  for (uint32_t n : uses) {
    if (n >= table.size()) return false;
    const std::string& t = table[n];
    if (canon(t) != t) return false;
    auto it = pool.find(t);
    uint32_t idx = it == pool.end() ? next : it->second;
    if (it == pool.end()) pool.emplace(t, next++);
    if (idx != n) return false;
  }
  return next == table.size();
}

std::string trim_left(const std::string& s) {
  size_t k = s.find_first_not_of(' ');
  return k == std::string::npos ? "" : s.substr(k);
}

// A statement line with its offset comment, in a column of its own where
// the line leaves room.
std::string with_offset(std::string line, size_t offset) {
  const size_t column = 48;
  if (line.size() < column) line.resize(column, ' ');
  else line += "  ";
  return line + "; @" + std::to_string(offset);
}

// `.bytes` lines for b[from, to); with `offsets`, each line ends with the
// offset of its first byte counted from `base`.
std::string bytes_lines(const std::vector<uint8_t>& b, size_t from, size_t to, bool offsets = false,
                        size_t base = 0) {
  std::string out;
  for (size_t i = from; i < to; i += 16) {
    std::string line = "        .bytes";
    for (size_t j = i; j < to && j < i + 16; ++j) line += " " + std::to_string(b[j]);
    out += (offsets ? with_offset(line, i - base) : line) + "\n";
  }
  return out;
}

}  // namespace

Disassembled disassemble(const std::vector<uint8_t>& file, const DisOptions& options) {
  Disassembled d;
  std::string& o = d.source;
  o += "; zqdis\n";
  // The stub: zqstub (what zqasm writes), none (zero bytes, written again
  // with .stub) or another launcher, which is not reproduced.
  {
    const std::vector<uint8_t>& ours = launcher_stub();
    auto end = file.begin() + long(std::min(file.size(), size_t(kStubSize)));
    if (std::equal(file.begin(), end, ours.begin()))
      o += "; stub: zqstub, the launcher zqasm writes\n";
    else if (std::all_of(file.begin(), end, [](uint8_t b) { return b == 0; }))
      o += "; stub: none (zero bytes)\n.stub " + std::to_string(kStubSize) + "\n";
    else
      o += "; stub: another launcher; zqasm writes zqstub in its place\n";
  }
  if (file.size() < kStubSize) {
    d.problems.push_back("offset " + std::to_string(file.size()) + ": the file ends inside the " +
                         std::to_string(kStubSize) + "-byte stub");
    o += ".truncate " + std::to_string(file.size()) + "\n";
    return d;
  }

  code::Image im;
  code::ReadResult rr = code::read_image(file.data(), file.size(), kStubSize, &im);
  if (!rr.complete) d.problems.push_back(rr.problem);
  const uint32_t header = im.header;
  const uint32_t* screen = im.screen;
  const std::string& window = im.window;
  const uint32_t* common = im.common;
  const char* cn[5] = {"int", "long", "real", "array", "string"};
  const uint32_t ni = im.vars[0], nl = im.vars[1], nf = im.vars[2], nres = im.vars[3], ns = im.strings;
  const std::vector<std::string>* tables = im.constants;
  const uint32_t* kcount = im.constcount;
  const uint32_t tsize = im.littextcount, psize = im.litdesccount;
  const std::string& littext = im.littext;
  const std::vector<uint8_t>& litdesc = im.litdesc;
  const uint32_t datapointer = im.datapointer, csize = im.codesize;
  const std::vector<uint8_t>& code = im.code;
  const size_t after = rr.end, code_at = after - code.size();

  // ---- decode the code ----------------------------------------------------------
  uint32_t cn_ = uint32_t(code.size());
  struct Stmt {
    uint32_t at;
    code::Decoded dec;
  };
  std::vector<Stmt> stmts;
  uint32_t decoded_end = 0;
  std::string code_problem;
  {
    uint32_t pos = 0;
    while (pos < cn_) {
      code::Decoded dec = code::decode_statement(code.data(), cn_, pos);
      if (!dec.ok) {
        code_problem = "offset " + std::to_string(code_at + pos) + " (code offset " + std::to_string(pos) +
                       "): " + dec.error + "; the rest of the code is given as .bytes";
        break;
      }
      stmts.push_back({pos, dec});
      pos = dec.next;
    }
    decoded_end = pos;
  }
  if (!code_problem.empty()) d.problems.push_back(code_problem);

  // Constant and literal uses in byte order.
  std::vector<uint32_t> uses[4];  // int long real literal
  std::set<uint32_t> starts, targets;
  std::vector<uint32_t> data_ops;
  for (const Stmt& s : stmts) {
    starts.insert(s.at);
    if (code[s.at] == code::op::DATA) data_ops.push_back(s.at);
    if (code[s.at] != code::op::DATA)
      for (uint32_t t : s.dec.targets) targets.insert(t);
    for (auto& kr : s.dec.refs) {
      int slot = kr.first == code::kind::IntConst ? 0 : kr.first == code::kind::LongConst ? 1 : kr.first == code::kind::RealConst ? 2 : kr.first == code::kind::StrLit ? 3 : -1;
      if (slot >= 0) uses[slot].push_back(kr.second);
    }
  }

  // Inline forms where they rebuild the same tables.
  std::vector<std::string> shown[4];
  bool inl[4] = {};
  inl[0] = inline_ok(tables[0], uses[0], [](const std::string& t) {
    return int_text(int16_t(uint16_t(loader_long(t) & 0xFFFF)));
  });
  inl[1] = inline_ok(tables[1], uses[1], [](const std::string& t) { return long_text(int32_t(loader_long(t))); });
  inl[2] = inline_ok(tables[2], uses[2], [](const std::string& t) {
    std::string c;
    return real_text(float(std::strtod(t.c_str(), nullptr)), c) ? c : std::string();
  });
  // An incomplete table (a truncated image) is never inline.
  for (int t = 0; t < 3; ++t)
    if (tables[t].size() != kcount[t]) inl[t] = false;
  for (const auto& s : tables[0]) shown[0].push_back(trim_left(s));
  for (const auto& s : tables[1]) shown[1].push_back(trim_left(s) + "&");
  for (const auto& s : tables[2]) {
    std::string v = trim_left(s);
    if (v.find_first_of(".eE") == std::string::npos) v += ".0";
    shown[2].push_back(v);
  }
  // Literals: sequential descriptors over the whole text give a list.
  std::vector<std::string> lits;
  bool lit_list = litdesc.size() % 6 == 0 && littext.size() == tsize && litdesc.size() == psize;
  if (lit_list) {
    uint32_t off = 0;
    for (size_t k = 0; k < litdesc.size(); k += 6) {
      const uint8_t* q = &litdesc[k];
      uint32_t o2 = uint32_t(q[1]) << 8 | q[2], len = uint32_t(q[4]) << 8 | q[5];
      if (q[0] || q[3] || o2 != off || off + len > littext.size()) {
        lit_list = false;
        break;
      }
      lits.push_back(littext.substr(off, len));
      off += len;
    }
    if (off != littext.size()) lit_list = false;
  }
  inl[3] = lit_list && inline_ok(lits, uses[3], [](const std::string& t) { return t; });

  // Labels for jump targets that start a decoded statement.
  std::map<uint32_t, std::string> labels;
  for (uint32_t t : targets)
    if (starts.count(t)) labels[t] = "L" + std::to_string(t);
  // DATA links: left out when each is the one the assembler computes.
  bool links_computed = true;
  for (size_t k = 0; k < data_ops.size(); ++k) {
    uint32_t p = data_ops[k] + 1;
    while (code[p]) ++p;
    uint32_t link = uint32_t(code[p + 3]) << 8 | code[p + 4];
    uint32_t want = k + 1 < data_ops.size() ? data_ops[k + 1] : 0;
    if (link != want || code[p + 1] || code[p + 2]) links_computed = false;
  }

  if (!links_computed)
    for (uint32_t at : data_ops)
      for (const Stmt& s : stmts)
        if (s.at == at)
          for (uint32_t t : s.dec.targets)
            if (starts.count(t)) labels[t] = "L" + std::to_string(t);

  code::DecodeContext ctx;
  ctx.intconsts = inl[0] ? &shown[0] : nullptr;
  ctx.longconsts = inl[1] ? &shown[1] : nullptr;
  ctx.realconsts = inl[2] ? &shown[2] : nullptr;
  ctx.literals = inl[3] ? &lits : nullptr;
  ctx.labels = &labels;
  ctx.data_links = !links_computed;

  // ---- the source ---------------------------------------------------------------
  auto num = [](uint32_t v) { return std::to_string(v); };
  if (header) o += ".header " + num(header) + "\n";
  o += ".screen " + num(screen[0]) + " " + num(screen[1]) + " " + num(screen[2]) + " " + num(screen[3]) + "\n";
  {
    std::string w = window;
    while (!w.empty() && w.back() == 0) w.pop_back();
    if (!w.empty()) o += ".window " + code::quote(w) + "\n";
  }
  bool anycommon = false;
  for (int i = 0; i < 5; ++i) anycommon = anycommon || common[i];
  if (anycommon) {
    o += ".common";
    for (int i = 0; i < 5; ++i) o += std::string(" ") + cn[i] + "=" + num(common[i]);
    o += "\n";
  }
  {
    // Counts the assembler would not compute from the code by itself.
    uint32_t used[4] = {0, 0, 0, 0};  // int long real string
    for (const Stmt& s : stmts)
      for (auto& kr : s.dec.refs) {
        int slot = kr.first == code::kind::IntVar ? 0 : kr.first == code::kind::LongVar ? 1 : kr.first == code::kind::RealVar ? 2 : kr.first == code::kind::StrVar ? 3 : -1;
        if (slot >= 0 && kr.second > used[slot]) used[slot] = kr.second;
      }
    std::string v;
    const uint32_t have[4] = {ni, nl, nf, ns};
    const char* names[4] = {"int", "long", "real", "string"};
    for (int i = 0; i < 4; ++i)
      if (have[i] != used[i]) v += std::string(" ") + names[i] + "=" + num(have[i]);
    if (nres) v += " reserved=" + num(nres);
    if (!v.empty()) o += ".vars" + v + "\n";
  }
  const char* dirs[3] = {".intconst", ".longconst", ".realconst"};
  for (int t = 0; t < 3; ++t) {
    if (inl[t]) continue;
    for (size_t k = 0; k < tables[t].size(); ++k) {
      std::string s = tables[t][k];
      while (!s.empty() && s.back() == ' ') s.pop_back();
      o += std::string(dirs[t]) + " " + code::quote(s) + "    ; " + (t == 0 ? "ic" : t == 1 ? "lc" : "rc") +
           num(uint32_t(k)) + "\n";
    }
  }
  if (!inl[3]) {
    if (lit_list) {
      for (size_t k = 0; k < lits.size(); ++k) o += ".literal " + code::quote(lits[k]) + "    ; lit" + num(uint32_t(k)) + "\n";
    } else {
      if (!littext.empty()) o += ".littext " + code::quote(littext) + "\n";
      for (size_t k = 0; k < litdesc.size(); k += 6) {
        o += ".litdesc";
        for (size_t j = k; j < k + 6 && j < litdesc.size(); ++j) o += " " + num(litdesc[j]);
        o += "    ; lit" + num(uint32_t(k / 6)) + "\n";
      }
    }
  }
  // Counts that differ from what the tables give (truncated images, or
  // files whose counts were overridden).
  {
    std::string c;
    const char* names[3] = {"intconst", "longconst", "realconst"};
    for (int t = 0; t < 3; ++t)
      if (kcount[t] != tables[t].size()) c += std::string(" ") + names[t] + "=" + num(kcount[t]);
    if (tsize != littext.size()) c += " littext=" + num(tsize);
    if (psize != litdesc.size()) c += " litdesc=" + num(psize);
    if (!c.empty()) o += ".counts" + c + "\n";
  }
  uint32_t computed_dp = data_ops.empty() ? 0 : data_ops[0] + 1;
  if (datapointer != computed_dp) o += ".datapointer " + num(datapointer) + "\n";
  if (csize != code.size() || after < file.size()) o += ".codesize " + num(csize) + "\n";
  o += "\n";
  for (const Stmt& s : stmts) {
    code::Decoded dec = code::decode_statement(code.data(), cn_, s.at, &ctx);
    std::string lab;
    auto it = labels.find(s.at);
    if (it != labels.end()) lab = it->second + ":";
    if (lab.size() < 8) lab.resize(8, ' ');
    else lab += " ";
    std::string line = lab + dec.text;
    o += (options.offsets ? with_offset(line, s.at) : line) + "\n";
  }
  if (decoded_end < cn_) {
    o += "; not decoded from code offset " + num(decoded_end) + "\n";
    o += bytes_lines(code, decoded_end, cn_, options.offsets);
  }
  if (after < file.size()) {
    o += "; bytes after the code, which the loader does not read\n";
    o += bytes_lines(file, after, file.size());
  }
  if (!rr.complete) o += ".truncate " + num(uint32_t(file.size())) + "\n";

  // Check: the source must give back the file.
  Assembled again = assemble(o, "<zqdis>");
  if (!again.ok()) {
    d.problems.push_back("the disassembly does not assemble: " + again.errors[0]);
  } else {
    // Another launcher's stub is not reproduced (zqasm writes zqstub there).
    std::vector<uint8_t> a = again.file, b = file;
    for (size_t i = 0; i < kStubSize && i < a.size(); ++i) a[i] = 0;
    for (size_t i = 0; i < kStubSize && i < b.size(); ++i) b[i] = 0;
    if (a != b) {
      size_t i = 0;
      while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
      d.problems.push_back("offset " + std::to_string(i) + ": the disassembly does not reproduce the file from here");
    }
  }
  return d;
}

}  // namespace zq::asmb
