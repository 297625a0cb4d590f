// zqasm: assembler source to a compiled program file.
//
// Two passes over the lines: the first takes the image directives (so that
// explicit constant and literal tables come first, whatever their place in
// the source), the second the code. Labels are resolved at the end.
#include "asm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

#include "code/code.h"
#include "code/image.h"
#include "limits.h"
#include "zqstub.h"

namespace zq::asmb {

bool read_whole_file(const char* path, std::vector<uint8_t>& bytes, std::string& why) {
  return code::read_file(path, &bytes, &why);
}

// Right-aligned in ten columns: 5 becomes nine blanks and "5". pool_number() uses this text as the
// key of the constant, so equal integers share one entry.
std::string int_text(int32_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%10d", int(v));
  return b;
}

// The same for long constants, in fifteen columns.
std::string long_text(int32_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%15d", int(v));
  return b;
}

// Tries a series of spellings and keeps the shortest one that reads back as the same float,
// right-aligned in 13 columns. It returns false, with `out` untouched, for an infinity or a NaN
// and when no exact spelling fits.
bool real_text(float v, std::string& out) {
  if (!std::isfinite(v)) return false;
  // The shortest text that reads back as v; fixed notation before an
  // exponent of the same length.
  std::string best;
  auto consider = [&](std::string s) {
    float back = float(std::strtod(s.c_str(), nullptr));
    if (std::memcmp(&back, &v, sizeof v) != 0) return;  // bit for bit: -0 is not 0
    // Only a strictly shorter text replaces the best one, so the earlier fixed notation wins a
    // tie: 100 stays "100" although "1e2" is as long, while 100000 becomes "1e5".
    if (best.empty() || s.size() < best.size()) best = s;
  };
  // Large enough for the longest fixed text: sign, 39 digits, point and 12 decimals of the
  // greatest float make 53 characters and the final zero.
  char b[64];
  for (int d = 0; d <= 12; ++d) {
    std::snprintf(b, sizeof b, "%.*f", d, double(v));
    consider(b);
  }
  // Nine significant digits are enough to tell any two single-precision values apart, so a tenth
  // would gain nothing.
  for (int prec = 1; prec <= 9; ++prec) {
    std::snprintf(b, sizeof b, "%.*e", prec - 1, double(v));
    // Compact the exponent: e+05 -> e5, e-05 -> e-5.
    std::string s = b;
    // There is an 'e' in the text of every finite number; infinities and NaNs, which have none,
    // were turned away at the top.
    size_t e = s.find('e');
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    bool neg = ex[0] == '-';
    ex.erase(0, 1);
    while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
    consider(mant + "e" + (neg ? "-" : "") + ex);
  }
  if (best.empty() || best.size() > 13) {
    // Too long as written: the digits without a point ("-12345678e-45"
    // for -1.2345678e-38) can still fit.
    for (int prec = 1; prec <= 9; ++prec) {
      std::snprintf(b, sizeof b, "%.*e", prec - 1, double(v));
      std::string s = b, digits;
      size_t e = s.find('e');
      for (size_t k = 0; k < e; ++k)
        if (s[k] != '.') digits += s[k];
      // Taking the point out multiplies the digits by ten for each decimal, so the exponent drops
      // by the same number: with prec 8, -38 becomes -38 - 7 = -45.
      consider(digits + "e" + std::to_string(std::atoi(s.c_str() + e + 1) - (prec - 1)));
    }
  }
  if (best.empty() || best.size() > 13) return false;
  if (best == "-0") best = "-0.0";
  out = std::string(13 - best.size(), ' ') + best;
  return true;
}

namespace {

// Ends the work on one line, not the whole run: run() catches it for each line, notes it with the
// line number and goes on, so that one run reports the errors of many lines.
struct AsmError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& m) { throw AsmError(m); }

// Counts one level of nesting while it lives; too deep fails with `what`.
struct NestGuard {
  int& depth;
  NestGuard(int& d, int limit, const char* what) : depth(d) {
    if (++depth > limit) fail(what);
  }
  ~NestGuard() { --depth; }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
};
// Subscripts and arguments nested deeper are refused: real programs nest a
// few levels, and the run-time's own limit lies far beyond.
constexpr int kMaxOperandNesting = 32;

// ---- tables from opcodes.h -----------------------------------------------------
using OpInfo = code::Row;
const auto& kOps = code::kOpcodeRows;
const auto& kFuncs = code::kFunctionRows;

bool iequal(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
  return true;
}

const OpInfo* find_op(const std::string& name) {
  for (const auto& o : kOps)
    if (iequal(name, o.name)) return &o;
  return nullptr;
}
const OpInfo* find_func_name(const std::string& name) {
  for (const auto& f : kFuncs)
    if (iequal(name, f.name)) return &f;
  return nullptr;
}
// Null for a number without a row. The callers still accept such a number, but then only without
// arguments, as nothing tells how many it takes.
const OpInfo* find_func_num(int num) {
  for (const auto& f : kFuncs)
    if (f.code == num) return &f;
  return nullptr;
}

// ---- lexer ---------------------------------------------------------------------
enum class T { End, Ident, Number, String, Punct };
// Text alone does not identify a token: the string "," and the comma both have s = ",". Tests must
// look at `t` as well, as is_punct() and accept_ident() do.
struct Tok {
  T t = T::End;
  std::string s;  // identifier, number text, decoded string bytes, punctuation
  size_t at = 0, end = 0;  // columns of the token's source text
};

// Appends the tokens of one line and always closes them with an End token, on which peek() and
// at_end() depend. The first character that fits no token throws, and then no End token is added.
void lex(const std::string& line, std::vector<Tok>& out) {
  size_t i = 0, n = line.size();
  int depth = 0;
  while (i < n) {
    unsigned char c = (unsigned char)line[i];
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    // Inside braces ';' separates the records of an expression, so it starts a comment only
    // outside them; `depth` follows the braces for this.
    if (c == ';' && depth == 0) break;
    Tok t;
    t.at = i;
    // Must come before the identifier branch: otherwise the r would become a name and the text
    // after it an ordinary string, with its backslashes taken as escapes.
    if ((c == 'r' || c == 'R') && i + 1 < n && line[i + 1] == '"') {
      // A raw string: every byte up to the next double quote as it stands
      // (r"C:\DATA\X.TXT"); it cannot hold a double quote.
      size_t close = line.find('"', i + 2);
      if (close == std::string::npos) fail("unterminated raw string (a raw string cannot hold '\"')");
      t.t = T::String;
      t.s = line.substr(i + 2, close - i - 2);
      i = close + 1;
    } else if (std::isalpha(c) || c == '_' || c == '.' || c == '$') {
      size_t j = i + 1;
      while (j < n && (std::isalnum((unsigned char)line[j]) || line[j] == '_' || line[j] == '.' || line[j] == '$'))
        ++j;
      t.t = T::Ident;
      t.s = line.substr(i, j - i);
      i = j;
    } else if (std::isdigit(c)) {
      size_t j = i;
      if (c == '0' && j + 1 < n && (line[j + 1] == 'x' || line[j + 1] == 'X')) {
        j += 2;
        while (j < n && std::isxdigit((unsigned char)line[j])) ++j;
      } else {
        while (j < n && std::isdigit((unsigned char)line[j])) ++j;
        if (j < n && line[j] == '.') {
          ++j;
          while (j < n && std::isdigit((unsigned char)line[j])) ++j;
        }
        if (j < n && (line[j] == 'e' || line[j] == 'E')) {
          // Looks ahead before taking the 'e': it belongs to the number only when a digit follows,
          // with or without a sign. In "1e" it is left standing, and the check for a letter below
          // then reports the number as malformed.
          size_t k = j + 1;
          if (k < n && (line[k] == '+' || line[k] == '-')) ++k;
          if (k < n && std::isdigit((unsigned char)line[k])) {
            j = k;
            while (j < n && std::isdigit((unsigned char)line[j])) ++j;
          }
        }
        // At most one suffix is part of the number text; pool_number() reads the constant's type
        // from it.
        if (j < n && (line[j] == '&' || line[j] == '!')) ++j;
      }
      // Keeps "12ab" from being read as the number 12 followed by the name ab.
      if (j < n && (std::isalpha((unsigned char)line[j]) || line[j] == '_'))
        fail("malformed number '" + line.substr(i, j + 1 - i) + "'");
      t.t = T::Number;
      t.s = line.substr(i, j - i);
      i = j;
    } else if (c == '"') {
      size_t j = i + 1;
      std::string s;
      for (;;) {
        if (j >= n) fail("unterminated string");
        char d = line[j++];
        if (d == '"') break;
        if (d != '\\') {
          s += d;
          continue;
        }
        if (j >= n) fail("unterminated string");
        char e = line[j++];
        switch (e) {
          case '"': s += '"'; break;
          case '\\': s += '\\'; break;
          case 'n': s += '\n'; break;
          case 'r': s += '\r'; break;
          case 't': s += '\t'; break;
          case 'x': {
            // Takes exactly two digits, so "\x414" is the byte 41h followed by the character 4.
            if (j + 2 > n || !std::isxdigit((unsigned char)line[j]) || !std::isxdigit((unsigned char)line[j + 1]))
              fail("\\x needs two hexadecimal digits");
            s += char(std::strtol(line.substr(j, 2).c_str(), nullptr, 16));
            j += 2;
            break;
          }
          default: fail(std::string("unknown escape \\") + e);
        }
      }
      t.t = T::String;
      t.s = s;
      i = j;
    } else {
      // Pairs are tried before single characters, or "<=" would become '<' and '='. "=>" marks the
      // end of the records and is not a relation; greater-or-equal is ">=" alone.
      static const char* two[] = {"=>", "<=", ">=", "<>"};
      t.t = T::Punct;
      bool got = false;
      for (const char* p : two)
        if (i + 1 < n && line[i] == p[0] && line[i + 1] == p[1]) {
          t.s = p;
          i += 2;
          got = true;
          break;
        }
      if (!got) {
        if (!std::strchr(",:;{}()[]@=+-*/\\^<>&!", c)) fail(std::string("unexpected character '") + char(c) + "'");
        t.s = std::string(1, char(c));
        ++i;
        if (c == '{') ++depth;
        if (c == '}') --depth;
      }
    }
    t.end = i;
    out.push_back(t);
  }
  Tok end;
  // The End token sits at the end of the line with no width, so it has valid columns like the
  // others.
  end.at = end.end = n;
  out.push_back(end);
}

// ---- where an expression record's result lands ---------------------------------
// The run-time decides it from the operation, the mode and the two operand
// kinds alone; the compiler names that place in the following records and the
// final reference. Bits of the temporaries written:
constexpr unsigned kTi = code::kLandsInt, kTd = code::kLandsDbl, kTs = code::kLandsStr;

// The temporaries a record writes (the run-time's own rule), and why, for
// the warning text.
unsigned record_lands(int op, int mode, int k1, uint32_t n1, int k2, const char** why) {
  namespace oper = code::oper;
  // The bits come from the shared rule alone; the chain below only picks the words that explain
  // them. If the shared rule changes, the conditions here have to follow, or the warning gives a
  // wrong reason for a right result.
  unsigned lands = code::record_lands(op, mode, k1, n1, k2);
  if (!code::isoperator(op)) *why = "an unknown operation stores nothing";
  else if (mode == 1)
    *why = op == oper::Pow ? "integer-mode ^ writes both the integer and the double temporary"
                           : "integer-mode records leave their results in integer temporaries; only ^ also writes a double";
  else if (op == oper::Add)
    *why = code::isstringoperand(k1, n1)
               ? "+ with a string first operand concatenates into a string temporary"
               : "real-mode + gives an integer only when both operands are integer variables, elements, constants or "
                 "temporaries";
  else if (op == oper::Sub)
    *why = "real-mode - gives an integer only when both operands are integer variables or integer array elements; "
           "constants and temporaries do not count";
  else if (op == oper::Div)
    *why = "real-mode / gives an integer only when both operands are integer variables or integer array elements; "
           "constants and temporaries do not count";
  else if (op == oper::Mul)
    *why = "real-mode * gives an integer only when the second operand is an integer variable or both are integer "
           "array elements";
  else if (op == oper::Idiv) *why = "\\ always gives an integer";
  else if (op == oper::Pow) *why = "real-mode ^ always gives a double";
  else if (op == oper::Or || op == oper::And) *why = "OR and AND always give integers";
  else *why = "relations always give an integer truth value";
  return lands;
}

// Expects exactly one bit; callers with a combination go through the bits one by one.
const char* temp_prefix(unsigned bit) { return bit == kTi ? "ti" : bit == kTd ? "td" : "ts"; }
// 0 for a kind that is not a temporary, so the result also serves as the test for one.
unsigned temp_bit(int kind) { return kind == code::kind::IntTemp ? kTi : kind == code::kind::DblTemp ? kTd : kind == code::kind::StrTemp ? kTs : 0; }

// ---- the assembler -------------------------------------------------------------
struct Literal {
  std::string text;
};

std::string usage(const OpInfo* op);

// Serves one source text: run() does not clear the tables, the code, the labels or the errors, so
// assemble() makes a new object for each call.
class Assembler {
 public:
  explicit Assembler(std::string name) : name_(std::move(name)) {}
  Assembled run(const std::string& source);

