#include "code/decode.h"

#include <cstdio>

#include "code/code.h"
#include "limits.h"

namespace zq::code {

namespace {

// An opcode's operand shape; nullptr for a value outside the table.
const char* shape_of(uint8_t opcode) {
  const Row* r = opcode_row(opcode);
  return r ? r->shape : nullptr;
}

// Nested subscripts and function arguments deeper than the interpreter
// runs them are refused, so that hostile code cannot exhaust the stack and
// the tracer reads every statement the interpreter runs.
constexpr int kMaxNesting = int(zq::kMaxNesting);

// Thrown from any depth of the recursive reading; the partly built text is dropped with the stack,
// and only the reason reaches decode_statement.
struct Fail {
  std::string why;
};

// A cursor that only moves forward. Operand bytes are fetched through u8 alone, so its single
// bounds check covers every read made here.
class Reader {
 public:
  Reader(const uint8_t* code, uint32_t size, uint32_t pos, const DecodeContext* ctx)
      : code_(code), size_(size), pos_(pos), ctx_(ctx) {}

  uint32_t pos() const { return pos_; }

  uint8_t u8() {
    if (pos_ >= size_) throw Fail{"the statement runs past the end of the code at offset " + std::to_string(pos_)};
    return code_[pos_++];
  }
  // High byte first: bytes 1, 44 give 300. hi is read in its own statement because C++ does not
  // fix which operand of | is evaluated first.
  uint32_t u16() {
    uint32_t hi = u8();
    return hi << 8 | u8();
  }

  // depth counts the enclosing operands and expressions. It is checked before a byte is consumed,
  // so the recursion is bounded whatever the bytes hold.
  std::string operand(int depth = 0) {
    if (depth > kMaxNesting) throw Fail{"operands nested too deeply at offset " + std::to_string(pos_)};
    uint8_t k = u8();
    uint32_t n = u16();
    // Recorded before the subscripts or arguments are read, so an outer reference comes before its
    // inner ones: ai5[i2] gives (7, 5), then (6, 2).
    refs.emplace_back(k, n);
    std::string num = std::to_string(n);
    switch (k) {
      case kind::IntVar: return "i" + num;
      case kind::LongVar: return "l" + num;
      case kind::RealVar: return "r" + num;
      case kind::StrVar: return "s" + num;
      case kind::IntTemp: return "ti" + num;
      case kind::DblTemp: return "td" + num;
      case kind::StrTemp: return "ts" + num;
      case kind::IntConst: return table(ctx_ ? ctx_->intconsts : nullptr, n, "ic");
      case kind::LongConst: return table(ctx_ ? ctx_->longconsts : nullptr, n, "lc");
      case kind::RealConst: return table(ctx_ ? ctx_->realconsts : nullptr, n, "rc");
      case kind::StrLit:
        if (ctx_ && ctx_->literals && n < ctx_->literals->size()) return quote((*ctx_->literals)[n]);
        return "lit" + num;
      case kind::IntElem:
      case kind::LongElem:
      case kind::RealElem:
      case kind::StrElem: {
        const char* pre = k == kind::IntElem ? "ai" : k == kind::LongElem ? "al" : k == kind::RealElem ? "ar" : "as";
        unsigned count = u8();
        std::string s = pre + num + "[";
        for (unsigned k = 0; k < count; ++k) {
          if (k) s += ", ";
          s += operand(depth + 1);
        }
        return s + "]";
      }
      case kind::Function: {
        // The table's shape tells how many arguments follow. For a number without a row that is
        // unknown, so no argument is read and decoding goes on behind the index.
        const Row* f = function_row(n);
        if (!f) return "@" + num;
        std::string s = std::string("@") + f->name;
        if (!*f->shape) return s;
        s += "(";
        for (const char* c = f->shape; *c; ++c) {
          if (c != f->shape) s += ", ";
          s += item(*c, depth + 1);
        }
        return s + ")";
      }
      default:
        return "ref(" + std::to_string(k) + ", " + num + ")";
    }
  }

  // Reads the lead byte, then records of operation, mode, result number and two operands until
  // 254, then the value's reference. Without a context, 0, 43 1 1 (6 0 2) (8 0 0), 254, (34 0 1)
  // becomes "{int 1: i2 + ic0 => ti1}".
  std::string expression(int depth) {
    uint8_t lead = u8();
    std::string records;
    for (;;) {
      uint8_t op = u8();
      if (op == 254) break;
      uint8_t mode = u8();
      uint8_t result = u8();
      std::string r = mode == 1 ? "int" : mode == 0 ? "real" : "mode(" + std::to_string(mode) + ")";
      r += " " + std::to_string(result) + ": " + operand(depth + 1) + " " + operation(op) + " ";
      // The second operand has a statement of its own, so that it is surely read after the first.
      r += operand(depth + 1);
      if (!records.empty()) records += "; ";
      records += r;
    }
    std::string value = operand(depth + 1);
    // The short form stands only for a zero lead byte and no records; anything else needs the
    // braces, or those bytes would be lost from the text.
    if (lead == 0 && records.empty()) return value;
    std::string s = "{";
    if (lead) s += "lead=" + std::to_string(lead) + " ";
    if (!records.empty()) s += records + " ";
    return s + "=> " + value + "}";
  }

  // A DATA link of 0 prints as 0 and is neither a target nor looked up as a label. When the first
  // word is not zero it is kept in the text, as in jump(7, 120).
  std::string jump(bool data_link) {
    uint32_t unused = u16();
    uint32_t t = u16();
    std::string s;
    if (data_link && t == 0) {
      s = "0";
    } else {
      targets.push_back(t);
      s = std::to_string(t);
      if (ctx_ && ctx_->labels) {
        auto it = ctx_->labels->find(t);
        if (it != ctx_->labels->end()) s = it->second;
      }
    }
    if (unused) return "jump(" + std::to_string(unused) + ", " + s + ")";
    return s;
  }

