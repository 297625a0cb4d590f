// What the numeric functions and `^` compute (INT, FIX and ABS, the
// arguments SIN, COS and TAN refuse, a `^` that reports no error), written
// once for the function routines and the decoded statements, so that both
// give the same bits.
#pragma once
#include <cmath>

#include "storage/storage.h"

namespace zq {

// SIN, COS and TAN of an argument this large have lost every digit: the
// maths library reports a total loss of precision (type 5) instead.
inline constexpr double kTrigLimit = 9007199254740992.0;  // 2^53
inline bool trigclean(double x) { return !(std::fabs(x) >= kTrigLimit); }

inline float intof(double arg) {
  float x = toreal(arg);
  float ip;
  float f = std::modf(x, &ip);
  if (x < 0 && f != 0) x = x - 1.0f;
  double d = x;
  if (d >= 0) d += 1e-7;
  return float(toint(d));
}

inline float fixof(double arg) {
  double d = toreal(arg);
  if (d >= 0) d += 1e-7;
  return float(toint(d));
}

inline float absof(double arg) {
  float x = toreal(arg);
  return x >= 0 ? x : 0 - x;
}

// x ^ y as powchecked computes it, when that reports no error; false when it
// would (a zero to a power not above zero, a negative number to a fraction,
// an underflow or an overflow).
inline bool powclean(double x, double y, double* p) {
  if (x == 0.0 && (y == 0.0 || y < 0.0)) return false;
  if (x < 0.0 && std::isfinite(y) && y != std::floor(y)) return false;
  double r = std::pow(x, y);
  if (std::fabs(r) < 0x1p-1000 && x != 0.0 && std::isfinite(x) && std::isfinite(y) &&
      y * std::log(std::fabs(x)) < -709.782712893384)
    return false;
  if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) return false;
  *p = r;
  return true;
}

}  // namespace zq