 private:
  // token cursor of the current line
  std::vector<Tok> toks_;
  size_t p_ = 0;
  // Looking past the end of the line gives the End token again, so callers can look ahead freely.
  // The token list must not be empty, which lex() ensures.
  const Tok& peek(size_t k = 0) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
  bool at_end() const { return peek().t == T::End; }
  bool is_punct(const char* s, size_t k = 0) const { return peek(k).t == T::Punct && peek(k).s == s; }
  // Moves the cursor only on a match, so a caller can try one mark after another.
  bool accept(const char* s) {
    if (!is_punct(s)) return false;
    ++p_;
    return true;
  }
  void expect(const char* s) {
    if (!accept(s)) fail(std::string("expected '") + s + "'" + near());
  }
  // The ',' between operands; an operation written between two operands
  // gets a hint at the braces of an expression. At the end of the operands
  // (`last`) only that hint is given.
  void comma_or_hint(const OpInfo* op, bool last = false) {
    static const char* ops[] = {"+", "-", "*", "/", "\\", "^", "<", "=", ">", "<=", ">=", "<>"};
    bool infix = peek().t == T::Punct && std::find_if(std::begin(ops), std::end(ops), [&](const char* o) {
                                           return peek().s == o;
                                         }) != std::end(ops);
    // The word operations arrive as identifiers, not as punctuation, and need a test of their own.
    if (!infix && peek().t == T::Ident && (iequal(peek().s, "OR") || iequal(peek().s, "AND"))) infix = true;
    if (infix && op)
      fail(std::string(op->name) + ": an operation such as '" + peek().s +
           "' cannot stand here: this operand is a reference or a number, not an expression (" + usage(op) + ")");
    if (!last && !accept(","))
      fail(std::string("expected ','") + near() + (op ? " (" + usage(op) + ")" : std::string()));
  }
  // A function call whose arguments do not match the function's shape.
  [[noreturn]] void arity(const OpInfo* f, const char* shape) {
    std::string m = std::string("@") + (f ? f->name : "?") + " takes " + std::to_string(std::strlen(shape)) +
                    " argument(s)";
    if (at_end()) fail(m + "; the line ends before its ')'");
    fail(m + near());
  }
  std::string near() const {
    const Tok& t = peek();
    switch (t.t) {
      case T::End: return " at the end of the line";
      case T::String: return " before the string \"" + t.s + "\"";
      default: return " before '" + t.s + "'";
    }
  }
  bool accept_ident(const char* s) {
    if (peek().t == T::Ident && iequal(peek().s, s)) {
      ++p_;
      return true;
    }
    return false;
  }
  long number(long lo, long hi, const char* what);
  std::string string_tok(const char* what);

  // pass 1
  void directive(const std::string& d);
  // `given` records that the source set the value, so that an explicit 0 can be told from no value
  // at all. It stays null where run() has no computed value to choose instead, as for .common.
  struct Key {
    const char* name;
    uint32_t* value;
    bool* given = nullptr;
  };
  void count_assign(const std::vector<Key>& keys, const char* dname);

  // pass 2
  void statement();
  void check_target(const OpInfo* op);
  bool glued_comment(std::string* rest) const;
  void operand();
  // What an E operand left for the getter: the final reference, whether
  // records come before it, whether it was written as ref(K, N), and its
  // tokens (for messages).
  struct ExprInfo {
    int kind = 0;
    uint32_t index = 0;
    bool records = false, raw = false;
    // Token indexes, from the first token up to but not including `to`, as source_text() takes
    // them.
    size_t from = 0, to = 0;
  };
  ExprInfo expression();

  // Expressions written the way BASIC writes them: the tree of one operand,
  // then its records and temporaries.
  struct Node {
    // Parentheses have no node type: primary() returns the tree inside them, so grouping lives in
    // the shape of the tree alone. Bin has two kids, Neg one.
    enum Type { Number, String, Ref, Func, Bin, Neg } type = Ref;
    std::string text;       // Number: as written (suffix included); String: the bytes
    int kind = 0;           // Ref: the operand kind
    uint32_t index = 0;     // Ref: index; Func: function number; Bin: operation code
    bool raw = false;       // Ref written as ref(K, N): nothing behind it
    std::vector<Node> kids; // subscripts, arguments, or the operands
  };
  struct Value {  // a lowered operand: its reference bytes, subscripts and arguments included
    int kind = 0;
    uint32_t index = 0;
    // Kept apart from the code because the records that compute subscripts and arguments must be
    // written before the reference that uses them.
    std::vector<uint8_t> bytes;
  };
  Node infix(int level);
  Node primary();
  Value lower(const Node& n, std::vector<uint8_t>& records);
  // Like ref(), but into a separate buffer, and it notes the use of the variable itself; callers
  // of ref() do that where needed. The index goes high byte first: 300 is written as 01 2C.
  void put_ref(std::vector<uint8_t>& b, int kind, uint32_t index) {
    b.push_back(uint8_t(kind));
    b.push_back(uint8_t(index >> 8));
    b.push_back(uint8_t(index));
    refs_.push_back({kind, index});
    note_use(kind, index);
  }
  std::pair<int, uint32_t> pool_number(const std::string& s);
  std::pair<int, uint32_t> named_operand(const std::string& id);
  uint32_t take_temp(bool string);
  std::vector<ExprInfo> stmt_exprs_;       // the E operands of the statement being assembled
  std::vector<bool> temp_taken_;           // temporary indexes the statement names itself
  uint32_t next_temp_ = 0;                 // the next index for a record the assembler writes
  int paren_depth_ = 0;
  void jump();
  void emit_shape(const char* shape, const OpInfo* op);
  void emit8(uint8_t b) { code_.push_back(b); }
  // High byte first, the order in which the label and DATA fixes in run() patch such words.
  void emit16(uint32_t v) {
    code_.push_back(uint8_t(v >> 8));
    code_.push_back(uint8_t(v));
  }
  void ref(int kind, uint32_t index) {
    emit8(uint8_t(kind));
    emit16(index);
    refs_.push_back({kind, index});
  }
  // Cuts the text out of the source line, so blanks and spelling inside the range stay as the user
  // wrote them. An empty range gives an empty text.
  std::string source_text(size_t from, size_t to) const {  // tokens [from, to) as written
    if (to <= from || to > toks_.size()) return "";
    return line_text_.substr(toks_[from].at, toks_[to - 1].end - toks_[from].at);
  }
  uint32_t pool(std::vector<std::string>& table, std::map<std::string, uint32_t>& map, const std::string& text);
  uint32_t pool_literal(const std::string& text);
  void add_literal(const std::string& text);
  // Only plain variables count; array elements, temporaries and constants get slot -1. The highest
  // index of each type becomes that type's value in the image unless .vars gives one, and it is
  // the index itself, not one more.
  void note_use(int kind, uint32_t index) {
    int slot = kind == code::kind::IntVar ? 0 : kind == code::kind::LongVar ? 1 : kind == code::kind::RealVar ? 2 : kind == code::kind::StrVar ? 3 : -1;
    if (slot >= 0 && index > maxuse_[slot]) maxuse_[slot] = index;
  }