  // One operand of a statement or function by its shape letter; `rest`
  // points behind the letter so that D can take its J.
  std::string item(char letter, int depth, const char** rest = nullptr) {
    switch (letter) {
      case 'E': return expression(depth);
      case 'R': return operand(depth);
      case 'J': return jump(false);
      case 'B': return std::to_string(u8());
      case 'W': return std::to_string(u16());
      case 'D': {
        std::string text;
        for (;;) {
          uint8_t c = u8();
          if (!c) break;
          text += char(c);
        }
        size_t ntargets = targets.size();
        std::string link = jump(true);
        // The link has just been read here, so the J is stepped over; otherwise the caller's loop
        // would read a second jump.
        if (rest && **rest == 'J') ++*rest;
        // The link's bytes are consumed all the same, to keep the position right; only its text
        // and its entry in targets are taken back.
        if (ctx_ && !ctx_->data_links) {
          targets.resize(ntargets);
          return quote(text);
        }
        return quote(text) + ", " + link;
      }
      // Each dimension is a full expression, unlike the subscripts of an element, which are bare
      // operands.
      case 'M': {
        uint8_t k = u8();
        std::string s = k == kind::IntElem    ? "int"
                        : k == kind::LongElem ? "long"
                        : k == kind::RealElem ? "real"
                        : k == kind::StrElem  ? "str"
                                              : std::to_string(k);
        s += " " + std::to_string(u16()) + ", (";
        unsigned d = u8();
        for (unsigned k = 0; k < d; ++k) {
          if (k) s += ", ";
          s += expression(depth);
        }
        return s + ")";
      }
      default: {
        // '*': the rest of the code is raw bytes; no row uses it.
        throw Fail{std::string("operands of shape '") + letter + "' cannot be decoded"};
      }
    }
  }

  std::vector<uint32_t> targets;
  std::vector<std::pair<uint8_t, uint32_t>> refs;

 private:
  // Every record has the same layout whatever its operation, so an unknown code can be shown by
  // number, as op(99), and reading continues.
  static std::string operation(uint8_t op) {
    const char* text = operatortext(op);
    return text ? text : "op(" + std::to_string(op) + ")";
  }
  // Falls back to the index form, such as ic3, when there is no table or it is too short for n.
  static std::string table(const std::vector<std::string>* t, uint32_t n, const char* pre) {
    if (t && n < t->size()) return (*t)[n];
    return pre + std::to_string(n);
  }

  const uint8_t* code_;
  uint32_t size_;
  uint32_t pos_;
  const DecodeContext* ctx_;
};

}  // namespace

const char* mnemonic(uint8_t opcode) {
  const Row* r = opcode_row(opcode);
  return r ? r->name : nullptr;
}

std::string quote(const std::string& bytes) {
  std::string s = "\"";
  // The bytes are taken as unsigned char so that 233 formats as \xE9; a negative char would be
  // widened and print more digits.
  for (unsigned char c : bytes) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c >= 32 && c < 127) {
          s += char(c);
        } else {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02X", c);
          s += b;
        }
    }
  }
  return s + "\"";
}

// A failed result has empty targets and refs, as they are copied only after the whole statement
// was read.
Decoded decode_statement(const uint8_t* code, uint32_t size, uint32_t pos, const DecodeContext* ctx) {
  Decoded d;
  if (!code || pos >= size) {
    d.ok = false;
    d.error = "offset " + std::to_string(pos) + " is beyond the code";
    d.text = "?? " + d.error;
    // next does not move here, so a caller stepping through code by next must test ok or the end
    // itself.
    d.next = pos;
    return d;
  }
  uint8_t op = code[pos];
  const char* m = mnemonic(op);
  const char* shape = shape_of(op);
  if (!m || !shape) {
    d.ok = false;
    d.error = "unknown opcode " + std::to_string(op) + " at offset " + std::to_string(pos);
    d.text = "?? " + d.error;
    // One byte on, so that a caller can try again behind the unknown opcode.
    d.next = pos + 1;
    return d;
  }
  Reader r(code, size, pos + 1, ctx);
  try {
    std::string text = m;
    for (const char* c = shape; *c; ++c) {
      text += c == shape ? " " : ", ";
      char letter = *c;
      const char* rest = c + 1;
      text += r.item(letter, 0, &rest);
      // item may have moved rest past a letter it used up. Stepping back by one cancels the loop's
      // ++c: for "DJ" rest ends on the terminator and the loop stops after one item.
      c = rest - 1;
    }
    d.text = text;
    d.next = r.pos();
    d.targets = r.targets;
    d.refs = r.refs;
  } catch (const Fail& f) {
    d.ok = false;
    d.error = std::string(m) + " at offset " + std::to_string(pos) + ": " + f.why;
    d.text = "?? " + d.error;
    // Where reading stopped, which is at least pos + 1 because the opcode was already consumed.
    d.next = r.pos();
  }
  return d;
}

Decoded decode_statement(const uint8_t* code, uint32_t size, uint32_t pos) {
  return decode_statement(code, size, pos, nullptr);
}

std::string trace_line(const uint8_t* code, uint32_t size, uint32_t pos, const DecodeContext* ctx) {
  Decoded d = decode_statement(code, size, pos, ctx);
  char b[16];
  // Five columns is a minimum: a longer offset widens the line, and ten digits still fit in b.
  std::snprintf(b, sizeof b, "%5u: ", unsigned(pos));
  return b + d.text;
}

}  // namespace zq::code
