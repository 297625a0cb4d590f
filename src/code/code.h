// The statement code: opcodes, operand kinds, expression operators and where
// an expression record's result lands. One definition each, used by the
// interpreter, the decoder, the tracer and the assembler.
#pragma once
#include <cstdint>

#include "code/opcodes.h"

namespace zq::code {

// Opcodes by name (op::LET == 61).
namespace op {
enum : uint8_t {
#define X(c, name, shape, handler) name = c,
  ZQ_OPCODES(X)
#undef X
};
}

// Intrinsic function numbers by name (fnEOF == 18).
enum : unsigned {
#define F(n, name, shape, handler) fn##name = n,
  ZQ_FUNCTIONS(F)
#undef F
};

// The rows of both tables as data: code, name (the assembler's mnemonic),
// operand or argument shape.
struct Row {
  int code;
  const char* name;
  const char* shape;
};
inline constexpr Row kOpcodeRows[] = {
#define X(c, name, shape, handler) {c, #name, shape},
    ZQ_OPCODES(X)
#undef X
};
inline constexpr Row kFunctionRows[] = {
#define F(n, name, shape, handler) {n, #name, shape},
    ZQ_FUNCTIONS(F)
#undef F
};
// The row of an opcode or a function number; nullptr for none.
constexpr const Row* opcode_row(unsigned opcode) {
  for (const Row& r : kOpcodeRows)
    if (unsigned(r.code) == opcode) return &r;
  return nullptr;
}
constexpr const Row* function_row(unsigned number) {
  for (const Row& r : kFunctionRows)
    if (unsigned(r.code) == number) return &r;
  return nullptr;
}

// Operand kinds: the first byte of an operand reference.
namespace kind {
inline constexpr int RealConst = 1, StrVar = 2, RealVar = 3, RealElem = 4, StrElem = 5, IntVar = 6,
                     IntElem = 7, IntConst = 8, LongVar = 10, LongElem = 11, LongConst = 12, StrLit = 31,
                     DblTemp = 32, StrTemp = 33, IntTemp = 34, Function = 253;
}
// The byte that ends an expression's records.
inline constexpr uint8_t kEndRecords = 254;
// Function numbers from this one on give strings.
inline constexpr unsigned kFirstStringFunction = 100;

constexpr bool isstringoperand(int type, unsigned number) {
  return type == kind::StrVar || type == kind::StrElem || type == kind::StrLit || type == kind::StrTemp ||
         (type == kind::Function && number >= kFirstStringFunction);
}
constexpr bool isintoperand(int type) {
  return type == kind::IntVar || type == kind::IntElem || type == kind::IntConst || type == kind::IntTemp;
}
constexpr bool isintvarorelem(int type) { return type == kind::IntVar || type == kind::IntElem; }

// Expression record operations: O(code, name, assembler text).
#define ZQ_OPERATORS(O) \
  O(42, Mul, "*")       \
  O(43, Add, "+")       \
  O(45, Sub, "-")       \
  O(47, Div, "/")       \
  O(60, Lt, "<")        \
  O(61, Eq, "=")        \
  O(62, Gt, ">")        \
  O(92, Idiv, "\\")     \
  O(94, Pow, "^")       \
  O(216, Or, "OR")      \
  O(217, Ge, ">=")      \
  O(218, And, "AND")    \
  O(219, Le, "<=")      \
  O(220, Ne, "<>")

namespace oper {
enum : uint8_t {
#define O(c, name, text) name = c,
  ZQ_OPERATORS(O)
#undef O
};
}

constexpr bool isoperator(int op) {
  switch (op) {
#define O(c, name, text) case c:
    ZQ_OPERATORS(O)
#undef O
    return true;
    default: return false;
  }
}
constexpr bool isrelation(int op) {
  return op == oper::Lt || op == oper::Eq || op == oper::Gt || op == oper::Ge || op == oper::Le || op == oper::Ne;
}
// The assembler text of an operation, nullptr for a code that is none.
constexpr const char* operatortext(int op) {
  switch (op) {
#define O(c, name, text) case c: return text;
    ZQ_OPERATORS(O)
#undef O
    default: return nullptr;
  }
}

// Where a record's result lands: bits of the temporaries it writes, decided
// from the operation, the record's mode (1 integer, else real) and the two
// operand references alone. The compiler names that place in the following
// records and in the final reference.
inline constexpr unsigned kLandsInt = 1, kLandsDbl = 2, kLandsStr = 4;
constexpr unsigned record_lands(int op, int mode, int k1, unsigned n1, int k2) {
  if (!isoperator(op)) return 0;  // an unknown operation stores nothing
  if (mode == 1) return op == oper::Pow ? kLandsInt | kLandsDbl : kLandsInt;
  switch (op) {
    case oper::Add:
      if (isstringoperand(k1, n1)) return kLandsStr;
      return isintoperand(k1) && isintoperand(k2) ? kLandsInt : kLandsDbl;
    case oper::Sub:
    case oper::Div: return isintvarorelem(k1) && isintvarorelem(k2) ? kLandsInt : kLandsDbl;
    case oper::Mul: return k2 == kind::IntVar || (k1 == kind::IntElem && k2 == kind::IntElem) ? kLandsInt : kLandsDbl;
    case oper::Pow: return kLandsDbl;
    default: return kLandsInt;  // \, OR, AND and the relations
  }
}

}  // namespace zq::code