  std::string name_;
  int line_ = 0;
  std::string line_text_;
  // Cleared for each statement. expression() notes the size before it parses an operand and then
  // looks only at the entries added since.
  std::vector<std::pair<int, uint32_t>> refs_;          // every reference emitted, in order
  std::vector<std::pair<int, std::string>> warnings_;   // line, message
  std::vector<std::string> pending_;                    // warnings of the statement being assembled
  int depth_ = 0;
  // Keeps the error about too much code to a single report, for the line that first crosses the
  // limit.
  bool too_long_ = false;
  std::vector<std::pair<int, std::string>> errors_;  // line, message

  // image fields
  uint32_t header_ = 0, screen_[4] = {1, 1, 80, 25};
  std::string window_;
  uint32_t common_[5] = {0, 0, 0, 0, 0};
  bool var_set_[5] = {};
  uint32_t vars_[5] = {};  // int long real string reserved
  uint32_t maxuse_[4] = {};
  std::vector<std::string> intc_, longc_, realc_;
  std::map<std::string, uint32_t> intmap_, longmap_, realmap_, litmap_;
  std::string littext_;
  std::vector<uint8_t> litdesc_;
  bool count_set_[5] = {};
  uint32_t counts_[5] = {};  // intconst longconst realconst littext litdesc
  // Separate flags, because 0 is a value that each of these directives may give on purpose.
  bool datapointer_set_ = false, codesize_set_ = false, truncate_set_ = false;
  uint32_t datapointer_ = 0, codesize_ = 0, truncate_ = 0;
  int64_t stub_ = -1;  // .stub N: N zero bytes; otherwise the launcher stub

  // code
  std::vector<uint8_t> code_;
  // A two-byte place in code_ that waits for a label. The line is kept because an undefined label
  // is noticed only after the last line has been read.
  struct Fix {
    uint32_t at;
    std::string label;
    int line;
  };
  std::vector<Fix> fixes_;
  std::map<std::string, uint32_t> labels_;
  // `op` is the offset of the statement's opcode. `computed` is false when the source gave the
  // link itself, and then run() leaves it alone.
  struct DataStmt {
    uint32_t op;
    bool computed;
  };
  std::vector<DataStmt> datas_;
  std::vector<Assembled::Placed> placed_;
};

// Reads a whole number with an optional minus, which the lexer delivers as a token of its own. The
// cursor passes the number only after the range check; `what` names the value in the messages.
long Assembler::number(long lo, long hi, const char* what) {
  bool neg = false;
  if (accept("-")) neg = true;
  const Tok& t = peek();
  if (t.t == T::String) fail(std::string("expected a number for ") + what + ", not the string \"" + t.s + "\"");
  if (t.t != T::Number) fail(std::string("expected ") + what + near());
  const std::string& s = t.s;
  char* end = nullptr;
  errno = 0;
  // A bare "0x" has only two characters, so it is read in base ten, stops at the x and is refused
  // below.
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  long long v = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
  // Anything left over makes the token unfit: a point, an exponent or a suffix, as in 5& or 2.5.
  // errno catches values too large for long long.
  if (*end != 0 || errno) fail(std::string("expected a whole number for ") + what + ", not '" + s + "'");
  if (neg) v = -v;
  if (v < lo || v > hi)
    fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  ++p_;
  return long(v);
}

std::string Assembler::string_tok(const char* what) {
  if (peek().t != T::String) fail(std::string("expected ") + what + " in double quotes" + near());
  return toks_[p_++].s;
}

// Returns the index of the text, adding it when it is new. The key is the padded text and not the
// value, so a constant given by directive is shared only when it is written exactly as the
// assembler would write it.
uint32_t Assembler::pool(std::vector<std::string>& table, std::map<std::string, uint32_t>& map,
                         const std::string& text) {
  auto it = map.find(text);
  if (it != map.end()) return it->second;
  // Index 65535 is the last that fits the two index bytes of a reference.
  if (table.size() >= 65536) fail("too many constants");
  uint32_t k = uint32_t(table.size());
  table.push_back(text);
  map.emplace(text, k);
  return k;
}

// Adds text and descriptor even if the same text is already there; pool_literal() is the one that
// looks first. A descriptor has six bytes, offset and length with a zero before each: "BYE" after
// two bytes of text gets 0 0 2 0 0 3.
void Assembler::add_literal(const std::string& text) {
  // .litdesc may add single bytes. With a part of a descriptor at the end, the new one would start
  // in the wrong place and size / 6 would no longer give its index.
  if (litdesc_.size() % 6) fail("the literal descriptors are not whole after .litdesc; cannot add a literal");
  if (littext_.size() > 0xFFFF || text.size() > 0xFFFF) fail("literal text beyond 65535 bytes");
  uint32_t off = uint32_t(littext_.size()), len = uint32_t(text.size());
  uint8_t d[6] = {0, uint8_t(off >> 8), uint8_t(off), 0, uint8_t(len >> 8), uint8_t(len)};
  litdesc_.insert(litdesc_.end(), d, d + 6);
  littext_ += text;
  // emplace keeps an existing entry, so a repeated text goes on standing for its first descriptor.
  litmap_.emplace(text, uint32_t(litdesc_.size() / 6 - 1));
}

// Finds only texts that came through add_literal(). Text and descriptors built with .littext and
// .litdesc are not in the map, so an equal string operand gets a new descriptor.
uint32_t Assembler::pool_literal(const std::string& text) {
  auto it = litmap_.find(text);
  if (it != litmap_.end()) return it->second;
  add_literal(text);
  return uint32_t(litdesc_.size() / 6 - 1);
}

// A count record holds its value in the last two bytes; a value above 65535
// puts its high half into the two unused first bytes (any 32-bit value can
// be written, so that any image can be reproduced).
constexpr long kMaxRecord = 0xFFFFFFFFL;

// Reads NAME=N pairs, separated by blanks, to the end of the line. Names may come in any order,
// some may be left out, and a repeated name keeps its last value.
void Assembler::count_assign(const std::vector<Key>& keys, const char* dname) {
  while (!at_end()) {
    if (peek().t != T::Ident) fail(std::string(dname) + ": expected NAME=N" + near());
    std::string k = peek().s;
    const Key* key = nullptr;
    for (const Key& c : keys)
      if (iequal(k, c.name)) key = &c;
    if (!key) {
      std::string names;
      for (const Key& c : keys) names += std::string(" ") + c.name;
      fail(std::string(dname) + ": unknown field '" + k + "' (known:" + names + ")");
    }
    ++p_;
    expect("=");
    *key->value = uint32_t(number(0, kMaxRecord, "count"));
    if (key->given) *key->given = true;
  }
}

// Called in pass 1 with the cursor behind the name. Each branch reads its own operands, and
// whatever is left on the line is an error.
void Assembler::directive(const std::string& name) {
  std::string d = name;
  for (char& c : d) c = char(std::tolower((unsigned char)c));
  if (d == ".header") {
    header_ = uint32_t(number(0, kMaxRecord, "header value"));
  } else if (d == ".screen") {
    // Four numbers in a row with blanks between them; a comma would be refused as no number.
    for (auto& v : screen_) v = uint32_t(number(0, kMaxRecord, "screen coordinate"));
  } else if (d == ".window") {
    window_ = string_tok("the window name");
    if (window_.size() > 30) fail(".window: the name has more than 30 bytes");
  } else if (d == ".common") {
    count_assign({{"int", &common_[0]}, {"long", &common_[1]}, {"real", &common_[2]}, {"array", &common_[3]},
                  {"string", &common_[4]}},
                 ".common");
  } else if (d == ".vars") {
    bool* g = var_set_;
    count_assign({{"int", &vars_[0], &g[0]},
                  {"long", &vars_[1], &g[1]},
                  {"real", &vars_[2], &g[2]},
                  {"string", &vars_[3], &g[3]},
                  {"reserved", &vars_[4], &g[4]}},
                 ".vars");
  } else if (d == ".counts") {
    bool* g = count_set_;
    count_assign({{"intconst", &counts_[0], &g[0]},
                  {"longconst", &counts_[1], &g[1]},
                  {"realconst", &counts_[2], &g[2]},
                  {"littext", &counts_[3], &g[3]},
                  {"litdesc", &counts_[4], &g[4]}},
                 ".counts");
  } else if (d == ".intconst" || d == ".longconst" || d == ".realconst") {
    // The widths are those of int_text(), long_text() and real_text(), so that an operand can find
    // a text given here.
    size_t w = d == ".intconst" ? 10 : d == ".longconst" ? 15 : 13;
    std::string s = string_tok("the constant text");
    if (s.size() > w) fail(d + ": the text has more than " + std::to_string(w) + " bytes");
    // Padded on the right, whereas the assembler's own texts are right-aligned. A 5 given as "5"
    // therefore does not serve the operand 5, which gets another entry; given with nine blanks
    // before it, it does.
    s.resize(w, ' ');
    auto& table = d == ".intconst" ? intc_ : d == ".longconst" ? longc_ : realc_;
    auto& map = d == ".intconst" ? intmap_ : d == ".longconst" ? longmap_ : realmap_;
    // The table takes every text, repeated ones too, so that the indexes match the order of the
    // directives. The map keeps the first index of a repeated text.
    table.push_back(s);
    map.emplace(s, uint32_t(table.size() - 1));
  } else if (d == ".literal") {
    add_literal(string_tok("the literal text"));
  } else if (d == ".littext") {
    // Adds text without a descriptor, as .litdesc adds descriptor bytes without text; .literal
    // adds both together.
    littext_ += string_tok("the literal text");
  } else if (d == ".litdesc") {
    while (!at_end()) litdesc_.push_back(uint8_t(number(0, 255, "descriptor byte")));
  } else if (d == ".datapointer") {
    datapointer_ = uint32_t(number(0, kMaxRecord, "DATA pointer"));
    datapointer_set_ = true;
  } else if (d == ".codesize") {
    codesize_ = uint32_t(number(0, kMaxRecord, "code size"));
    codesize_set_ = true;
  } else if (d == ".stub") {
    // From now on stub_ is not negative, so run() writes that many zero bytes; .stub 0 leaves the
    // file without a stub.
    stub_ = number(0, 1 << 24, "stub length");
  } else if (d == ".truncate") {
    truncate_ = uint32_t(number(0, 1L << 30, "file length"));
    truncate_set_ = true;
  } else {
    fail("unknown directive '" + d + "'");
  }
  if (!at_end()) fail("unexpected text after " + d + near());
}

// The constant a number stands for, pooled: an integer, a long (suffix &)
// or a real (a point, an exponent or the suffix !).
std::pair<int, uint32_t> Assembler::pool_number(const std::string& s) {
  char last = s.back();
  if (last == '&') {
    std::string body = s.substr(0, s.size() - 1);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(body.c_str(), &end, 10);
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) fail("long constant '" + s + "' is not a 32-bit whole number");
    return {code::kind::LongConst, pool(longc_, longmap_, long_text(int32_t(v)))};
  }
  bool real = last == '!' || s.find_first_of(".eE") != std::string::npos;
  // Must come before the test of `real`: the hexadecimal digit E in 0x1E looks like an exponent.
  if (s.find_first_of("xX") != std::string::npos) fail("hexadecimal numbers are not operands: '" + s + "'");
  if (real) {
    std::string body = last == '!' ? s.substr(0, s.size() - 1) : s;
    // Rounds to the nearest single-precision value; real_text() then has to reproduce that value,
    // not the digits of the source.
    float f = float(std::strtod(body.c_str(), nullptr));
    std::string text;
    if (!std::isfinite(f)) fail("real constant '" + s + "' is outside the single-precision range (about 3.4e38)");
    if (!real_text(f, text))
      fail("real constant '" + s + "' cannot be written exactly in the 13 bytes of a real constant text; " +
           "round it, or give the text with .realconst");
    return {code::kind::RealConst, pool(realc_, realmap_, text)};
  }
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end || errno || v < INT32_MIN || v > INT32_MAX)
    fail("integer constant '" + s + "' is outside -32768..32767, and outside the long range too");
  // The sign is already part of s, so -32768 passes and 32768 does not. A larger value is not
  // silently made a long, as that would change the type of the operand.
  if (v < -32768 || v > 32767)
    fail("integer constant '" + s + "' is outside -32768..32767 (write " + s + "& for a long constant)");
  return {code::kind::IntConst, pool(intc_, intmap_, int_text(int32_t(v)))};
}

// Kind and index of a named operand: i3, ti0, lit2, ai1 (without its subscripts).
std::pair<int, uint32_t> Assembler::named_operand(const std::string& id) {
  // Splits the name after its letters: ti0 gives "ti" and "0". What follows has to be digits only,
  // so i3x is no operand.
  size_t j = 0;
  while (j < id.size() && std::isalpha((unsigned char)id[j])) ++j;
  std::string pre = id.substr(0, j), digits = id.substr(j);
  for (char& c : pre) c = char(std::tolower((unsigned char)c));
  namespace kd = code::kind;
  static const std::map<std::string, int> kinds = {
      {"i", kd::IntVar},       {"l", kd::LongVar},       {"r", kd::RealVar},     {"s", kd::StrVar},
      {"ti", kd::IntTemp},     {"td", kd::DblTemp},      {"ts", kd::StrTemp},    {"ic", kd::IntConst},
      {"lc", kd::LongConst},   {"rc", kd::RealConst},    {"lit", kd::StrLit},    {"ai", kd::IntElem},
      {"al", kd::LongElem},    {"ar", kd::RealElem},     {"as", kd::StrElem}};
  auto it = kinds.find(pre);
  if (it == kinds.end() || digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    if (id.size() > 1 && id[0] == '.' && std::isdigit((unsigned char)id[1]))
      fail("unknown operand '" + id + "': write a real with a digit before its point, 0" + id);
    fail("unknown operand '" + id + "'");
  }
  unsigned long n = std::strtoul(digits.c_str(), nullptr, 10);
  // More than five digits are refused whatever their value, leading zeros included, so i000001
  // fails as well.
  if (digits.size() > 5 || n > 65535) fail("index of '" + id + "' is beyond 65535");
  return {it->second, uint32_t(n)};
}

bool is_array_kind(int k) {
  return k == code::kind::IntElem || k == code::kind::LongElem || k == code::kind::RealElem || k == code::kind::StrElem;
}

// An operand reference.
void Assembler::operand() {
  // This parser writes straight into the code, so a subscript here has to be an operand again and
  // cannot hold arithmetic. Expressions written the BASIC way go through infix() and lower()
  // instead.
  NestGuard depth(depth_, kMaxOperandNesting, "operands nested more than 32 deep");
  const Tok& t = peek();
  if (t.t == T::Number || is_punct("-")) {
    bool neg = is_punct("-");
    if (neg && peek(1).t != T::Number) fail("expected a number after '-'");
    // The lexer gives the minus as a separate token; it is joined to the number here so that -5
    // becomes one constant.
    std::string s = (neg ? "-" : "") + peek(neg ? 1 : 0).s;
    p_ += neg ? 2 : 1;
    auto [kind, index] = pool_number(s);
    ref(kind, index);
    return;
  }
  if (t.t == T::String) {
    std::string s = t.s;
    ++p_;
    ref(31, pool_literal(s));
    return;
  }
  if (accept("@")) {
    const OpInfo* f = nullptr;
    uint32_t num;
    if (peek().t == T::Number) {
      num = uint32_t(number(0, 65535, "function number"));
      f = find_func_num(int(num));
    } else if (peek().t == T::Ident) {
      f = find_func_name(peek().s);
      if (!f) fail("unknown function '@" + peek().s + "'");
      ++p_;
      num = uint32_t(f->code);
    } else {
      fail("expected a function name after '@'");
    }
    ref(253, num);
    const char* shape = f ? f->shape : "";
    bool paren = accept("(");
    if (!paren) {
      if (*shape) fail(std::string("@") + (f ? f->name : "") + " takes arguments: (" + shape + ")");
      return;
    }
    if (!f && !is_punct(")")) fail("function " + std::to_string(num) + " is not known, so it takes no arguments");
    for (const char* c = shape; *c; ++c) {
      if (c != shape && !accept(",")) arity(f, shape);
      if (is_punct(")") || at_end()) arity(f, shape);
      // Each letter of the shape stands for one argument and is passed on alone. The commas are
      // checked here, and the null statement keeps the messages about a statement's operands out.
      emit_shape(std::string(1, *c).c_str(), nullptr);
    }
    if (!accept(")")) arity(f, shape);
    return;
  }
  if (t.t != T::Ident) fail("expected an operand" + near());
  std::string id = t.s;
  if (iequal(id, "ref") && is_punct("(", 1)) {
    p_ += 2;
    int k = int(number(0, 255, "kind"));
    expect(",");
    uint32_t n = uint32_t(number(0, 65535, "index"));
    expect(")");
    // Written exactly as asked, with no subscripts after it even for an array kind, so that any
    // reference can be reproduced.
    ref(k, n);
    note_use(k, n);
    return;
  }
  auto [kind, n] = named_operand(id);
  ++p_;
  ref(kind, n);
  note_use(kind, n);
  if (is_array_kind(kind)) {
    expect("[");
    // The count comes before the subscripts but is known only after them, so a 0 holds its place.
    // The place is kept as an index because code_ may move when it grows.
    size_t countat = code_.size();
    emit8(0);
    unsigned count = 0;
    if (!accept("]")) {
      do {
        operand();
        ++count;
      } while (accept(","));
      expect("]");
    }
    if (count > 255) fail("more than 255 subscripts");
    code_[countat] = uint8_t(count);
  }
}

// An E operand: records in braces as written, or an expression the way
// BASIC writes it, for which the assembler writes the records.
Assembler::ExprInfo Assembler::expression() {
  ExprInfo info;
  info.from = p_;
  if (!accept("{")) {
    info.raw = peek().t == T::Ident && iequal(peek().s, "ref") && is_punct("(", 1);
    Node tree = infix(0);
    std::vector<uint8_t> records;
    Value v = lower(tree, records);
    // Both forms of an expression have the same layout: a leading byte, the records, 254 to end
    // them, and the final reference. lower() has filled the two buffers already, so the records
    // can go out before the reference that reads their results.
    emit8(0);
    code_.insert(code_.end(), records.begin(), records.end());
    emit8(254);
    code_.insert(code_.end(), v.bytes.begin(), v.bytes.end());
    info.kind = v.kind;
    info.index = v.index;
    info.records = !records.empty();
    info.to = p_;
    return info;
  }
  info.records = true;
  uint8_t lead = 0;
  if (peek().t == T::Ident && iequal(peek().s, "lead") && is_punct("=", 1)) {
    p_ += 2;
    lead = uint8_t(number(0, 255, "leading byte"));
  }
  emit8(lead);
  // What each record wrote, to check what later records and the final
  // reference read.
  struct Rec {
    std::string text;
    unsigned writes;
    unsigned index;
    const char* why;
  };
  std::vector<Rec> recs;
  // Looks at the temporaries referred to since `from`. It warns when an earlier record wrote the
  // same index but only in another type: in {int 0: i1 + i2 => td0} the sum is in ti0, not td0. A
  // temporary whose index no record writes passes without a word, as nothing suggests a mix-up.
  auto check_reads = [&](size_t from, const std::string& reader) {
    for (size_t k = from; k < refs_.size(); ++k) {
      unsigned bit = temp_bit(refs_[k].first);
      if (!bit) continue;
      uint32_t n = refs_[k].second;
      const Rec* other = nullptr;
      bool written = false;
      for (const Rec& r : recs) {
        if (r.index != n) continue;
        if (r.writes & bit) written = true;
        else if (r.writes) other = &r;
      }
      if (written || !other) continue;
      std::string read = temp_prefix(bit) + std::to_string(n), went;
      for (unsigned b : {kTi, kTd, kTs})
        if (other->writes & b) went += (went.empty() ? "" : " and ") + std::string(temp_prefix(b)) + std::to_string(n);
      std::string msg = reader + " reads " + read + ", which no earlier record of the expression writes: record " +
                        std::to_string(other - recs.data() + 1) + " (" + other->text + ") leaves its result in " +
                        went + " (" + other->why + ")";
      // True when just one bit is set. Integer-mode ^ writes two temporaries, and then there is no
      // single place to suggest.
      if (!(other->writes & (other->writes - 1))) msg += "; did you mean " + went + "?";
      // Only a warning: the record is assembled as written.
      pending_.push_back(msg);
    }
  };
  while (!is_punct("=>")) {
    // MODE N: A OP B
    size_t opat = code_.size(), tokat = p_;
    emit8(0);
    if (accept_ident("int")) {
      emit8(1);
    } else if (accept_ident("real")) {
      emit8(0);
    } else if (accept_ident("mode")) {
      expect("(");
      emit8(uint8_t(number(0, 255, "mode")));
      expect(")");
    } else {
      fail("expected a record 'int N: A OP B' or 'real N: ...', or '=>'" + near());
    }
    emit8(uint8_t(number(0, 255, "result temporary")));
    expect(":");
    // `a`, and `b` below, mark where the operands begin. After parsing, kind and index are read
    // back from the emitted bytes there, whatever way the operand was written.
    size_t refsat = refs_.size(), a = code_.size();
    operand();
    // Built from the operator list itself, so a new operator appears here without a change to the
    // parser.
    static const std::map<std::string, int> ops = {
#define O(c, name, text) {text, c},
        ZQ_OPERATORS(O)
#undef O
    };
    int opc = -1;
    if (peek().t == T::Punct && ops.count(peek().s)) {
      opc = ops.at(peek().s);
      ++p_;
    } else if (accept_ident("OR")) {
      opc = code::oper::Or;
    } else if (accept_ident("AND")) {
      opc = code::oper::And;
    } else if (accept_ident("op")) {
      expect("(");
      opc = int(number(0, 255, "operation code"));
      if (opc == 254) fail("op(254) would end the records");
      expect(")");
    } else {
      fail("expected an operation" + near());
    }
    code_[opat] = uint8_t(opc);
    size_t b = code_.size();
    operand();
    Rec rec;
    rec.text = source_text(tokat, p_);
    rec.index = code_[opat + 2];
    rec.writes = record_lands(opc, code_[opat + 1], code_[a], uint32_t(code_[a + 1] << 8 | code_[a + 2]), code_[b],
                              &rec.why);
    // Comes before the record joins the list, because it reads its operands before it stores its
    // result and so cannot count as their source.
    check_reads(refsat, "record " + std::to_string(recs.size() + 1) + " (" + rec.text + ")");
    recs.push_back(rec);
    // A ';' may also stand after the last record, since the loop then meets "=>" and ends.
    if (!accept(";")) break;
  }
  expect("=>");
  emit8(254);
  size_t refsat = refs_.size(), finalat = code_.size();
  info.raw = peek().t == T::Ident && iequal(peek().s, "ref") && is_punct("(", 1);
  operand();
  check_reads(refsat, "the final reference");
  expect("}");
  // Taken from the bytes just written, where the reference begins with its kind and a two-byte
  // index.
  info.kind = code_[finalat];
  info.index = uint32_t(code_[finalat + 1] << 8 | code_[finalat + 2]);
  info.to = p_;
  return info;
}

// Operations by precedence level, lowest first, as BASIC binds them: OR,
// AND, relations, + -, \, * /, (unary -), ^.
struct InfixOp {
  // The number that infix() is called with. No entry has level 6, which belongs to the unary
  // minus.
  int level;
  const char* token;
  int code;
};
const InfixOp kInfixOps[] = {
    {0, "OR", code::oper::Or},  {1, "AND", code::oper::And}, {2, "=", code::oper::Eq},  {2, "<", code::oper::Lt},
    {2, ">", code::oper::Gt},   {2, "<=", code::oper::Le},   {2, ">=", code::oper::Ge}, {2, "<>", code::oper::Ne},
    {3, "+", code::oper::Add},  {3, "-", code::oper::Sub},   {4, "\\", code::oper::Idiv}, {5, "*", code::oper::Mul},
    {5, "/", code::oper::Div},  {7, "^", code::oper::Pow}};
constexpr int kUnaryLevel = 6, kPowerLevel = 7;
// Levels of the parser inside one operand: eight for each parenthesis,
// argument list or subscript list, which nest at most 32 deep.
constexpr int kMaxInfixDepth = 8 * (kMaxOperandNesting + 2);

// Each level parses its operands one level higher and then takes its own operations from left to
// right. In 1 + 2 * 3 level 3 reads 1, meets '+', and level 4 returns 2 * 3 as one tree; 9 - 4 - 3
// becomes (9 - 4) - 3.
Assembler::Node Assembler::infix(int level) {
  NestGuard depth(paren_depth_, kMaxInfixDepth, "expression nested too deep");
  auto op_here = [&](int lv) -> const InfixOp* {
    const Tok& t = peek();
    for (const InfixOp& o : kInfixOps)
      if (o.level == lv && ((t.t == T::Punct && t.s == o.token) ||
                            (t.t == T::Ident && std::isalpha((unsigned char)o.token[0]) && iequal(t.s, o.token))))
        return &o;
    return nullptr;
  };
  auto binary = [](int code, Node a, Node b) {
    Node n;
    n.type = Node::Bin;
    n.index = uint32_t(code);
    n.kids.push_back(std::move(a));
    n.kids.push_back(std::move(b));
    return n;
  };
  auto negate = [](Node c) {
    // Joined only to a number that has no minus yet: in - -5 the inner minus makes the constant -5
    // and the outer one a Neg node, as "--5" would be no number.
    if (c.type == Node::Number && c.text[0] != '-') {  // -5 is the constant -5
      c.text = "-" + c.text;
      return c;
    }
    Node n;
    n.type = Node::Neg;
    n.kids.push_back(std::move(c));
    return n;
  };
  if (level == kUnaryLevel) {
    if (accept("-")) return negate(infix(kUnaryLevel));  // -2 ^ 2 is -(2 ^ 2)
    return infix(kPowerLevel);
  }
  if (level == kPowerLevel) {
    Node l = primary();
    while (const InfixOp* o = op_here(kPowerLevel)) {  // 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2
      ++p_;
      // A minus after ^ takes only the next primary, so 2 ^ -3 ^ 2 is (2 ^ -3) ^ 2.
      Node r = accept("-") ? negate(primary()) : primary();
      l = binary(o->code, std::move(l), std::move(r));
    }
    return l;
  }
  Node l = infix(level + 1);
  while (const InfixOp* o = op_here(level)) {
    ++p_;
    if (at_end()) fail(std::string("expected an operand after '") + o->token + "' at the end of the line");
    l = binary(o->code, std::move(l), infix(level + 1));
  }
  return l;
}

Assembler::Node Assembler::primary() {
  // Counts parentheses, arguments and subscripts alike, because each of them comes back here
  // through infix(0).
  NestGuard depth(depth_, kMaxOperandNesting, "operands nested more than 32 deep");
  Node n;
  const Tok& t = peek();
  if (accept("(")) {
    n = infix(0);
    expect(")");
    return n;
  }
  if (is_punct("{"))
    fail("records in braces make an expression of their own: they stand alone as an operand, not inside another "
         "expression");
  if (t.t == T::Number) {
    n.type = Node::Number;
    n.text = t.s;
    ++p_;
    return n;
  }
  if (t.t == T::String) {
    n.type = Node::String;
    n.text = t.s;
    ++p_;
    return n;
  }
  if (accept("@")) {
    const OpInfo* f = nullptr;
    if (peek().t == T::Number) {
      n.index = uint32_t(number(0, 65535, "function number"));
      f = find_func_num(int(n.index));
    } else if (peek().t == T::Ident) {
      f = find_func_name(peek().s);
      if (!f) fail("unknown function '@" + peek().s + "'");
      ++p_;
      n.index = uint32_t(f->code);
    } else {
      fail("expected a function name after '@'");
    }
    n.type = Node::Func;
    const char* shape = f ? f->shape : "";
    if (!accept("(")) {
      if (*shape) fail(std::string("@") + (f ? f->name : "") + " takes arguments: (" + shape + ")");
      return n;
    }
    if (!f && !is_punct(")")) fail("function " + std::to_string(n.index) + " is not known, so it takes no arguments");
    for (const char* c = shape; *c; ++c) {
      if (c != shape && !accept(",")) arity(f, shape);
      if (is_punct(")") || at_end()) arity(f, shape);
      // The shape only sets the number of arguments here. Each is parsed as a full expression,
      // which lower() later reduces to a reference.
      n.kids.push_back(infix(0));
    }
    if (!accept(")")) arity(f, shape);
    return n;
  }
  if (t.t != T::Ident) fail("expected an operand" + near());
  std::string id = t.s;
  if (iequal(id, "ref") && is_punct("(", 1)) {
    p_ += 2;
    n.kind = int(number(0, 255, "kind"));
    expect(",");
    n.index = uint32_t(number(0, 65535, "index"));
    expect(")");
    // Tells lower() to write neither a subscript count nor subscripts, even if the kind is an
    // array element.
    n.raw = true;
    return n;
  }
  std::tie(n.kind, n.index) = named_operand(id);
  ++p_;
  if (is_array_kind(n.kind)) {
    expect("[");
    if (!accept("]")) {
      do n.kids.push_back(infix(0));
      while (accept(","));
      expect("]");
    }
    if (n.kids.size() > 255) fail("more than 255 subscripts");
  }
  return n;
}

// The next temporary index for a record the assembler writes: from 0 up
// within the statement, passing over the indexes the statement names itself.
uint32_t Assembler::take_temp(bool string) {
  while (next_temp_ < temp_taken_.size() && temp_taken_[next_temp_]) ++next_temp_;
  // Numeric and string results draw on one counter but have different limits. An index is
  // therefore not given out twice in a statement, not even for temporaries of different types.
  uint32_t limit = string ? kStringTemps : kNumTemps;
  if (next_temp_ >= limit)
    fail("the statement's expressions need more than " + std::to_string(limit) + (string ? " string" : " numeric") +
         " temporaries; split it");
  return next_temp_++;
}

// The reference of a tree's value; the records computing it (and the values
// of its subscripts and arguments) are appended to `records` in the order
// the run-time must carry them out.
Assembler::Value Assembler::lower(const Node& n, std::vector<uint8_t>& records) {
  // Works from the leaves up: ai1[i0 + 1] first appends the record int 0: i0 + 1 and then returns
  // the bytes of ai1, the count 1 and ti0. Nothing goes into code_ here; expression() copies both
  // buffers when the whole tree is done.
  Value v;
  switch (n.type) {
    case Node::Number:
      std::tie(v.kind, v.index) = pool_number(n.text);
      put_ref(v.bytes, v.kind, v.index);
      return v;
    case Node::String:
      v.kind = code::kind::StrLit;
      v.index = pool_literal(n.text);
      put_ref(v.bytes, v.kind, v.index);
      return v;
    case Node::Ref:
    case Node::Func: {
      v.kind = n.type == Node::Func ? code::kind::Function : n.kind;
      v.index = n.index;
      put_ref(v.bytes, v.kind, v.index);
      if (n.type == Node::Ref && (n.raw || !is_array_kind(n.kind))) return v;
      if (n.type == Node::Ref) v.bytes.push_back(uint8_t(n.kids.size()));
      for (const Node& k : n.kids) {
        // Appends the records of this subscript or argument at once, so they stand before any
        // record that uses the element or the function's value.
        Value a = lower(k, records);
        v.bytes.insert(v.bytes.end(), a.bytes.begin(), a.bytes.end());
      }
      return v;
    }
    case Node::Neg:
    case Node::Bin: {
      Node zero;
      zero.type = Node::Number;
      zero.text = "0";
      const Node& a = n.type == Node::Neg ? zero : n.kids[0];
      const Node& b = n.type == Node::Neg ? n.kids[0] : n.kids[1];
      int op = n.type == Node::Neg ? code::oper::Sub : int(n.index);
      // -X is 0 - X, its constant 0 pooled after what X needs.
      Value y, x;
      if (n.type == Node::Neg) {
        y = lower(b, records);
        x = lower(a, records);
      } else {
        x = lower(a, records);
        y = lower(b, records);
      }
      // Integer mode when both operands are integers, so that integer
      // arithmetic stays integer; / and ^ in real mode, where / divides
      // without truncating unless both are integer variables or elements.
      int mode = op != code::oper::Div && op != code::oper::Pow && code::isintoperand(x.kind) && code::isintoperand(y.kind) ? 1 : 0;
      const char* why = nullptr;
      // Asks the same rule that checks records in braces, so the reference names the temporary in
      // which the result really lands.
      unsigned lands = record_lands(op, mode, x.kind, x.index, y.kind, &why);
      v.kind = lands & kTs ? code::kind::StrTemp : lands & kTd ? code::kind::DblTemp : code::kind::IntTemp;
      // Taken after both operands, so their results cannot be overwritten by this one: (i0 + 1) *
      // (i1 + 2) uses 0 and 1 for the sums and 2 for the product, if the statement names no
      // temporaries itself.
      v.index = take_temp(v.kind == code::kind::StrTemp);
      records.push_back(uint8_t(op));
      records.push_back(uint8_t(mode));
      records.push_back(uint8_t(v.index));
      records.insert(records.end(), x.bytes.begin(), x.bytes.end());
      records.insert(records.end(), y.bytes.begin(), y.bytes.end());
      put_ref(v.bytes, v.kind, v.index);
      return v;
    }
  }
  return v;
}

void Assembler::jump() {
  // jump(U, TARGET) also gives the two bytes the interpreter does not read.
  bool raw = peek().t == T::Ident && iequal(peek().s, "jump") && is_punct("(", 1);
  if (raw) {
    p_ += 2;
    emit16(uint32_t(number(0, 65535, "unused jump bytes")));
    expect(",");
  } else {
    emit16(0);
  }
  if (peek().t == T::Number) {
    emit16(uint32_t(number(0, 65535, "jump target")));
  } else if (peek().t == T::Ident) {
    // The label may come later in the source, so two zero bytes hold the place until run() knows
    // all labels. A number, by contrast, is written as it stands, with no check that a statement
    // begins there.
    fixes_.push_back({uint32_t(code_.size()), peek().s, line_});
    ++p_;
    emit16(0);
  } else {
    fail("expected a label or an offset" + near());
  }
  if (raw) expect(")");
}

// Operands by shape letters (see opcodes.h).
// "PRINT takes 1 operand: expression", for the messages about operand counts.
std::string usage(const OpInfo* op) {
  std::string list;
  unsigned n = 0;
  for (const char* c = op->shape; *c; ++c) {
    const char* what = "";
    switch (*c) {
      case 'E': what = "expression"; break;
      case 'R': what = "reference"; break;
      case 'J': what = "label"; break;
      case 'B': what = "byte"; break;
      case 'W': what = "word"; break;
      case 'D': what = "\"item text\""; ++c; break;  // its link is computed
      case 'M': what = "kind array, (bounds)"; break;
      default: what = "bytes"; break;
    }
    list += (n++ ? ", " : "") + std::string(what);
  }
  if (!n) return std::string(op->name) + " takes no operands";
  return std::string(op->name) + " takes " + std::to_string(n) + (n == 1 ? " operand: " : " operands: ") + list;
}

void Assembler::emit_shape(const char* shape, const OpInfo* op) {
  // A statement without operands shows here what was found in their place; for the others the
  // messages below tell missing operands from too few.
  if (op && !*shape && !at_end()) fail(usage(op) + ", found '" + source_text(p_, toks_.size() - 1) + "'");
  for (const char* c = shape; *c; ++c) {
    if (op && c != shape && at_end()) fail("too few operands: " + usage(op));
    // The shape '*' may be empty, as it takes any number of raw bytes, none included.
    if (op && c == shape && at_end() && *c != '*') fail("missing operands: " + usage(op));
    if (c != shape && *c != '?') comma_or_hint(op);
    switch (*c) {
      case 'E': stmt_exprs_.push_back(expression()); break;
      case 'R': operand(); break;
      case 'J': jump(); break;
      case 'B': emit8(uint8_t(number(0, 255, "byte"))); break;
      case 'W': emit16(uint32_t(number(0, 65535, "word"))); break;
      case 'D': {
        std::string s = string_tok("the DATA item text");
        // In the code a zero byte ends the text, and run() looks for that byte to find the link.
        // One inside the text would put the link in the wrong place.
        if (s.find('\0') != std::string::npos) fail("DATA text cannot hold a zero byte");
        code_.insert(code_.end(), s.begin(), s.end());
        emit8(0);
        // The link: given, or computed at the end.
        bool given = accept(",");
        // Goes back from the end of the code over the text, its zero byte and the opcode. With the
        // opcode at 10 and "ABC" the size is now 15, and 15 - 3 - 2 = 10. This holds because the
        // text is the first operand.
        datas_.push_back({uint32_t(code_.size() - s.size() - 2), !given});
        if (given) {
          jump();
        } else {
          // The same four bytes that jump() writes: two that are not read, then the link that
          // run() fills in.
          emit8(0), emit8(0), emit16(0);
        }
        ++c;  // the J that follows D is taken here
        if (*c != 'J') fail("internal: D without J");
        break;
      }
      case 'M': {
        static const std::map<std::string, int> kinds = {{"int", 7}, {"long", 11}, {"real", 4}, {"str", 5}};
        int k = -1;
        if (peek().t == T::Ident) {
          std::string s = peek().s;
          for (char& ch : s) ch = char(std::tolower((unsigned char)ch));
          auto it = kinds.find(s);
          if (it == kinds.end()) fail("DIM: expected int, long, real, str or a kind number, not '" + peek().s + "'");
          k = it->second;
          ++p_;
        } else {
          k = int(number(0, 255, "array kind"));
        }
        emit8(uint8_t(k));
        emit16(uint32_t(number(0, 65535, "array number")));
        expect(",");
        expect("(");
        // Holds the place of the number of dimensions until the bounds have been counted.
        size_t countat = code_.size();
        emit8(0);
        unsigned d = 0;
        if (!accept(")")) {
          do {
            // The result is dropped on purpose: bounds are not operands that check_target() should
            // see.
            expression();
            ++d;
          } while (accept(","));
          expect(")");
        }
        if (d > 255) fail("more than 255 dimensions");
        code_[countat] = uint8_t(d);
        break;
      }
      case '*':
        // Raw operand bytes.
        if (c != shape) fail("internal: * not alone");
        if (!at_end()) {
          do emit8(uint8_t(number(0, 255, "operand byte")));
          while (accept(","));
        }
        return;
      default: fail(std::string("internal: unknown shape letter ") + *c);
    }
  }
}

void Assembler::statement() {
  const Tok& t = peek();
  if (t.t != T::Ident) fail("expected a statement" + near());
  std::string m = t.s;
  ++p_;
  if (iequal(m, ".bytes")) {
    while (!at_end()) {
      if (peek().t == T::String) {
        std::string s = toks_[p_++].s;
        code_.insert(code_.end(), s.begin(), s.end());
      } else {
        emit8(uint8_t(number(0, 255, "byte")));
      }
      // The comma between the items is optional, so blanks alone also separate them.
      accept(",");
    }
    return;
  }
  const OpInfo* op = find_op(m);
  if (!op) fail("unknown statement '" + m + "'");
  // Temporaries the statement names itself are left to it.
  temp_taken_.assign(kStringTemps, false);
  next_temp_ = 0;
  stmt_exprs_.clear();
  // Goes over the whole line before anything is emitted, so that a temporary named in the last
  // operand is already left alone when records are written for the first.
  for (const Tok& k : toks_) {
    if (k.t != T::Ident) continue;
    // Most names on a line are not operands, and named_operand() throws for them. That is no error
    // here: the parser reports a bad name when it gets to it.
    try {
      auto [kind, index] = named_operand(k.s);
      if (temp_bit(kind) && index < temp_taken_.size()) temp_taken_[index] = true;
    } catch (const AsmError&) {
    }
  }
  emit8(uint8_t(op->code));
  emit_shape(op->shape, op);
  // The checks go from the clearest cause to the vaguest: a comma means one operand too many, an
  // operation calls for the hint at expressions, and anything else gets the general message.
  if (is_punct(",")) fail("too many operands: " + usage(op));
  comma_or_hint(op, true);
  if (!at_end()) fail(std::string(op->name) + ": expected ','" + near() + " (" + usage(op) + ")");
  // Comes last because it needs the expressions gathered while the operands were parsed.
  check_target(op);
}

// A comment glued to the last operand ("INPUT \"Name\"; s0") is most
// likely BASIC's ';' between items, which starts a comment here.
bool Assembler::glued_comment(std::string* rest) const {
  if (toks_.size() < 2) return false;
  // The last token is End, so the one before it is the last that was written.
  size_t end = toks_[toks_.size() - 2].end;
  if (end >= line_text_.size() || line_text_[end] != ';') return false;
  std::string r = line_text_.substr(end + 1);
  size_t a = r.find_first_not_of(" \t"), b = r.find_last_not_of(" \t");
  // An empty comment, or one that begins with a second ';', is not taken for a forgotten item.
  if (a == std::string::npos || r[a] == ';') return false;
  *rest = r.substr(a, b - a + 1);
  return true;
}

// Statements that store into an operand: which one, and whether a function
// (the MID$ statement) may stand there.
struct TargetRule {
  int opcode;
  // Index into the statement's expressions, from 0; for LET and LSET it is the second.
  size_t operand;
  bool function;
};
const TargetRule kTargets[] = {{code::op::INPUTLN, 0, false},    {code::op::INPUT, 0, false},
                               {code::op::FINPUT, 0, false},     {code::op::FLINEINPUT, 0, false},
                               {code::op::READ, 0, false},       {code::op::LET, 1, true},
                               {code::op::LSET, 1, false}};

// Looks for a target in which the value would be lost, and for a comment that swallowed an
// operand. With only one of these signs the statement is assembled with a warning; with both, it
// is an error.
void Assembler::check_target(const OpInfo* op) {
  std::string rest;
  bool glued = glued_comment(&rest);
  const TargetRule* rule = nullptr;
  for (const TargetRule& t : kTargets)
    if (t.opcode == op->code) rule = &t;
  if (rule && rule->operand < stmt_exprs_.size()) {
    const ExprInfo& e = stmt_exprs_[rule->operand];
    namespace kd = code::kind;
    int k = e.kind;
    bool variable = k == kd::IntVar || k == kd::LongVar || k == kd::RealVar || k == kd::StrVar || is_array_kind(k) ||
                    (rule->function && k == kd::Function && e.index == code::fnMID);
    // A target written as ref(K, N) passes without a warning, whatever its kind.
    if (!variable && !e.raw) {
      // Records are asked for first: such an operand mostly ends in a temporary, and "a temporary"
      // would say less about what the user wrote.
      std::string what = e.records                                              ? "the result of an expression"
                         : k == kd::StrLit                                      ? "a string literal"
                         : k == kd::IntConst || k == kd::LongConst || k == kd::RealConst ? "a constant"
                         : temp_bit(k)                                          ? "a temporary"
                         : k == kd::Function && rule->function                  ? "a function (only @MID takes a value)"
                         : k == kd::Function                                    ? "a function"
                                                                                : "no variable";
      std::string msg = std::string(op->name) + " stores into '" + source_text(e.from, e.to) + "', which is " + what +
                        ", not a variable or array element: the value is lost";
      if (glued)
        fail(msg + "; the ';' before '" + rest + "' starts a comment: put a prompt in a PRINT of its own, then " +
             op->name + " " + rest);
      pending_.push_back(msg);
      return;
    }
  }
  if (glued)
    pending_.push_back("';' right after the operands starts a comment, so '" + rest + "' is not assembled (" +
                       usage(op) + "; leave a blank before a comment)");
}

// .bytes puts bytes into the code and so belongs to pass 2, although it begins with a point like
// the directives of pass 1.
bool is_image_directive(const std::string& s) { return !s.empty() && s[0] == '.' && !iequal(s, ".bytes"); }

// Goes on after errors to report as many as it can, but builds the file only if there are none.
// The code and the placed statements are returned in either case, as far as they were assembled.
Assembled Assembler::run(const std::string& source) {
  std::vector<std::string> lines;
  {
    size_t a = 0;
    // With <=, text that ends in a newline gives one more, empty line. It assembles to nothing and
    // leaves the other line numbers as they are.
    while (a <= source.size()) {
      size_t b = source.find('\n', a);
      if (b == std::string::npos) b = source.size();
      std::string l = source.substr(a, b - a);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
      a = b + 1;
    }
  }
  // Lex every line once; a line that does not lex is reported once.
  std::vector<std::vector<Tok>> lexed(lines.size());
  // Lines marked here are left out of both passes, or they would be worked on with an incomplete
  // token list.
  std::vector<bool> bad(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) {
    try {
      lex(lines[i], lexed[i]);
    } catch (const AsmError& e) {
      bad[i] = true;
      errors_.push_back({int(i + 1), e.what()});
    }
  }
  for (int pass = 1; pass <= 2; ++pass) {
    for (size_t i = 0; i < lines.size(); ++i) {
      line_ = int(i + 1);
      if (bad[i]) continue;
      try {
        toks_ = lexed[i];
        p_ = 0;
        // labels
        while (peek().t == T::Ident && is_punct(":", 1) && !is_image_directive(peek().s)) {
          if (pass == 2) {
            // Labels are compared exactly as written, so Loop and loop are two labels, although
            // statements and directives ignore case.
            if (labels_.count(peek().s)) fail("label '" + peek().s + "' is defined twice");
            // Set in pass 2 only, when the size of the code is the offset of what follows. Several
            // labels before one statement get the same offset.
            labels_[peek().s] = uint32_t(code_.size());
          }
          p_ += 2;
        }
        if (at_end()) continue;
        bool dir = peek().t == T::Ident && is_image_directive(peek().s);
        if (pass == 1 && dir) {
          std::string d = peek().s;
          ++p_;
          directive(d);
        } else if (pass == 2 && !dir) {
          // A NestGuard that refuses a level throws from its constructor, so its destructor does
          // not run and the level stays counted. Without this reset a line nested too deep would
          // lower the limit for the lines after it.
          depth_ = 0;
          line_text_ = lines[i];
          refs_.clear();
          pending_.clear();
          size_t before = code_.size();
          statement();
          // Lines that emit nothing get no entry, nor does a line that failed, since the exception
          // skips this step. The entries are in line order, with at most one for a line, as
          // listing() needs.
          if (code_.size() > before) placed_.push_back({line_, uint32_t(before), uint32_t(code_.size() - before)});
          for (std::string& w : pending_) warnings_.push_back({line_, std::move(w)});
          if (code_.size() > 65535 && !too_long_) {
            too_long_ = true;
            fail("the code is longer than 65535 bytes");
          }
        }
      } catch (const AsmError& e) {
        errors_.push_back({line_, e.what()});
      }
    }
  }
  // The code only grows, so the offsets noted during pass 2 are still right here.
  for (const Fix& f : fixes_) {
    auto it = labels_.find(f.label);
    if (it == labels_.end()) {
      errors_.push_back({f.line, "undefined label '" + f.label + "'"});
      continue;
    }
    code_[f.at] = uint8_t(it->second >> 8);
    code_[f.at + 1] = uint8_t(it->second);
  }
  // DATA links: each computed link names the next DATA statement, 0 after the last.
  for (size_t k = 0; k < datas_.size(); ++k) {
    // A link given in the source stays as it is, but its statement still counts as the next one
    // for the link before it.
    if (!datas_[k].computed) continue;
    uint32_t next = k + 1 < datas_.size() ? datas_[k + 1].op : 0;
    // Starts at the text behind the opcode and runs to its zero byte. With the opcode at 10 and
    // "ABC" this stops at 14, and the link lies at 17 and 18, behind the two bytes that are not
    // read.
    size_t at = datas_[k].op + 1;
    while (code_[at]) ++at;
    code_[at + 3] = uint8_t(next >> 8);
    code_[at + 4] = uint8_t(next);
  }
  Assembled r;
  r.code = code_;
  r.placed = placed_;
  for (const auto& w : warnings_) r.warnings.push_back(name_ + ":" + std::to_string(w.first) + ": warning: " + w.second);
  if (!errors_.empty()) {
    // Errors were gathered from the lexer, both passes and the label fixes, so they are out of
    // line order. The stable sort keeps errors of one line in the order they were found.
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& e : errors_) r.errors.push_back(name_ + ":" + std::to_string(e.first) + ": " + e.second);
    return r;
  }
  // The loop leaves out the fifth value, `reserved`: no use of an operand raises it, so it is 0
  // unless .vars gives it.
  for (int i = 0; i < 4; ++i)
    if (!var_set_[i]) vars_[i] = maxuse_[i];
  // Adds its message to r.errors and goes on, so several tables beyond their limit are reported
  // together.
  auto too_many = [&](size_t n, const char* what) {
    if (n > 65535) r.errors.push_back(name_ + ": " + what + " beyond 65535");
  };
  too_many(intc_.size(), "integer constants");
  too_many(longc_.size(), "long constants");
  too_many(realc_.size(), "real constants");
  too_many(littext_.size(), "literal text");
  too_many(litdesc_.size(), "literal descriptors");
  // The loader takes the code size as a signed 16-bit number: longer code
  // would load as nothing at all. Only a deliberate .codesize may go there.
  if (code_.size() > 32767 && !codesize_set_)
    r.errors.push_back(name_ + ": the code is " + std::to_string(code_.size()) +
                       " bytes long; programs hold at most 32767 (give .codesize to write such a file anyway)");
  if (!r.errors.empty()) return r;

  code::Image im;
  im.header = header_;
  for (int i = 0; i < 4; ++i) im.screen[i] = screen_[i];
  im.window = window_;
  for (int i = 0; i < 5; ++i) im.common[i] = common_[i];
  // The order differs between the two: here the strings come before the reserved count, while the
  // image keeps reserved as its fourth number and the string count in a field of its own.
  im.vars[0] = vars_[0], im.vars[1] = vars_[1], im.vars[2] = vars_[2], im.vars[3] = vars_[4];
  im.strings = vars_[3];
  const std::vector<std::string>* tables[3] = {&intc_, &longc_, &realc_};
  for (int t = 0; t < 3; ++t) {
    // .counts changes only the number written in the image; the table itself goes in whole, so the
    // two may differ when the source asks for it.
    im.constcount[t] = count_set_[t] ? counts_[t] : uint32_t(tables[t]->size());
    im.constants[t] = *tables[t];
  }
  im.littextcount = count_set_[3] ? counts_[3] : uint32_t(littext_.size());
  im.littext = littext_;
  im.litdesccount = count_set_[4] ? counts_[4] : uint32_t(litdesc_.size());
  im.litdesc.assign(litdesc_.begin(), litdesc_.end());
  // Points behind the opcode of the first DATA statement, at its text, whereas the links between
  // DATA statements name the opcode itself.
  uint32_t dp = datas_.empty() ? 0 : datas_[0].op + 1;
  im.datapointer = datapointer_set_ ? datapointer_ : dp;
  im.codesize = codesize_set_ ? codesize_ : uint32_t(code_.size());
  im.code.assign(code_.begin(), code_.end());
  std::vector<uint8_t>& out = r.file;
  // The stub has to be in the buffer first, as the image follows it in the file.
  out = stub_ < 0 ? launcher_stub() : std::vector<uint8_t>(size_t(stub_), 0);
  code::write_image(im, &out);
  if (truncate_set_) {
    // The directive can only shorten the file. Asking for more is an error, and the finished bytes
    // are dropped so that no file comes with it.
    if (truncate_ > out.size()) {
      r.errors.push_back(name_ + ": .truncate " + std::to_string(truncate_) + " is beyond the file's " +
                         std::to_string(out.size()) + " bytes");
      out.clear();
      return r;
    }
    out.resize(truncate_);
  }
  return r;
}

}  // namespace

// Splits the source the way run() does, at each newline with a final carriage return dropped,
// because the line numbers in a.placed have to mean the same lines here.
std::string listing(const std::string& source, const Assembled& a) {
  constexpr size_t kPerRow = 8;
  std::string out = "offset  bytes                     line  source\n";
  auto row = [&](const char* offset, const std::string& bytes, const char* line, const std::string& text) {
    char b[64];
    // Eight bytes as "XX" with blanks between them take 23 characters, so they fit the 24 columns;
    // a larger kPerRow would need a wider column and heading.
    std::snprintf(b, sizeof b, "%6s  %-24s %5s", offset, bytes.c_str(), line);
    std::string r = b;
    if (!text.empty()) r += "  " + text;
    r.erase(r.find_last_not_of(' ') + 1);
    out += r + "\n";
  };
  size_t next = 0, a_at = 0;
  int number = 0;
  while (a_at <= source.size()) {
    size_t b_at = source.find('\n', a_at);
    if (b_at == std::string::npos) b_at = source.size();
    std::string text = source.substr(a_at, b_at - a_at);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    ++number;
    std::string ln = std::to_string(number);
    // Only the next entry has to be compared, as the entries are in line order and `next` moves on
    // with each match.
    if (next < a.placed.size() && a.placed[next].line == number) {
      const Assembled::Placed& p = a.placed[next++];
      // A statement of 20 bytes fills rows of 8, 8 and 4. Each row shows its own offset, but only
      // the first one has the line number and the source text.
      for (uint32_t k = 0; k < p.size; k += kPerRow) {
        std::string hex;
        for (uint32_t j = k; j < p.size && j < k + kPerRow; ++j) {
          char h[4];
          uint32_t at = p.offset + j;
          // Read from the finished code and not noted during assembly, so jumps and DATA links
          // show their final values.
          std::snprintf(h, sizeof h, "%02X", at < a.code.size() ? a.code[at] : 0);
          hex += (hex.empty() ? "" : " ") + std::string(h);
        }
        std::string off = std::to_string(p.offset + k);
        row(off.c_str(), hex, k == 0 ? ln.c_str() : "", k == 0 ? text : std::string());
      }
    } else if (b_at < source.size() || !text.empty()) {
      // Lines without code are shown without offset and bytes. The empty piece after a final
      // newline is not a line of the source and gets no row.
      row("", "", ln.c_str(), text);
    }
    a_at = b_at + 1;
  }
  return out;
}

Assembled assemble(const std::string& source, const std::string& name) {
  Assembler a(name);
  return a.run(source);
}

}  // namespace zq::asmb
