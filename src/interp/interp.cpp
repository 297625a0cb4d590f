#include "interp/interp.h"

#include <cstring>
#include <string>

#include "console/console.h"
#include "expr/expr.h"
#include "expr/numfn.h"
#include "files/files.h"
#include "graphics/graphics.h"
#include "code/decode.h"
#include "loader/loader.h"
#include "platform/pc.h"
#include "platform/uart.h"
#include "serial/serial.h"
#include "storage/storage.h"
#include "ui/ui.h"

namespace zq {

std::vector<uint8_t> runtime(kCodeSpace, 0);
uint16_t runpoint;
uint32_t runpointmax = kCodeSpace;  // until an image is loaded: the whole area
int done;
int debuglevel;
uint32_t datapointer, firstdatapointer;
int32_t paintaddress;
FILE* tracefile;
uint64_t statementcount;
bool decodestatements = true;
int unwrittenfiles;

namespace {

// The GOSUB return stack.
uint32_t runtimegosubs[kGosubDepth];
uint32_t runtimegosubp;

// One FOR loop record; the stack holds records 1..49, `cur` is the copy of
// the record at depth `forindex` that NEXT works on.
struct ForRecord {
  uint16_t foryes = 0, forno = 0;
  uint16_t fortoptype = 0;
  int16_t fortopi = 0;
  float fortop = 0;
  uint16_t forsteptype = 0;
  int16_t forstepi = 0;
  float forstep = 0;
  int16_t fortype = 0;
  uint16_t fornumber = 0;
  uint32_t forarraypt = 0;
  // An integer variable stepped by an integer to an integer limit: the
  // decoded statements step it themselves, through `var` (until the code
  // and its tables are replaced, when the forms go).
  bool intfast = false;
  int16_t* var = nullptr;
};
ForRecord forstack[kForDepth + 1];
ForRecord cur;
int forindex;

bool in_cleanup;

// Working buffers of the statement loop.
char g_text[kTextBuf];
char g_input[kInputBuf];

void endloop() {
  --forindex;
  cur = forstack[forindex];
}

// Before a jump: discard the loops the jump leaves, innermost first.
void trimloops(uint16_t here, uint16_t target) {
  while (forindex > 0) {
    const ForRecord& r = forstack[forindex];
    bool inside_here = here >= r.foryes && here < r.forno;
    bool inside_target = target >= r.foryes && target < r.forno;
    if (!inside_here || inside_target) break;
    endloop();
  }
}

// An expression read as a reference: records (if any), then the reference.
inline void exprref(int rtcmd, int* k, unsigned* n) {
  evaluate(rtcmd);
  *k = rd8();
  *n = rd16();
}

// An expression read as a reference and fetched: the PRINT-family items.
struct Item {
  int kind;
  unsigned number;
  double value = 0;
  uint32_t length = 0;
};
inline Item fetchitem(int rtcmd) {
  Item it;
  exprref(rtcmd, &it.kind, &it.number);
  uint32_t pos = 0;
  getdata(it.kind, it.number, &it.value, g_text, &it.length, &pos);
  return it;
}

// Assignment and LSET source fetch: an expression without records is
// recognised by the 254 in its second byte.
inline void skiporevaluate(int rtcmd) {
  if (runtime[uint16_t(runpoint + 1)] == kEndRecords)
    runpoint = uint16_t(runpoint + 2);
  else
    evaluate(rtcmd);
}

void forgetforms();  // the decoded statements, below

// ---- statements ---------------------------------------------------------------------
inline void op_end(int) { done = 1; }

inline void op_chain(int rtcmd) {
  evaluate(rtcmd);
  uint32_t len = 0;
  getstringresult(g_text, &len);
  readrt(g_text, 1);
  forgetforms();  // the code is another program's
}

inline void op_field(int rtcmd) { rtfield(rtcmd); }
inline void op_put(int rtcmd) { rtput(rtcmd); }
inline void op_get(int rtcmd) { rtget(0, rtcmd); }
inline void op_open(int rtcmd) { rtopen(0, rtcmd); }
inline void op_close(int rtcmd) { rtclose(rtcmd, 0); }
inline void op_finput(int rtcmd) { rtfinput(0, rtcmd); }
inline void op_flineinput(int rtcmd) { rtflineinput(0, rtcmd); }
inline void op_filestuff(int rtcmd) { rtfilestuff(rtcmd, 0); }

inline void op_setcom(int) { rtsetcom(10); }
inline void op_cbutton(int rtcmd) { rtcbutton(rtcmd); }
inline void op_button(int rtcmd) { rtbutton(rtcmd); }
inline void op_screen(int rtcmd) { rtscreen(rtcmd); }
inline void op_line(int rtcmd) { breakcheck(); rtline(rtcmd); }
inline void op_circle(int rtcmd) { breakcheck(); rtcircle(rtcmd); }
inline void op_paint(int rtcmd) { rtpaint(rtcmd); }
inline void op_pset(int rtcmd) { breakcheck(); rtpset(rtcmd); }
inline void op_getg(int rtcmd) { rtgetg(rtcmd); }
inline void op_putg(int rtcmd) { breakcheck(); rtputg(rtcmd); }
inline void op_position(int rtcmd) { rtposition(rtcmd); }
inline void op_createfont(int rtcmd) { rtcreatefont(rtcmd); }
inline void op_palette(int rtcmd) { breakcheck(); rtpalette(rtcmd); }
inline void op_selectfont(int rtcmd) { rtselectfont(rtcmd); }

inline void op_scrollarea(int rtcmd) { rtscrollarea(rtcmd); }
inline void op_mainmenu(int rtcmd) { rtmainmenu(rtcmd); }
inline void op_submenu(int rtcmd) { rtaddsubmenu(rtcmd); }
inline void op_menuitem(int rtcmd) { rtmenuitem(rtcmd); }

inline void op_color(int rtcmd) {
  double value = fetchitem(rtcmd).value;
  int second = 0;
  if (rtcmd == code::op::COLOR2) {
    evaluate(rtcmd);
    second = getintresult();
  }
  rtcolor(value, second, rtcmd);
}

inline void op_onpaint(int) { paintaddress = int16_t(rdjump()); }
inline void op_randomize(int rtcmd) { rtrandomize(rtcmd); }

void assign(int rtcmd) {
  skiporevaluate(rtcmd);
  int k1 = rd8();
  unsigned n1 = rd16();
  int16_t ival = 0;
  double dval = 0;
  uint32_t len = 0, pos = 0;
  bool intsource = true;
  switch (k1) {
    case kind::IntVar: ival = intvar(n1); break;
    case kind::IntConst: ival = intconst(n1); break;
    case kind::IntTemp: ival = inttemp(n1); break;
    case kind::IntElem:
      runpoint = uint16_t(runpoint - 3);
      ival = getintresult();
      break;
    case kind::RealVar: dval = realvar(n1); intsource = false; break;
    case kind::RealConst: dval = realconst(n1); intsource = false; break;
    case kind::DblTemp: dval = dbltemp(n1); intsource = false; break;
    default:
      getdata(k1, n1, &dval, g_text, &len, &pos);
      intsource = false;
  }
  skiporevaluate(rtcmd);
  int k2 = rd8();
  unsigned n2 = rd16();
  uint32_t at;
  switch (k2) {
    case kind::StrVar:
      if (rtcmd == code::op::LSET) putsbuffer(n2, g_text, len, rtcmd, k2, 0);
      else putstring(n2, g_text, len);
      return;
    case kind::StrElem:
      pointtoarrayelement(&at, kind::StrElem, n2);
      if (rtcmd == code::op::LSET) putsbuffer(n2, g_text, len, rtcmd, k2, at);
      else putastring(g_text, len, at);
      return;
    case kind::Function:
      if (n2 == 104) rtsmid(g_text, len);
      return;
    default:
      break;
  }
  if (intsource) {
    switch (k2) {
      case kind::IntVar: intvar(n2) = ival; return;
      case kind::RealVar: realvar(n2) = float(ival); return;
      case kind::IntElem:
        pointtoarrayelement(&at, kind::IntElem, n2);
        pokeint(at, ival);
        return;
      default: putdata(k2, n2, ival); return;
    }
  }
  switch (k2) {
    case kind::RealVar: realvar(n2) = toreal(dval); return;
    case kind::IntElem:
      pointtoarrayelement(&at, kind::IntElem, n2);
      pokeint(at, toint(toreal(dval)));
      return;
    default: putdata(k2, n2, dval); return;
  }
}

inline void op_let(int rtcmd) { assign(rtcmd); }
inline void op_lset(int rtcmd) { assign(rtcmd); }

inline void op_print(int rtcmd) {
  breakcheck();
  Item it = fetchitem(rtcmd);
  rtprint(rtcmd, it.kind, it.value, g_text, it.length, it.number);
}

inline void op_goto(int) {
  uint16_t target = rdjump();
  trimloops(runpoint, target);
  runpoint = target;
}

inline void op_if(int rtcmd) {
  evaluate(rtcmd);
  int16_t v = getintresult();
  uint16_t target = rdjump();
  if (v == -1) return;
  trimloops(runpoint, target);
  runpoint = target;
}

inline void op_dim(int) { rtdim(); }

inline void op_input(int rtcmd) {
  breakcheck();
  int k;
  unsigned n;
  exprref(rtcmd, &k, &n);
  if (k == kind::StrVar || k == kind::StrElem) {
    rtinputstring(g_input, 1);
    if (rtcmd == code::op::INPUTLN) pendingscroll = cprint2(attribute, 13, pendingscroll);
    uint32_t len = uint32_t(strnlen(g_input, kInputBuf - 1));
    if (k == kind::StrVar) {
      putstring(n, g_input, len);
    } else {
      uint32_t at;
      pointtoarrayelement(&at, kind::StrElem, n);
      putastring(g_input, len, at);
    }
    return;
  }
  switch (k) {
    case kind::RealVar: case kind::RealElem: case kind::IntVar:
    case kind::IntElem: case kind::LongVar: case kind::LongElem:
      break;
    default:
      return;
  }
  rtinputstring(g_input, 0);
  if (rtcmd == code::op::INPUTLN) {
    dcursoroff();
    pendingscroll = cprint2(attribute, 13, pendingscroll);
    dcursoron();
  }
  putdata(k, n, toreal(textreal(g_input)));
}

inline void op_newline(int) {
  docrlf(bottomrow);
  if (cprinterflag) pcurrentcol = 1;
  ++currentcol;
}

inline void op_gosub(int) {
  uint16_t target = rdjump();
  if (runtimegosubp >= kGosubDepth) rtfatal(err::GosubOverflow);
  runtimegosubs[runtimegosubp++] = runpoint;
  runpoint = target;
}

inline void op_return(int) {
  if (runtimegosubp == 0) rtfatal(err::ReturnWithoutGosub);
  --runtimegosubp;
  runpoint = uint16_t(runtimegosubs[runtimegosubp]);
}

inline void op_stop(int) { done = 1; }

inline void op_locate(int rtcmd) {
  evaluate(rtcmd);
  int row = getintresult();
  evaluate(rtcmd);
  int col = getintresult();
  evaluate(rtcmd);
  int cursor = getintresult();
  rtlocate(col, row, cursor);
}

inline void op_cls(int) { proccls(0); }
inline void op_beep(int) { procbeep(0); }

inline void op_data(int) {
  while (runtime[runpoint] != 0) ++runpoint;
  runpoint = uint16_t(runpoint + 5);
}

inline void op_restore(int) { datapointer = uint32_t(rdjump()) + 1; }

void rtfread(int rtcmd) {
  int k;
  unsigned n;
  exprref(rtcmd, &k, &n);
  if (datapointer == 0) {
    double v = 0;
    uint32_t len = 0, pos = 0;
    getdata(k, n, &v, g_text, &len, &pos);
    displayrterror(err::NoData);
    return;
  }
  char item[kInputBuf];
  uint32_t p = datapointer & 0xFFFF;
  auto at = [&](uint32_t i) { return runtime[i & 0xFFFF]; };
  while (at(p) == ' ') ++p;
  bool quoted = false;
  if (at(p) == '"') {
    quoted = true;
    ++p;
  }
  uint32_t len = 0;
  // Items longer than the buffer are cut; the rest of the item is skipped.
  while (at(p) != 0 && !(at(p) == ',' && !quoted) && at(p) != '"') {
    if (len < kInputBuf - 1) item[len++] = char(at(p));
    ++p;
  }
  item[len] = 0;
  if (at(p) == '"') ++p;
  // Whatever stands between the item and the next comma or the end of the
  // text (blanks after a closing quote, the rest of an unquoted item that a
  // quote cut short) is passed over, so that the link is read from its place.
  while (at(p) != 0 && at(p) != ',') ++p;
  if (at(p) == ',') {
    datapointer = (p + 1) & 0xFFFF;
  } else {
    uint32_t next = uint32_t(at(p + 3)) << 8 | at(p + 4);
    datapointer = next == 0 ? 0 : (next >= firstdatapointer ? next + 1 : next);
  }
  uint32_t pos;
  switch (k) {
    case kind::RealVar: case kind::RealElem: case kind::IntVar: case kind::IntElem:
      putdata(k, n, textreal(item));
      break;
    case kind::LongVar: case kind::LongElem:
      putdata(k, n, textlong(item));
      break;
    case kind::StrVar:
      putstring(n, item, len);
      break;
    case kind::StrElem:
      pointtoarrayelement(&pos, kind::StrElem, n);
      putastring(item, len, pos);
      break;
    default:
      break;
  }
}

inline void op_read(int rtcmd) { rtfread(rtcmd); }

inline void op_using(int rtcmd) {
  breakcheck();
  rtprintu(rtcmd);
}
inline void op_printu(int rtcmd) {
  breakcheck();
  rtprintuc(rtcmd);
}

inline void op_fprint(int rtcmd) {
  Item it = fetchitem(rtcmd);
  rtfprint(rtcmd, it.kind, toreal(it.value), g_text, it.length, it.number);
}

inline void op_fwrite(int rtcmd) {
  Item it = fetchitem(rtcmd);
  rtfwrite(rtcmd, it.kind, toreal(it.value), g_text, it.length, it.number);
}

inline void op_selectfile(int rtcmd) {
  evaluate(rtcmd);
  currentfile = getintresult();
}

void op_for(int rtcmd) {
  if (forindex >= int(kForDepth)) rtfatal(err::ForOverflow);
  ForRecord r;
  evaluate(rtcmd);
  float s = toreal(getdresult());
  evaluate(rtcmd);
  if (isintoperand(runtime[runpoint])) {
    r.fortopi = getintresult();
    r.fortoptype = 1;
  } else {
    r.fortop = toreal(getdresult());
    r.fortoptype = 0;
  }
  evaluate(rtcmd);
  if (isintoperand(runtime[runpoint])) {
    r.forstepi = getintresult();
    r.forsteptype = 1;
  } else {
    r.forstep = toreal(getdresult());
    r.forsteptype = 0;
    r.forstepi = r.forstep < 0 ? -1 : 1;
  }
  r.fortype = rd8();
  r.fornumber = rd16();
  r.forarraypt = runpoint;
  putdata(r.fortype, r.fornumber, s);
  r.forno = rdjump();
  r.foryes = runpoint;
  r.intfast = r.fortype == kind::IntVar && r.forsteptype && r.fortoptype && r.fornumber < runtimeintvars.size();
  if (r.intfast) r.var = &runtimeintvars[r.fornumber];
  forstack[++forindex] = r;
  cur = r;
  float limit = r.fortoptype ? float(r.fortopi) : r.fortop;
  bool runs = r.forstepi >= 0 ? s <= limit : s >= limit;
  if (runs) {
    runpoint = r.foryes;
  } else {
    runpoint = r.forno;
    endloop();
  }
}

void op_next(int) {
  if (forindex == 0) rtfatal(err::NextWithoutFor);
  bool goon;
  bool ascending = cur.forstepi >= 0;
  float limit = cur.fortoptype ? float(cur.fortopi) : cur.fortop;
  if (cur.fortype == kind::RealVar) {
    float& v = realvar(cur.fornumber);
    v = cur.forsteptype ? float(cur.forstepi) + v : v + cur.forstep;
    goon = ascending ? v <= limit : v >= limit;
  } else if (cur.fortype == kind::IntVar) {
    int16_t& v = intvar(cur.fornumber);
    v = cur.forsteptype ? int16_t(uint16_t(v + cur.forstepi)) : toint(float(v) + cur.forstep);
    if (cur.fortoptype)
      goon = ascending ? v <= cur.fortopi : v >= cur.fortopi;
    else
      goon = ascending ? float(v) <= limit : float(v) >= limit;
  } else {
    runpoint = uint16_t(cur.forarraypt);
    double d = 0;
    uint32_t len = 0, pos = 0;
    getdata(cur.fortype, cur.fornumber, &d, g_text, &len, &pos);
    float v = toreal(toreal(d) + (cur.forsteptype ? float(cur.forstepi) : cur.forstep));
    runpoint = uint16_t(cur.forarraypt);
    putdata(cur.fortype, cur.fornumber, v);
    goon = ascending ? v <= limit : v >= limit;
  }
  if (goon) {
    runpoint = cur.foryes;
  } else {
    runpoint = cur.forno;
    endloop();
  }
}

inline void op_printer_on(int) { cprinterflag = 1; }
inline void op_printer_off(int) { cprinterflag = 0; }

inline void op_trap(int rtcmd) {
  evaluate(rtcmd);
  int v = getintresult();
  debuglevel = (v == 5 || v == 7) ? v : 7;
}

}  // namespace

void rtdim() {
  int k = rd8();
  unsigned a = rd16();
  unsigned d = rd8();
  float bounds[256];
  for (unsigned i = 0; i < d; ++i) {
    evaluate(code::op::DIM);
    bounds[i] = toreal(getdresult());
  }
  makedim(k, a, d, bounds);
}

namespace {

void tracestatement() {
  code::Decoded d = code::decode_statement(runtime.data(), uint32_t(runtime.size()), runpoint);
  std::fprintf(tracefile, "%5u: %s\n", unsigned(runpoint), d.text.c_str());
}

// The platform's turn: let the front end redraw and take events. A break
// requested twice (a user pressing Ctrl+C again, or SIGTERM) is delivered
// here even where the program never reaches a break-check point.
void platformturn() {
  pc::host_poll();
  pc::uart_service();  // bytes the serial lines received
  if (pc::break_forced()) c_break();
}

// ---- intrinsic functions ------------------------------------------------------------------
// Function calls in progress: each level holds text buffers on the stack.
unsigned g_depth = 0;
struct Nesting {
  Nesting() {
    if (g_depth >= kMaxNesting) rtfatal(err::Nesting);
    ++g_depth;
  }
  ~Nesting() { --g_depth; }
};

// The call forms of the function table's handler column.
template <void (*f)(float*)>
void numfn(unsigned, double* number1p, char*, uint32_t*) {
  float v = 0.0f;
  f(&v);
  *number1p = v;
}
template <void (*f)(int, float*)>
void numfnof(unsigned number, double* number1p, char*, uint32_t*) {
  float v = 0.0f;
  f(int(number), &v);
  *number1p = v;
}
template <void (*f)(uint32_t*, char*)>
void strfn(unsigned, double*, char* name1p, uint32_t* namelenp) {
  f(namelenp, name1p);
}
void fn_timer(unsigned, double* number1p, char*, uint32_t*) {
  float v = 0.0f;
  rtftimer(0, &v);
  *number1p = v;
}
void fn_instr(unsigned number, double* number1p, char*, uint32_t*) {
  float v = 0.0f;
  rtfinstr(&v, int(number));
  *number1p = v;
}
void fn_system(unsigned, double* number1p, char*, uint32_t*) { rtfsystem(number1p); }
void fn_dir(unsigned number, double*, char* name1p, uint32_t* namelenp) { rtfdir(0, int(number), namelenp, name1p); }
void fn_tab(unsigned, double*, char* name1p, uint32_t* namelenp) { rtftab(0, namelenp, name1p); }
void fn_inputd(unsigned number, double*, char* name1p, uint32_t* namelenp) {
  rtfinputd(int(number), namelenp, name1p);
}

}  // namespace

void intrinsic(unsigned number, double* number1p, char* name1p, uint32_t* namelenp) {
  Nesting nesting;
  switch (number) {
#define F(n, name, shape, handler)                 \
  case n:                                          \
    handler(number, number1p, name1p, namelenp);   \
    return;
    ZQ_FUNCTIONS(F)
#undef F
    default:
      // A number that calls nothing: no value.
      *number1p = 0.0;
      return;
  }
}

void resetgosubs() { runtimegosubp = 0; }

// ---- decoded statements ----------------------------------------------------------------
// The commonest integer statements (LET and IF over integer records, plain
// operands and elements of one-dimensional arrays; GOTO, GOSUB, RETURN) are
// decoded the first time they run into a compact form that points straight
// at their operands and knows the next statement. The code bytes stay the
// truth: a form is a cache of them, dropped with them at CHAIN. A form runs
// only where nothing can go wrong; a statement that would meet an error
// (a zero divisor, a subscript out of range, a full GOSUB stack) runs from
// its first byte as code, so the error is reported as and where it always
// is. That is safe because a decoded statement stores nothing before its
// end except into temporaries it writes before it reads them.
namespace {

inline int16_t truthof(bool b) { return b ? int16_t(-1) : int16_t(0); }

namespace oper = code::oper;
namespace op = code::op;

constexpr unsigned kFastRecords = 6;
constexpr unsigned kFastForms = 4096;
constexpr uint16_t kNoForm = 0xFFFF;  // the statement at this offset is not decoded

// A numeric operand: a variable, constant or temporary (`kind` says of which
// type `p` is), or an element of a one-dimensional integer array with an
// integer subscript.
struct IntRef {
  const void* p = nullptr;
  const int16_t* sub = nullptr;  // element: where its subscript is
  uint8_t kind = 0;
  uint8_t array = 0;
  uint8_t fn = 0;   // a function: its number,
  uint8_t shape = 0;  // the shape of its arguments that fastfunction runs (0: none),
  uint16_t at = 0;  // and where its argument is
  // An element: where the array's elements were and how many may be used,
  // as long as the array space's layout is `layout` (0: not known).
  uint64_t layout = 0;
  uint32_t count = 0;
  uint8_t* base = nullptr;
  // In a real-mode record: how the operand is read (a Load), a function's
  // argument (its place and its Load), and where the record reads it.
  uint8_t load = 0;
  uint8_t argload = 0;
  uint8_t entry = 0;
  const void* arg = nullptr;
};
// How a real-mode record reads an operand as a double: the plain kinds by
// their type, each pure function of a plain argument by its own path.
enum Load : uint8_t {
  LoadInt, LoadFloat, LoadLong, LoadDouble,
  LoadINT, LoadFIX, LoadABS, LoadSIN, LoadCOS, LoadTAN, LoadATN, LoadEOF,
  LoadCall  // any other function, called as getdata calls it
};
// A real-mode operand is read at its entry: a plain one at its Load, a
// function of a plain number at kFnEntries + 4 * (its Load - LoadINT) + its
// argument's Load, any other function at kCallEntry.
constexpr int kFnEntries = 4;
constexpr int kCallEntry = kFnEntries + 4 * (LoadEOF - LoadINT + 1);
constexpr int kEntries = kCallEntry + 1;
inline uint8_t loadof(uint8_t k, unsigned fn = 0) {
  switch (k) {
    case kind::RealVar: case kind::RealConst: return LoadFloat;
    case kind::LongVar: case kind::LongConst: return LoadLong;
    case kind::DblTemp: return LoadDouble;
    case kind::Function:
      switch (fn) {
        case code::fnINT: return LoadINT;
        case code::fnFIX: return LoadFIX;
        case code::fnABS: return LoadABS;
        case code::fnSIN: return LoadSIN;
        case code::fnCOS: return LoadCOS;
        case code::fnTAN: return LoadTAN;
        case code::fnEOF: return LoadEOF;
        default: return LoadATN;
      }
    default: return LoadInt;
  }
}
inline bool isint16(uint8_t k) { return k == kind::IntVar || k == kind::IntConst || k == kind::IntTemp; }
struct FastRecord {
  uint8_t op = 0;
  uint8_t label = 0;     // the operation's place in runforms' table of operations
  bool landsint = false;  // a real-mode record's result: the integer temporary, else the double one
  int16_t* dst = nullptr;
  double* ddst = nullptr;
  const void* code = nullptr;  // where runforms runs the operation (its label's address)
  // A real-mode record reads its first operand at `code`, its second at
  // `second`, then runs its operation `rop` at `operation`.
  uint8_t rop = 0;
  const void* second = nullptr;
  const void* operation = nullptr;
  uint64_t magic = 0;  // an integer division by a positive constant: its reciprocal, scaled by 2^32
  IntRef a, b;
};
// A string operand of a string statement: a variable, temporary or literal,
// or a function that gives a text (its arguments at `at` in the code).
struct StrRef {
  uint8_t kind = 0;
  uint16_t n = 0;
  uint16_t at = 0;
};
// A concatenation record: a + b into string temporary r, the record ending at `end`.
struct StrRecord {
  uint16_t r = 0, end = 0;
  StrRef a, b;
};
constexpr unsigned kStrRecords = 4;
enum class Form : uint8_t { Let, If, Goto, Gosub, Return, Next, For, ForInt, LetStr, SelectFile, FPrint, FInput };

// Where a form starts and how LET and IF end: places in runforms' table of
// labels. A statement of a common shape starts at a path of its own, and so
// does a pair of statements that usually run one after the other (an IF and
// the GOTO after it, a LET and the NEXT after it).
enum Label : uint8_t {
  // every form of its kind
  kLet, kIf, kGoto, kGosub, kReturn, kNext, kFor, kForInt,
  // how LET, IF and FOR end after their records (also where LET and IF
  // without records start)
  kLetInt, kLetEnd, kIfInt, kIfEnd, kForTail, kLetElem,
  // the LET ends, then the NEXT after it
  kLetIntNext, kLetElemNext,
  // IF of one integer comparison: alone, then with the GOTO after it (the
  // relations in the order of runforms' table of operations)
  kIfRel, kIfGoto = kIfRel + 6,
  // LET of one integer operation into an integer variable
  kLetOp = kIfGoto + 6,
  // how a string LET ends after its numeric records
  kLetStr = kLetOp + 12,
  // a double into a real variable; the file statements (SELECTFILE and
  // PRINT # end after their records, INPUT # and LINE INPUT # have none)
  kLetReal, kSelectFile, kFPrint, kFInput,
  // a double into a real variable, then the NEXT after it
  kLetRealNext,
  kLabels,
};

struct FastForm {
  // Where runforms starts it (the address of its label).
  const void* code = nullptr;
  Form form = Form::Goto;
  uint8_t entry = 0;  // where it starts, a Label
  uint8_t tail = 0;   // where LET, IF and FOR end, a Label
  uint8_t nrec = 0;
  uint16_t at = 0, next = 0, target = 0;  // where the statement is, the next one, the jump's target
  IntRef src;  // LET's source, IF's condition
  IntRef dst;  // LET's target
  // An integer FOR: its limit and step, its variable, where its jump is.
  const int16_t* limit = nullptr;
  const int16_t* step = nullptr;
  uint16_t var = 0, jumpref = 0;
  // A file statement: its operation code (its target, INPUT #'s: dst.kind, var).
  uint8_t opcode = 0;
  // A pair: the GOTO after an IF (where its jump goes, the statement after
  // it), or the loop a LET's NEXT leaves for (target2).
  uint16_t next2 = 0, target2 = 0;
  // The loops its jumps were last found not to leave (see leaveloops).
  uint32_t stays = 0, stays2 = 0;
  // The records, then one whose code is where the statement goes on after
  // them (its tail).
  FastRecord rec[kFastRecords + 1];
  // A string LET: its concatenation records (after the numeric ones), its
  // source and the string variable it stores into.
  uint8_t nsrec = 0;
  bool appends = false;  // LET v = v + text through a temporary
  bool chr = false;      // whose text is CHR$ of a number (chrarg)
  IntRef chrarg;
  uint16_t svar = 0;
  StrRef ssrc;
  StrRecord srec[kStrRecords];
  // The forms of the next statement and of the jump targets, once known.
  struct FastForm* after = nullptr;
  struct FastForm* jump = nullptr;
  struct FastForm* jump2 = nullptr;
};
FastForm g_forms[kFastForms];
// runforms' labels, of forms and of records' operations (set by its first run).
const void* const* g_labels;
const void* const* g_ops;
const void* const* g_seconds;  // where real-mode records read their second operand
unsigned g_nforms;
uint16_t g_format[65536];  // form number + 1 of the statement at each offset, 0 not yet seen

void forgetforms() {
  std::memset(g_format, 0, sizeof g_format);
  g_nforms = 0;
  // The loops running now go on through op_next.
  for (ForRecord& r : forstack) r.intfast = false;
  cur.intfast = false;
}

struct Decoder {
  uint32_t p;
  // Temporaries written by a record of the statement so far: integer, double.
  uint8_t temps[kNumTemps] = {};
  uint8_t dtemps[kNumTemps] = {};
  // Reading on past the 16-bit range (where the code wraps): not decoded.
  bool past = false;
  uint8_t u8() {
    if (p > 0xFFFF) {
      past = true;
      return 0;
    }
    return runtime[p++];
  }
  uint16_t u16() {
    uint16_t hi = u8();
    return uint16_t(hi << 8 | u8());
  }
  uint8_t peek() const { return p > 0xFFFF ? 0 : runtime[p]; }
};

// A plain operand's place in its table; false outside it.
template <class T>
bool pointat(std::vector<T>& table, unsigned n, IntRef* r) {
  if (n >= table.size()) return false;
  r->p = &table[n];
  return true;
}

// The functions a form may call: they change nothing but their result (a
// statement run again as code calls them again) and read their arguments
// from the code as getdata has them read.
bool purefunction(unsigned n) {
  switch (n) {
    case code::fnINT: case code::fnABS: case code::fnFIX:
    case code::fnCOS: case code::fnSIN: case code::fnTAN: case code::fnATN:
    case code::fnLEN: case code::fnASC: case code::fnVAL: case code::fnINSTR: case code::fnINSTR3:
    case code::fnCHR: case code::fnRIGHT: case code::fnLEFT: case code::fnMID: case code::fnSTR:
    case code::fnSTRING: case code::fnSPACE: case code::fnUCASE:
      return true;
    default:
      return false;
  }
}

// A function's arguments: plain operands (temporaries written earlier in the
// statement) or such functions themselves.
bool decodeargs(Decoder& d, unsigned fn, unsigned depth) {
  const code::Row* row = code::function_row(fn);
  if (!row || depth > 4) return false;
  for (const char* a = row->shape; *a; ++a) {
    int k = d.u8();
    unsigned n = d.u16();
    switch (k) {
      case kind::IntVar: if (n >= runtimeintvars.size()) return false; break;
      case kind::IntConst: if (n >= runtimeintc.size()) return false; break;
      case kind::RealVar: if (n >= runtimedvars.size()) return false; break;
      case kind::RealConst: if (n >= runtimefloatc.size()) return false; break;
      case kind::LongVar: if (n >= runtimelongvars.size()) return false; break;
      case kind::LongConst: if (n >= runtimelongc.size()) return false; break;
      case kind::IntTemp: if (n >= kNumTemps || !d.temps[n]) return false; break;
      case kind::DblTemp: if (n >= kNumTemps || !d.dtemps[n]) return false; break;
      case kind::StrVar: if (n * 6ull + 6 > svindexmax * 8ull) return false; break;
      case kind::StrTemp: if (n * 6ull + 6 > ssvindexmax * 8ull) return false; break;
      case kind::StrLit: if (n * 6ull + 6 > sliteralpbufmax) return false; break;
      case kind::Function: if (!purefunction(n) || !decodeargs(d, n, depth + 1)) return false; break;
      default: return false;
    }
  }
  return !d.past;
}

// A string operand of a string statement.
bool decodestr(Decoder& d, StrRef* r) {
  int k = d.u8();
  unsigned n = d.u16();
  r->kind = uint8_t(k);
  r->n = uint16_t(n);
  r->at = uint16_t(d.p);
  switch (k) {
    case kind::StrVar: return n * 6ull + 6 <= svindexmax * 8ull;
    case kind::StrTemp: return n * 6ull + 6 <= ssvindexmax * 8ull;
    case kind::StrLit: return n * 6ull + 6 <= sliteralpbufmax;
    case kind::Function:
      return n >= code::kFirstStringFunction && purefunction(n) && d.p <= 0xFFFF && decodeargs(d, n, 0);
    default: return false;
  }
}

// An operand of an integer record (`element`: an element allowed), or of a
// real-mode record and a LET (`real`: the real, long and double kinds too).
bool decodeint(Decoder& d, IntRef* r, bool element, bool real = false) {
  int k = d.u8();
  unsigned n = d.u16();
  r->kind = uint8_t(k);
  r->load = loadof(r->kind);
  r->entry = r->load;
  if (real) {
    switch (k) {
      case kind::RealVar: return pointat(runtimedvars, n, r);
      case kind::RealConst: return pointat(runtimefloatc, n, r);
      case kind::LongVar: return pointat(runtimelongvars, n, r);
      case kind::LongConst: return pointat(runtimelongc, n, r);
      case kind::DblTemp:
        if (n >= kNumTemps || !d.dtemps[n]) return false;
        r->p = &statementarea[n];
        return true;
      case kind::Function: {
        r->fn = uint8_t(n);
        r->at = uint16_t(d.p);
        // The numeric functions of one plain number read it themselves (where
        // one would report an error, the statement runs as code and reports
        // it there).
        switch (n) {
          case code::fnINT: case code::fnABS: case code::fnFIX:
          case code::fnCOS: case code::fnSIN: case code::fnTAN: case code::fnATN:
          case code::fnEOF: {
            uint32_t p0 = d.p;
            IntRef arg;
            if (d.p <= 0xFFFF && decodeint(d, &arg, false, true) && arg.kind != kind::Function) {
              r->load = loadof(kind::Function, n);
              r->arg = arg.p;
              r->argload = arg.load;
              r->entry = uint8_t(kFnEntries + 4 * (r->load - LoadINT) + arg.load);
              return true;
            }
            d.p = p0;
            d.past = false;
            break;
          }
          default:
            break;
        }
        // Any other function of a number (of strings too: LEN, INSTR, VAL...),
        // called as getdata calls it.
        if (n >= code::kFirstStringFunction || !purefunction(n)) return false;
        r->load = LoadCall;
        r->entry = kCallEntry;
        if (d.p > 0xFFFF || !decodeargs(d, n, 0)) return false;
        r->shape = uint8_t(fastshape(n, r->at));
        return true;
      }
      default:
        break;
    }
  }
  switch (k) {
    case kind::IntVar: return pointat(runtimeintvars, n, r);
    case kind::IntConst: return pointat(runtimeintc, n, r);
    case kind::IntTemp:
      if (n >= kNumTemps || !d.temps[n]) return false;
      r->p = &istatementarea[n];
      return true;
    case kind::IntElem: {
      if (!element || n >= kMaxArrays || d.u8() != 1) return false;
      IntRef s;
      if (!decodeint(d, &s, false)) return false;
      r->sub = static_cast<const int16_t*>(s.p);
      r->array = uint8_t(n);
      return true;
    }
    default:
      return false;
  }
}

// The operations a record of a form may have, in the order of runforms'
// table (integer mode, then real mode from kRealOps on); -1 for the others.
// Integer records whose operands are both plain run from kPlainOps on, a
// division by a positive constant at kDivConst.
constexpr int kRealOps = 12;
constexpr int kPlainOps = kRealOps + 14;
constexpr int kDivConst = kPlainOps + 12;
// A real-mode record's label is where it reads its first operand (kLoads
// plus the operand's entry); after its operands it runs `rop`: its
// operation, or from kLandsIntOps on + - * / landing in the integer
// temporary.
constexpr int kLoads = kDivConst + 1;
constexpr int kLandsIntOps = kLoads + kEntries;
// A real-mode + - * / (landing in the double temporary) or relation of two
// single or double operands reads them on a path of its own: kFused plus
// four times the operation (from + on, in fastop's order) plus 2 for a
// double first operand and 1 for a double second.
constexpr int kFused = kLandsIntOps + 4;
constexpr int kFusedOps = 10;
int fastop(uint8_t op, bool real) {
  int r = real ? kRealOps : 0;
  switch (op) {
    case oper::Add: return r + 0;
    case oper::Sub: return r + 1;
    case oper::Mul: return r + 2;
    case oper::Div: return r + 3;
    case oper::Idiv: return real ? r + 12 : 3;
    case oper::Lt: return r + 4;
    case oper::Eq: return r + 5;
    case oper::Gt: return r + 6;
    case oper::Ge: return r + 7;
    case oper::Le: return r + 8;
    case oper::Ne: return r + 9;
    case oper::Or: return r + 10;
    case oper::And: return r + 11;
    case oper::Pow: return real ? r + 13 : -1;
    default: return -1;
  }
}

// One numeric record, after its operation `op`.
bool decoderecord(Decoder& d, FastForm& f, uint8_t op) {
  uint8_t mode = d.u8();
  unsigned r = d.u8();
  bool real = mode != 1;
  if (f.nrec >= kFastRecords || r >= kNumTemps || fastop(op, real) < 0) return false;
  FastRecord& x = f.rec[f.nrec++];
  x.op = op;
  x.label = uint8_t(fastop(op, real));
  // Real mode: numbers of every kind but elements (and no strings).
  if (!decodeint(d, &x.a, !real, real) || !decodeint(d, &x.b, !real, real)) return false;
  x.dst = &istatementarea[r];
  x.ddst = &statementarea[r];
  x.landsint = !real || (code::record_lands(op, mode, x.a.kind, 0, x.b.kind) & code::kLandsInt);
  (x.landsint ? d.temps : d.dtemps)[r] = 1;
  if (real) {
    x.rop = x.label;
    if (x.landsint && x.rop < kRealOps + 4) x.rop = uint8_t(x.rop - kRealOps + kLandsIntOps);
    x.label = uint8_t(kLoads + x.a.entry);
    int o = x.rop - kRealOps;
    bool plain = (x.a.load == LoadFloat || x.a.load == LoadDouble) && (x.b.load == LoadFloat || x.b.load == LoadDouble);
    if (plain && o >= 0 && o < kFusedOps && !(o < 4 && x.landsint))
      x.label = uint8_t(kFused + 4 * o + 2 * (x.a.load == LoadDouble) + (x.b.load == LoadDouble));
  }
  if (!real && x.a.p && x.b.p) {
    // Constants do not change while the code runs (a load drops the forms).
    int16_t c = *static_cast<const int16_t*>(x.b.p);
    if (x.label == 3 && x.b.kind == kind::IntConst && c > 0) {
      x.label = kDivConst;
      x.magic = (uint64_t(1) << 32) / uint64_t(c) + 1;
    } else {
      x.label = uint8_t(x.label + kPlainOps);
    }
  }
  return true;
}

// An expression's integer records, up to its end mark.
bool decoderecords(Decoder& d, FastForm& f) {
  ++d.p;  // the leading byte
  for (;;) {
    uint8_t op = d.u8();
    if (op == kEndRecords) return true;
    if (!decoderecord(d, f, op)) return false;
  }
}

// The label a decoded statement starts at, and the pairs it forms with the
// statement after it.
void choosepath(FastForm& f) {
  bool intsource = isint16(f.src.kind) || f.src.kind == kind::IntElem;
  // The integer operation of a statement whose value is one record's.
  int oneop = -1;
  if (f.nrec == 1 && f.src.kind == kind::IntTemp && f.src.p == f.rec[0].dst) {
    unsigned l = f.rec[0].label;
    if (l < kRealOps) oneop = int(l);
    else if (l >= kPlainOps && l < kDivConst) oneop = int(l - kPlainOps);
    else if (l == kDivConst) oneop = 3;
  }
  bool nextisnext = f.next < 0xFFFF && runtime[f.next] == op::NEXT;
  switch (f.form) {
    case Form::Let:
      f.tail = !intsource                     ? kLetEnd
               : f.dst.kind == kind::IntVar  ? kLetInt
               : f.dst.kind == kind::IntElem ? kLetElem
                                             : kLetEnd;
      if (f.tail == kLetEnd && f.src.kind == kind::DblTemp && f.dst.kind == kind::RealVar) f.tail = kLetReal;
      if (nextisnext && f.tail == kLetInt) f.tail = kLetIntNext;
      if (nextisnext && f.tail == kLetElem) f.tail = kLetElemNext;
      if (nextisnext && f.tail == kLetReal) f.tail = kLetRealNext;
      f.entry = f.nrec == 0 ? f.tail : uint8_t(kLet);
      if (oneop >= 0 && f.tail == kLetInt) f.entry = uint8_t(kLetOp + oneop);
      break;
    case Form::If: {
      f.tail = intsource ? kIfInt : kIfEnd;
      f.entry = f.nrec == 0 ? f.tail : uint8_t(kIf);
      if (oneop < 4 || oneop > 9) break;
      f.entry = uint8_t(kIfRel + oneop - 4);
      // The GOTO after it: taken when the condition is true.
      Decoder d{uint32_t(f.next) + 1};
      if (f.next >= 0xFFFF || runtime[f.next] != op::GOTO) break;
      d.p += 2;
      uint16_t target = d.u16();
      if (d.past || d.p > 0xFFFF) break;
      f.next2 = uint16_t(d.p);
      f.target2 = target;
      f.entry = uint8_t(kIfGoto + oneop - 4);
      break;
    }
    case Form::Goto: f.entry = kGoto; break;
    case Form::Gosub: f.entry = kGosub; break;
    case Form::Return: f.entry = kReturn; break;
    case Form::Next: f.entry = kNext; break;
    case Form::For: f.entry = kFor; break;
    case Form::ForInt: f.entry = kForInt; break;
    case Form::LetStr: break;  // decodestrlet chooses
    case Form::SelectFile:
    case Form::FPrint:
      f.tail = f.form == Form::SelectFile ? kSelectFile : kFPrint;
      f.entry = f.nrec == 0 ? f.tail : uint8_t(kLet);
      break;
    case Form::FInput: f.entry = kFInput; break;
  }
}

// A LET into a string variable: numeric records, then concatenations into
// string temporaries, a string source. Its numeric records run as a numeric
// LET's do (one that would meet an error sends the statement back to its
// code before anything is stored); from the first concatenation on it runs
// what the code runs, in the same order, with the code position each error
// would be reported at, and never goes back.
bool decodestrlet(uint16_t at, FastForm& f) {
  f.nrec = 0;
  f.nsrec = 0;
  Decoder d{uint32_t(at) + 1};
  ++d.p;  // the leading byte
  for (;;) {
    uint8_t op = d.u8();
    if (op == kEndRecords) break;
    uint32_t p = d.p;
    int mode = d.peek();
    d.p = p + 2;
    int k = d.peek();
    ++d.p;
    unsigned n = d.u16();
    d.p = p;
    if (mode != 1 && code::isstringoperand(k, n)) {
      if (op != code::oper::Add || f.nsrec >= kStrRecords) return false;
      d.u8();
      unsigned r = d.u8();
      if (r * 6ull + 6 > ssvindexmax * 8ull) return false;
      StrRecord& x = f.srec[f.nsrec++];
      x.r = uint16_t(r);
      if (!decodestr(d, &x.a) || !decodestr(d, &x.b) || d.past || d.p > 0xFFFF) return false;
      x.end = uint16_t(d.p);
      continue;
    }
    if (f.nsrec > 0 || !decoderecord(d, f, op)) return false;
  }
  if (!decodestr(d, &f.ssrc)) return false;
  ++d.p;
  if (d.u8() != kEndRecords || d.u8() != kind::StrVar) return false;
  unsigned n = d.u16();
  if (n * 6ull + 6 > svindexmax * 8ull || d.past || d.p > 0xFFFF) return false;
  f.svar = uint16_t(n);
  const StrRecord& x = f.srec[0];
  f.appends = f.nsrec == 1 && x.a.kind == kind::StrVar && x.a.n == n && x.b.kind == kind::Function &&
              f.ssrc.kind == kind::StrTemp && f.ssrc.n == x.r;
  if (f.appends && x.b.n == code::fnCHR) {
    Decoder e = d;
    e.p = x.b.at;
    f.chr = decodeint(e, &f.chrarg, false, true) && f.chrarg.kind != kind::Function && !e.past;
  }
  f.form = Form::LetStr;
  f.tail = kLetStr;
  f.entry = f.nrec == 0 ? uint8_t(kLetStr) : uint8_t(kLet);
  f.next = uint16_t(d.p);
  return true;
}

bool decodestatement(uint16_t at, FastForm& f) {
  Decoder d{uint32_t(at) + 1};
  switch (runtime[at]) {
    case op::LET: {
      f.form = Form::Let;
      if (!decoderecords(d, f) || !decodeint(d, &f.src, true, true)) return decodestrlet(at, f);
      ++d.p;
      if (d.u8() != kEndRecords) return false;  // the target's expression has no records
      switch (d.peek()) {
        case kind::IntVar: case kind::IntElem: case kind::RealVar: case kind::LongVar: break;
        default: return false;
      }
      if (!decodeint(d, &f.dst, true, true)) return false;
      break;
    }
    case op::IF:
      f.form = Form::If;
      if (!decoderecords(d, f) || !decodeint(d, &f.src, true, true)) return false;
      d.p += 2;
      f.target = d.u16();
      break;
    case op::GOTO:
    case op::GOSUB:
      f.form = runtime[at] == op::GOTO ? Form::Goto : Form::Gosub;
      d.p += 2;
      f.target = d.u16();
      break;
    case op::RETURN:
      f.form = Form::Return;
      break;
    // The file statements: their number or target decoded, the rest done by
    // the routines the code calls.
    case op::SELECTFILE:
      f.form = Form::SelectFile;
      if (!decoderecords(d, f) || !decodeint(d, &f.src, true, true)) return false;
      break;
    case op::FPRINT:
    case op::FPRINTLN:
    case op::FPRINTZONE:
      f.form = Form::FPrint;
      f.opcode = runtime[at];
      if (!decoderecords(d, f) || !decodeint(d, &f.src, true, true)) return false;
      break;
    case op::FINPUT:
    case op::FLINEINPUT: {
      // Into a plain variable: a string, or for INPUT # a number too.
      f.form = Form::FInput;
      f.opcode = runtime[at];
      ++d.p;
      if (d.u8() != kEndRecords) return false;
      f.dst.kind = d.u8();
      f.var = d.u16();
      bool number = f.dst.kind == kind::IntVar || f.dst.kind == kind::RealVar || f.dst.kind == kind::LongVar;
      if (f.dst.kind != kind::StrVar && !(number && f.opcode == op::FINPUT)) return false;
      break;
    }
    // NEXT and FOR run their own routines, which read what they need.
    case op::NEXT:
      f.form = Form::Next;
      break;
    case op::FOR: {
      // FOR over an integer variable: integer records for its start, a
      // plain integer limit and step. Every other FOR runs op_for.
      f.form = Form::For;
      Decoder e{d.p};
      IntRef lim, stp;
      if (!decoderecords(e, f) || !decodeint(e, &f.src, false) || !isint16(f.src.kind)) break;
      ++e.p;
      if (e.u8() != kEndRecords || !decodeint(e, &lim, false) || !isint16(lim.kind)) break;
      ++e.p;
      if (e.u8() != kEndRecords || !decodeint(e, &stp, false) || !isint16(stp.kind)) break;
      if (e.u8() != kind::IntVar) break;
      unsigned n = e.u16();
      if (n >= runtimeintvars.size()) break;
      uint32_t jumpref = e.p;
      e.p += 2;
      f.target = e.u16();
      if (e.past || e.p > 0xFFFF) break;
      f.form = Form::ForInt;
      f.limit = static_cast<const int16_t*>(lim.p);
      f.step = static_cast<const int16_t*>(stp.p);
      f.var = uint16_t(n);
      f.jumpref = uint16_t(jumpref);
      f.tail = kForTail;
      f.next = uint16_t(e.p);
      choosepath(f);
      return true;
    }
    default:
      return false;
  }
  // A statement that runs past the end of the code area wraps there: not decoded.
  if (d.past || d.p > 0xFFFF) return false;
  f.next = uint16_t(d.p);
  choosepath(f);
  return true;
}

uint16_t decodeat(uint16_t at) {
  uint16_t slot = kNoForm;
  if (g_nforms < kFastForms) {
    FastForm& f = g_forms[g_nforms];
    f = FastForm{};
    f.at = at;
    if (decodestatement(at, f)) {
      slot = uint16_t(++g_nforms);
      f.code = g_labels[f.entry];
      for (unsigned i = 0; i < f.nrec; ++i) {
        FastRecord& x = f.rec[i];
        x.code = g_ops[x.label];
        if (x.label >= kLoads && x.label < kLoads + kEntries) {
          x.second = g_seconds[x.b.entry];
          x.operation = g_ops[x.rop];
        }
      }
      f.rec[f.nrec].code = g_labels[f.tail];
    }
  }
  g_format[at] = slot;
  return slot;
}

// The form of the statement at `at`, decoded now if it was not seen yet;
// null when it has none.
inline FastForm* format(uint16_t at) {
  uint16_t slot = g_format[at];
  if (slot == 0) slot = decodeat(at);
  return slot == kNoForm ? nullptr : &g_forms[slot - 1];
}

// trimloops, with its commonest case (a jump that leaves no loop) inline:
// `seen` keeps the innermost loop (its two ends) that a jump of this form
// was last found not to leave.
inline void leaveloops(uint16_t here, uint16_t target, uint32_t& seen) {
  if (forindex == 0) return;
  uint32_t ends = uint32_t(cur.forno) << 16 | cur.foryes;
  if (ends == seen) return;
  if (here >= cur.foryes && here < cur.forno && !(target >= cur.foryes && target < cur.forno)) {
    trimloops(here, target);
    return;
  }
  seen = ends;
}

// Where an element's array keeps its elements, and how many a subscript may
// reach: false where pointtoarrayelement would fail for every subscript.
[[gnu::noinline]] bool findarray(IntRef& r) {
  if (r.array >= maxarrays) return false;
  const arrayheader& h = arrayindex[r.array];
  // (An element ends at or before aend, so its header is inside the space
  // when aend is.)
  if (h.atype == 0 || h.adimensions != 1 || h.aend > freespace.size() || h.apointer + 3ull > h.aend) return false;
  int32_t bound = int16_t(freespace[h.apointer + 1] << 8 | freespace[h.apointer + 2]);
  uint32_t room = (h.aend - h.apointer - 3) / 2;  // elements that end at or before aend
  uint32_t n = bound < 0 ? 0 : uint32_t(bound) + 1;
  r.count = n < room ? n : room;
  r.base = freespace.data() + h.apointer + 3;
  r.layout = arraylayout;
  return true;
}
// An element's two bytes, null where pointtoarrayelement would fail.
[[gnu::always_inline]] inline uint8_t* elementp(IntRef& r) {
  if (r.layout != arraylayout && !findarray(r)) return nullptr;
  uint32_t s = uint32_t(int32_t(*r.sub));  // a negative subscript is out of range
  if (s >= r.count) return nullptr;
  return r.base + 2 * s;
}
[[gnu::always_inline]] inline bool intvalue(IntRef& r, int16_t* v) {
  if (r.p) {
    *v = *static_cast<const int16_t*>(r.p);
    return true;
  }
  const uint8_t* q = elementp(r);
  if (!q) return false;
  *v = int16_t(q[0] | q[1] << 8);
  return true;
}
[[gnu::always_inline]] inline int16_t plain(const IntRef& r) { return *static_cast<const int16_t*>(r.p); }
[[gnu::always_inline]] inline void storeelement(uint8_t* q, int16_t v) {
  q[0] = uint8_t(v);
  q[1] = uint8_t(uint16_t(v) >> 8);
}

// A function of a form, as getdata calls it: its argument read from the code.
char g_fntext[kTextBuf];
[[gnu::noinline]] double callfunction(const IntRef& r) {
  double v = 0.0;
  // Straight from its arguments when it needs no more than the two levels of
  // calls it would take through the table (one function inside another).
  if (r.shape && g_depth + 2 <= kMaxNesting && fastfunction(r.shape, r.at, &v)) return v;
  runpoint = r.at;
  uint32_t len = 0;
  g_fntext[0] = 0;
  intrinsic(r.fn, &v, g_fntext, &len);
  return v;
}

// A real-mode operand's value (below).
inline bool numvalue(const IntRef& r, double* v);

// The string part of a string LET: its concatenations, then the source into
// the variable, as assign stores it.
[[gnu::noinline]] void runstrlet(const FastForm& f) {
  if (f.appends) {
    const StrRecord& x = f.srec[0];
    char text[kTextBuf];
    uint32_t len = 0;
    if (f.chr) {  // CHR$ of a number, as textfunction makes it
      runpoint = uint16_t(x.b.at + 3);
      double c = 0.0;
      numvalue(f.chrarg, &c);  // a plain number: always there
      text[0] = char(uint8_t(toint(toreal(c))));
      text[1] = 0;
      len = 1;
    } else {
      textfunction(x.b.n, x.b.at, text, &len);
    }
    appendtovar(f.svar, x.r, text, len, x.end, f.next, g_text);
    return;
  }
  for (unsigned i = 0; i < f.nsrec; ++i) {
    const StrRecord& x = f.srec[i];
    concatrecord(x.r, x.a.kind, x.a.n, x.a.at, x.b.kind, x.b.n, x.b.at, x.end);
  }
  runpoint = f.ssrc.at;
  if (f.ssrc.kind == kind::StrTemp) {
    runpoint = f.next;
    puttempstring(f.svar, f.ssrc.n, g_text);
    return;
  }
  double v = 0.0;
  uint32_t len = 0, pos = 0;
  getdata(f.ssrc.kind, f.ssrc.n, &v, g_text, &len, &pos);
  runpoint = f.next;
  putstring(f.svar, g_text, len);
}

// A function's plain argument in a real-mode record, as argnum reads it.
[[gnu::always_inline]] inline double argvalue(const IntRef& r) {
  switch (r.argload) {
    case LoadFloat: return *static_cast<const float*>(r.arg);
    case LoadLong: return *static_cast<const int32_t*>(r.arg);
    case LoadDouble: return *static_cast<const double*>(r.arg);
    default: return *static_cast<const int16_t*>(r.arg);
  }
}

// A pure function's value (`load` says which) of its argument `x` as its
// routine delivers it: the routine's single-precision result, widened.
// False where the routine would report an error (SIN, COS, TAN of a huge
// argument, EOF of a number no file is open under): the statement then
// runs as code, which reports it. (runforms runs only where the nesting of
// function calls has room.)
[[gnu::always_inline]] inline bool fnof(uint8_t load, double x, double* out) {
  switch (load) {
    case LoadINT: *out = intof(x); return true;
    case LoadFIX: *out = fixof(x); return true;
    case LoadABS: *out = absof(x); return true;
    case LoadSIN: if (!trigclean(x)) return false; *out = toreal(std::sin(x)); return true;
    case LoadCOS: if (!trigclean(x)) return false; *out = toreal(std::cos(x)); return true;
    case LoadTAN: if (!trigclean(x)) return false; *out = toreal(std::tan(x)); return true;
    case LoadATN: *out = toreal(std::atan(x)); return true;
    case LoadEOF: {
      int i = fileblockof(x);
      if (i < 0) return false;
      *out = fcbs[i].eofstatus == 1 ? -1.0 : 0.0;
      return true;
    }
    default: return false;
  }
}

// A real-mode operand as fetchnum delivers it (no elements); false where a
// function would report an error.
[[gnu::always_inline]] inline bool numvalue(const IntRef& r, double* v) {
  switch (r.kind) {
    case kind::Function:
      if (r.load == LoadCall) {
        *v = callfunction(r);
        return true;
      }
      return fnof(r.load, argvalue(r), v);
    case kind::RealVar: case kind::RealConst: *v = *static_cast<const float*>(r.p); return true;
    case kind::LongVar: case kind::LongConst: *v = *static_cast<const int32_t*>(r.p); return true;
    case kind::DblTemp: *v = *static_cast<const double*>(r.p); return true;
    default: *v = *static_cast<const int16_t*>(r.p); return true;
  }
}

// An operand as getintresult reads it: an integer as it is, any other kind
// truncated; false where it would meet an error.
[[gnu::always_inline]] inline bool intresult(IntRef& r, int16_t* v) {
  if (isint16(r.kind) || r.kind == kind::IntElem) return intvalue(r, v);
  double d;
  if (!numvalue(r, &d)) return false;
  *v = toint(d);
  return true;
}

// The real-mode operations of two single or double operands that read them
// on a path of their own, in fastop's order: name, when it cannot run (and
// runs as code), what it stores.
#define ZQ_FUSED_OPS(X, K)                                \
  X(add, K, false, *x->ddst = d1 + d2)                    \
  X(sub, K, false, *x->ddst = d1 - d2)                    \
  X(mul, K, false, *x->ddst = d1 * d2)                    \
  X(div, K, d2 == 0.0, *x->ddst = d1 / d2)                \
  X(lt, K, false, *x->dst = truthof(d1 < d2))             \
  X(eq, K, false, *x->dst = truthof(d1 == d2))            \
  X(gt, K, false, *x->dst = truthof(d1 > d2))             \
  X(ge, K, false, *x->dst = truthof(d1 >= d2))            \
  X(le, K, false, *x->dst = truthof(d1 <= d2))            \
  X(ne, K, false, *x->dst = truthof(d1 != d2))
// Each with the four pairs of operand types, in the order of kFused.
#define ZQ_FUSED_PAIRS(X, name, K, guard, store) \
  K(X, name, ff, float, float, guard, store)     \
  K(X, name, fd, float, double, guard, store)    \
  K(X, name, df, double, float, guard, store)    \
  K(X, name, dd, double, double, guard, store)
#define ZQ_FUSED_ONE(X, name, pair, ta, tb, guard, store) X(name##_##pair, ta, tb, guard, store)
#define ZQ_FUSED_EACH(name, X, guard, store) ZQ_FUSED_PAIRS(X, name, ZQ_FUSED_ONE, guard, store)
#define ZQ_FUSED(X) ZQ_FUSED_OPS(ZQ_FUSED_EACH, X)
#define ZQ_FUSED_ADDR(label, ta, tb, guard, store) &&fused_##label,

// The labels of a real-mode record's operand entries, in their order: the
// plain Loads, then each function with each type of argument.
#define ZQ_FN_ADDRS(side, fn) &&side##_##fn##_int, &&side##_##fn##_float, &&side##_##fn##_long, &&side##_##fn##_dbl
#define ZQ_ENTRY_ADDRS(side)                                                                        \
  &&side##_int, &&side##_float, &&side##_long, &&side##_dbl, ZQ_FN_ADDRS(side, INT),                \
      ZQ_FN_ADDRS(side, FIX), ZQ_FN_ADDRS(side, ABS), ZQ_FN_ADDRS(side, SIN), ZQ_FN_ADDRS(side, COS), \
      ZQ_FN_ADDRS(side, TAN), ZQ_FN_ADDRS(side, ATN), ZQ_FN_ADDRS(side, EOF), &&side##_call

// The integer operations of records, in the order of fastop: each as the
// label of a record, of a record of plain operands, of a LET of one record
// and (the relations) of an IF of one: name, when it cannot run, its result.
#define ZQ_INT_OPS(X)                                                    \
  X(add, false, int16_t(uint16_t(a + b)))                                \
  X(sub, false, int16_t(uint16_t(a - b)))                                \
  X(mul, false, int16_t(uint16_t(int32_t(a) * int32_t(b))))              \
  /* -32768 / -1 wraps to -32768 */                                      \
  X(divide, b == 0, int16_t(uint16_t(int32_t(a) / int32_t(b))))          \
  X(lt, false, truthof(a < b))                                           \
  X(eq, false, truthof(a == b))                                          \
  X(gt, false, truthof(a > b))                                           \
  X(ge, false, truthof(a >= b))                                          \
  X(le, false, truthof(a <= b))                                          \
  X(ne, false, truthof(a != b))                                          \
  X(orbits, false, int16_t(a | b))                                       \
  X(andbits, false, int16_t(a & b))
#define ZQ_INT_RELATIONS(X)        \
  X(lt, false, truthof(a < b))     \
  X(eq, false, truthof(a == b))    \
  X(gt, false, truthof(a > b))     \
  X(ge, false, truthof(a >= b))    \
  X(le, false, truthof(a <= b))    \
  X(ne, false, truthof(a != b))

// Runs decoded statements one after the other, from the statement at
// runpoint (already counted) on, counting each further one as the statement
// loop does. Returns with runpoint on a counted statement that is to run as
// code: one without a form, or one whose form would meet an error. Each form
// and each record ends with its own jump to the next, so that the processor
// learns the sequence of every loop.
void runforms(unsigned& countdown) {
  // The countdown to the platform's turn, kept here while forms run and
  // handed back however runforms ends.
  struct Countdown {
    unsigned& kept;
    unsigned n;
    ~Countdown() { kept = n; }
  } counting{countdown, countdown};
  unsigned& turn = counting.n;
#define ZQ_ADDR(name, guard, result) &&name,
#define ZQ_PLAIN_ADDR(name, guard, result) &&plain_##name,
#define ZQ_LETOP_ADDR(name, guard, result) &&letop_##name,
#define ZQ_IFREL_ADDR(name, guard, result) &&ifrel_##name,
#define ZQ_IFGOTO_ADDR(name, guard, result) &&ifgoto_##name,
  static const void* const labels[kLabels] = {
      &&let, &&ifjump, &&gotojump, &&gosub, &&ret, &&next, &&forloop, &&forint,
      &&letint, &&letend, &&ifint, &&ifend, &&fortail, &&letelem,
      &&letintnext, &&letelemnext,
      ZQ_INT_RELATIONS(ZQ_IFREL_ADDR) ZQ_INT_RELATIONS(ZQ_IFGOTO_ADDR) ZQ_INT_OPS(ZQ_LETOP_ADDR) &&letstr,
      &&letreal, &&selectfile, &&fprint, &&finput, &&letrealnext};
  static const void* const ops[] = {ZQ_INT_OPS(ZQ_ADDR)
                              &&radd, &&rsub, &&rmul, &&rdivide, &&rlt, &&req, &&rgt, &&rge,
                              &&rle, &&rne, &&rorbits, &&randbits, &&ridiv, &&rpow,
                              ZQ_INT_OPS(ZQ_PLAIN_ADDR) &&divconst,
                              // kLoads: a real-mode record's first operand
                              ZQ_ENTRY_ADDRS(a),
                              // kLandsIntOps
                              &&raddi, &&rsubi, &&rmuli, &&rdividei,
                              // kFused
                              ZQ_FUSED(ZQ_FUSED_ADDR)};
  static_assert(sizeof ops / sizeof ops[0] == kFused + 4 * kFusedOps);
  // Where a real-mode record reads its second operand.
  static const void* const seconds[] = {ZQ_ENTRY_ADDRS(b)};
  static_assert(sizeof seconds / sizeof seconds[0] == kEntries);
  // Function calls of records need room in the nesting of calls, which
  // nothing the forms run changes.
  if (g_depth >= kMaxNesting) return;
  g_labels = labels;
  g_ops = ops;
  g_seconds = seconds;
#undef ZQ_ADDR
#undef ZQ_PLAIN_ADDR
#undef ZQ_LETOP_ADDR
#undef ZQ_IFREL_ADDR
#undef ZQ_IFGOTO_ADDR
  FastForm* f = nullptr;
  FastRecord* x = nullptr;
  int16_t a = 0, b = 0, v = 0;
  double d1 = 0, d2 = 0;

  // One more statement counted; at the platform's turn, runpoint is on it.
#define ZQ_COUNT_AT(pos)               \
  do {                                 \
    if (--turn == 0) {                 \
      runpoint = (pos);                \
      turn = kPollInterval;            \
      statementcount += kPollInterval; \
      platformturn();                  \
    }                                  \
  } while (0)
#define ZQ_COUNT() ZQ_COUNT_AT(runpoint)
  // To the statement at runpoint, through the form's link to it when it has one.
#define ZQ_GO(link)                         \
  do {                                      \
    ZQ_COUNT();                             \
    FastForm* to = f->link;                 \
    if (!to) {                              \
      if (!(to = format(runpoint))) return; \
      f->link = to;                         \
    }                                       \
    f = to;                                 \
    goto* f->code;                          \
  } while (0)
  // To the statement at runpoint (counted), through the link kept with the
  // place it was made for.
#define ZQ_GO_KEYED(link, key)              \
  do {                                      \
    FastForm* to = f->link;                 \
    if (!to || f->key != runpoint) {        \
      if (!(to = format(runpoint))) return; \
      f->link = to;                         \
      f->key = runpoint;                    \
    }                                       \
    f = to;                                 \
    goto* f->code;                          \
  } while (0)
#define ZQ_NEXT_STATEMENT()              \
  do {                                   \
    ZQ_COUNT();                          \
    if (!(f = format(runpoint))) return; \
    goto* f->code;                       \
  } while (0)
#define ZQ_NEXT_RECORD()                \
  do {                                  \
    ++x;                                \
    goto* x->code;                      \
  } while (0)
  // The operands of an integer record, of a real-mode one.
#define ZQ_INTS() \
  if (!intvalue(x->a, &a) || !intvalue(x->b, &b)) goto bail
  // A real-mode operand into `reg`; a pure function of its plain argument
  // computed here as its routine does (one that would report an error
  // sends the statement back to its code, which reports it).
#define ZQ_LOAD(side, reg, then, type, ctype) \
  side##_##type:                               \
  reg = *static_cast<const ctype*>(x->side.p); \
  then;
#define ZQ_LOADS(side, reg, then)                \
  ZQ_LOAD(side, reg, then, int, int16_t)         \
  ZQ_LOAD(side, reg, then, float, float)         \
  ZQ_LOAD(side, reg, then, long, int32_t)        \
  ZQ_LOAD(side, reg, then, dbl, double)          \
  ZQ_FN_LABELS(side, reg, then, INT)             \
  ZQ_FN_LABELS(side, reg, then, FIX)             \
  ZQ_FN_LABELS(side, reg, then, ABS)             \
  ZQ_FN_LABELS(side, reg, then, SIN)             \
  ZQ_FN_LABELS(side, reg, then, COS)             \
  ZQ_FN_LABELS(side, reg, then, TAN)             \
  ZQ_FN_LABELS(side, reg, then, ATN)             \
  ZQ_FN_LABELS(side, reg, then, EOF)             \
  side##_call:                                   \
  reg = callfunction(x->side);                   \
  then;
#define ZQ_FN_LABELS(side, reg, then, fn)                                            \
  side##_##fn##_int:                                                                 \
  if (!fnof(Load##fn, *static_cast<const int16_t*>(x->side.arg), &reg)) goto bail;   \
  then;                                                                              \
  side##_##fn##_float:                                                               \
  if (!fnof(Load##fn, *static_cast<const float*>(x->side.arg), &reg)) goto bail;     \
  then;                                                                              \
  side##_##fn##_long:                                                                \
  if (!fnof(Load##fn, *static_cast<const int32_t*>(x->side.arg), &reg)) goto bail;   \
  then;                                                                              \
  side##_##fn##_dbl:                                                                 \
  if (!fnof(Load##fn, *static_cast<const double*>(x->side.arg), &reg)) goto bail;    \
  then;

  if (!(f = format(runpoint))) return;
  goto* f->code;

let:
ifjump:
  x = f->rec;
  goto* x->code;

  // A real-mode record: its first operand, its second, then its operation.
  ZQ_LOADS(a, d1, goto* x->second)
  ZQ_LOADS(b, d2, goto* x->operation)

  // Real-mode operations of two single or double operands.
#define ZQ_FUSED_LABEL(label, ta, tb, guard, store) \
  fused_##label:                                    \
  d1 = *static_cast<const ta*>(x->a.p);             \
  d2 = *static_cast<const tb*>(x->b.p);             \
  if (guard) goto bail;                             \
  store;                                            \
  ZQ_NEXT_RECORD();
  ZQ_FUSED(ZQ_FUSED_LABEL)
#undef ZQ_FUSED_LABEL

  // Integer records: any operands, plain ones.
#define ZQ_RECORD(name, guard, result) \
  name:                                \
  ZQ_INTS();                           \
  if (guard) goto bail;                \
  *x->dst = result;                    \
  ZQ_NEXT_RECORD();
#define ZQ_PLAIN_RECORD(name, guard, result) \
  plain_##name:                              \
  a = plain(x->a);                           \
  b = plain(x->b);                           \
  if (guard) goto bail;                      \
  *x->dst = result;                          \
  ZQ_NEXT_RECORD();
  ZQ_INT_OPS(ZQ_RECORD)
  ZQ_INT_OPS(ZQ_PLAIN_RECORD)
#undef ZQ_RECORD
#undef ZQ_PLAIN_RECORD
divconst: {
  // By a positive constant: the quotient through its reciprocal (exact for
  // every 16-bit dividend), truncated toward zero as the division is.
  a = plain(x->a);
  uint32_t n = a < 0 ? uint32_t(-int32_t(a)) : uint32_t(a);
  uint32_t q = uint32_t((uint64_t(n) * x->magic) >> 32);
  *x->dst = int16_t(uint16_t(a < 0 ? 0u - q : q));
  ZQ_NEXT_RECORD();
}

  // A LET of one integer record into an integer variable: the record's
  // temporary is written as it always is.
#define ZQ_LETOP(name, guard, result)                        \
  letop_##name: {                                            \
    FastRecord& r = f->rec[0];                               \
    if (!intvalue(r.a, &a) || !intvalue(r.b, &b)) goto bail; \
    if (guard) goto bail;                                    \
    v = result;                                              \
    *r.dst = v;                                              \
    *static_cast<int16_t*>(const_cast<void*>(f->dst.p)) = v; \
    runpoint = f->next;                                      \
    ZQ_GO(after);                                            \
  }
  ZQ_INT_OPS(ZQ_LETOP)
#undef ZQ_LETOP

  // An IF of one integer comparison; then one whose GOTO after it is taken
  // when the comparison is true (the GOTO counted as a statement of its own).
#define ZQ_IFREL(name, guard, result)                        \
  ifrel_##name: {                                            \
    FastRecord& r = f->rec[0];                               \
    if (!intvalue(r.a, &a) || !intvalue(r.b, &b)) goto bail; \
    v = result;                                              \
    *r.dst = v;                                              \
    if (v == -1) {                                           \
      runpoint = f->next;                                    \
      ZQ_GO(after);                                          \
    }                                                        \
    leaveloops(f->next, f->target, f->stays);                \
    runpoint = f->target;                                    \
    ZQ_GO(jump);                                             \
  }
#define ZQ_IFGOTO(name, guard, result)                       \
  ifgoto_##name: {                                           \
    FastRecord& r = f->rec[0];                               \
    if (!intvalue(r.a, &a) || !intvalue(r.b, &b)) goto bail; \
    v = result;                                              \
    *r.dst = v;                                              \
    if (v == -1) {                                           \
      ZQ_COUNT_AT(f->next);                                  \
      leaveloops(f->next2, f->target2, f->stays2);           \
      runpoint = f->target2;                                 \
      ZQ_GO(jump2);                                          \
    }                                                        \
    leaveloops(f->next, f->target, f->stays);                \
    runpoint = f->target;                                    \
    ZQ_GO(jump);                                             \
  }
  ZQ_INT_RELATIONS(ZQ_IFREL)
  ZQ_INT_RELATIONS(ZQ_IFGOTO)
#undef ZQ_IFREL
#undef ZQ_IFGOTO

  // Real mode, as arith does it (its operands read): + - * / land in the
  // integer temporary when both operands are integers of the kinds the
  // compiler chose, else in the double one; a zero divisor and a failing ^
  // run the statement as code.
radd:
  *x->ddst = d1 + d2;
  ZQ_NEXT_RECORD();
raddi:
  *x->dst = toint(d1 + d2);
  ZQ_NEXT_RECORD();
rsub:
  *x->ddst = d1 - d2;
  ZQ_NEXT_RECORD();
rsubi:
  *x->dst = toint(d1 - d2);
  ZQ_NEXT_RECORD();
rmul:
  *x->ddst = d1 * d2;
  ZQ_NEXT_RECORD();
rmuli:
  *x->dst = toint(d1 * d2);
  ZQ_NEXT_RECORD();
rdivide:
  if (d2 == 0.0) goto bail;
  *x->ddst = d1 / d2;
  ZQ_NEXT_RECORD();
rdividei:
  if (d2 == 0.0) goto bail;
  *x->dst = toint(d1 / d2);
  ZQ_NEXT_RECORD();
ridiv: {
  int32_t i1 = toint(d1), i2 = toint(d2);
  if (i2 == 0) goto bail;
  *x->dst = int16_t(uint16_t(i1 / i2));
  ZQ_NEXT_RECORD();
}
rpow:
  if (!powclean(d1, d2, x->ddst)) goto bail;
  ZQ_NEXT_RECORD();
rlt:
  *x->dst = truthof(d1 < d2);
  ZQ_NEXT_RECORD();
req:
  *x->dst = truthof(d1 == d2);
  ZQ_NEXT_RECORD();
rgt:
  *x->dst = truthof(d1 > d2);
  ZQ_NEXT_RECORD();
rge:
  *x->dst = truthof(d1 >= d2);
  ZQ_NEXT_RECORD();
rle:
  *x->dst = truthof(d1 <= d2);
  ZQ_NEXT_RECORD();
rne:
  *x->dst = truthof(d1 != d2);
  ZQ_NEXT_RECORD();
rorbits:
  *x->dst = int16_t(toint(d1) | toint(d2));
  ZQ_NEXT_RECORD();
randbits:
  *x->dst = int16_t(toint(d1) & toint(d2));
  ZQ_NEXT_RECORD();

letint:
  if (!intvalue(f->src, &v)) goto bail;
  *static_cast<int16_t*>(const_cast<void*>(f->dst.p)) = v;
  runpoint = f->next;
  ZQ_GO(after);

letelem: {
  // An integer into an element of an integer array.
  if (!intvalue(f->src, &v)) goto bail;
  uint8_t* q = elementp(f->dst);
  if (!q) goto bail;
  storeelement(q, v);
  runpoint = f->next;
  ZQ_GO(after);
}

  // A LET, then the NEXT after it: when the NEXT steps an integer loop
  // and the platform's turn does not fall on either, the NEXT runs here
  // (counted as a statement of its own) and a loop whose body is this LET
  // alone goes round without leaving this path. Otherwise the NEXT runs as
  // its own form.
#define ZQ_FUSED_NEXT(self)                                        \
  runpoint = f->next;                                              \
  if (turn <= 2 || !cur.intfast) ZQ_GO(after);                     \
  turn -= 2; /* the NEXT and the statement it goes on to */        \
  {                                                                \
    int16_t& i = *cur.var;                                         \
    i = int16_t(uint16_t(i + cur.forstepi));                       \
    if (cur.forstepi >= 0 ? i <= cur.fortopi : i >= cur.fortopi) { \
      runpoint = cur.foryes;                                       \
      if (runpoint == f->at) goto self;                            \
      ZQ_GO_KEYED(jump, target);                                   \
    }                                                              \
    runpoint = cur.forno;                                          \
    endloop();                                                     \
    ZQ_GO_KEYED(jump2, target2);                                   \
  }

letintnext:
  if (!intvalue(f->src, &v)) goto bail;
  *static_cast<int16_t*>(const_cast<void*>(f->dst.p)) = v;
  ZQ_FUSED_NEXT(letintnext_again);
letintnext_again:
  goto* f->code;

letelemnext: {
  if (!intvalue(f->src, &v)) goto bail;
  uint8_t* q = elementp(f->dst);
  if (!q) goto bail;
  storeelement(q, v);
  if (f->nrec == 0 && cur.intfast && cur.foryes == f->at) goto fillloop;
  ZQ_FUSED_NEXT(letelemnext_again);
}
letelemnext_again:
  goto* f->code;
fillloop: {
  // A loop whose body is this LET alone (an array filled): round after
  // round here while the platform's turn is not due, the NEXT and the LET
  // each counted. The element's array stays where it is meanwhile.
  int16_t* i = cur.var;
  const int16_t step = cur.forstepi, top = cur.fortopi;
  const int16_t* sub = f->dst.sub;
  uint8_t* const base = f->dst.base;
  const uint32_t count = f->dst.count;
  while (turn > 2) {
    turn -= 2;
    int16_t n = int16_t(uint16_t(*i + step));
    *i = n;
    if (step >= 0 ? n > top : n < top) {
      runpoint = cur.forno;
      endloop();
      ZQ_GO_KEYED(jump2, target2);
    }
    if (!intvalue(f->src, &v)) goto bail;
    uint32_t e = uint32_t(int32_t(*sub));
    if (e >= count) goto bail;
    storeelement(base + 2 * e, v);
  }
  runpoint = f->next;
  ZQ_GO(after);
}

letreal:
  // A double temporary into a real variable, rounded to single.
  *static_cast<float*>(const_cast<void*>(f->dst.p)) = toreal(*static_cast<const double*>(f->src.p));
  runpoint = f->next;
  ZQ_GO(after);

letrealnext:
  *static_cast<float*>(const_cast<void*>(f->dst.p)) = toreal(*static_cast<const double*>(f->src.p));
  ZQ_FUSED_NEXT(letrealnext_again);
letrealnext_again:
  goto* f->code;

letend:
  // As assign stores: an integer source as it is, any other as a double.
  if (isint16(f->src.kind) || f->src.kind == kind::IntElem) {
    if (!intvalue(f->src, &v)) goto bail;
    switch (f->dst.kind) {
      case kind::IntVar: *static_cast<int16_t*>(const_cast<void*>(f->dst.p)) = v; break;
      case kind::RealVar: *static_cast<float*>(const_cast<void*>(f->dst.p)) = float(v); break;
      case kind::LongVar: *static_cast<int32_t*>(const_cast<void*>(f->dst.p)) = tolong(v); break;
      default: {
        uint8_t* q = elementp(f->dst);
        if (!q) goto bail;
        storeelement(q, v);
      }
    }
  } else {
    if (!numvalue(f->src, &d1)) goto bail;
    switch (f->dst.kind) {
      case kind::IntVar: *static_cast<int16_t*>(const_cast<void*>(f->dst.p)) = toint(d1); break;
      case kind::RealVar: *static_cast<float*>(const_cast<void*>(f->dst.p)) = toreal(d1); break;
      case kind::LongVar: *static_cast<int32_t*>(const_cast<void*>(f->dst.p)) = tolong(d1); break;
      default: {
        uint8_t* q = elementp(f->dst);
        if (!q) goto bail;
        storeelement(q, toint(toreal(d1)));
      }
    }
  }
  runpoint = f->next;
  ZQ_GO(after);

letstr:
  runstrlet(*f);
  runpoint = f->next;
  ZQ_GO(after);

ifint:
  if (!intvalue(f->src, &v)) goto bail;
  goto iftest;

ifend:
  if (!intresult(f->src, &v)) goto bail;
iftest:
  if (v == -1) {
    runpoint = f->next;
    ZQ_GO(after);
  }
  leaveloops(f->next, f->target, f->stays);
  runpoint = f->target;
  ZQ_GO(jump);

  // The statement meets an error: it runs as code, from its first byte (a
  // function of its records may have moved runpoint).
bail:
  runpoint = f->at;
  return;

  // SELECTFILE, as getintresult reads its number.
selectfile:
  if (!intresult(f->src, &v)) goto bail;
  currentfile = v;
  runpoint = f->next;
  ZQ_GO(after);

  // PRINT # of a number: the item fetched as getdata delivers it, the rest
  // (errors too, reported at the statement's end as always) by rtfprint.
fprint:
  if (isint16(f->src.kind) || f->src.kind == kind::IntElem) {
    if (!intvalue(f->src, &v)) goto bail;
    d1 = v;
  } else if (!numvalue(f->src, &d1)) {
    goto bail;
  }
  runpoint = f->next;
  rtfprint(f->opcode, f->src.kind, toreal(d1), g_text, 0, f->src.kind == kind::Function ? f->src.fn : 0);
  ZQ_GO(after);

  // INPUT # and LINE INPUT # into a plain variable.
finput:
  runpoint = f->next;
  if (f->opcode == op::FINPUT)
    rtfinputinto(f->dst.kind, f->var, 0);
  else
    rtflineinputinto(f->dst.kind, f->var, 0);
  ZQ_GO(after);

gotojump:
  leaveloops(f->next, f->target, f->stays);
  runpoint = f->target;
  ZQ_GO(jump);

gosub:
  if (runtimegosubp >= kGosubDepth) return;
  runtimegosubs[runtimegosubp++] = f->next;
  runpoint = f->target;
  ZQ_GO(jump);

ret:
  // The form it last returned to is kept.
  if (runtimegosubp == 0) return;
  --runtimegosubp;
  runpoint = uint16_t(runtimegosubs[runtimegosubp]);
  ZQ_COUNT();
  ZQ_GO_KEYED(jump, target);

next:
  // A loop over an integer variable with an integer step and limit here,
  // as op_next does it; every other loop through op_next.
  // (No loop, no such record: the record at depth 0 is never one.)
  if (cur.intfast) {
    int16_t& i = *cur.var;
    i = int16_t(uint16_t(i + cur.forstepi));
    if (cur.forstepi >= 0 ? i <= cur.fortopi : i >= cur.fortopi) {
      runpoint = cur.foryes;
    } else {
      runpoint = cur.forno;
      endloop();
    }
  } else {
    runpoint = f->next;
    op_next(op::NEXT);
  }
  // On to the loop's body or past its end: the forms of the last two places
  // this NEXT went on to are kept (a NEXT may close different loops).
  ZQ_COUNT();
  if (runpoint == f->target && f->jump) {
    f = f->jump;
  } else if (runpoint == f->jumpref && f->after) {
    f = f->after;
  } else {
    FastForm* to = format(runpoint);
    if (!to) return;
    if (!f->jump) {
      f->target = runpoint;
      f->jump = to;
    } else {
      f->jumpref = runpoint;
      f->after = to;
    }
    f = to;
  }
  goto* f->code;

forloop:
  runpoint = f->next;
  op_for(op::FOR);
  ZQ_NEXT_STATEMENT();

  // An integer FOR as op_for runs it: the depth checked before anything is
  // evaluated, the start (exact through a float) into the variable, the
  // record pushed, the body or the statement after NEXT.
forint:
  if (forindex >= int(kForDepth)) goto bail;
  if (f->nrec == 0) goto fortail;
  goto let;
fortail: {
  ForRecord r;
  v = *static_cast<const int16_t*>(f->src.p);
  r.fortopi = *f->limit;
  r.fortoptype = 1;
  r.forstepi = *f->step;
  r.forsteptype = 1;
  r.fortype = kind::IntVar;
  r.fornumber = f->var;
  r.forarraypt = f->jumpref;
  r.forno = f->target;
  r.foryes = f->next;
  r.intfast = true;
  r.var = &runtimeintvars[f->var];
  *r.var = v;
  forstack[++forindex] = r;
  cur = r;
  if (r.forstepi >= 0 ? v <= r.fortopi : v >= r.fortopi) {
    runpoint = r.foryes;
    ZQ_GO(after);
  }
  runpoint = r.forno;
  endloop();
  ZQ_GO(jump);
}

#undef ZQ_FUSED_NEXT
#undef ZQ_NEXT_STATEMENT
#undef ZQ_GO
#undef ZQ_GO_KEYED
#undef ZQ_INTS
#undef ZQ_LOADS
#undef ZQ_LOAD
#undef ZQ_FN_LABELS
#undef ZQ_COUNT
#undef ZQ_COUNT_AT
#undef ZQ_NEXT_RECORD
}
#undef ZQ_INT_OPS
#undef ZQ_INT_RELATIONS
#undef ZQ_FUSED_OPS
#undef ZQ_FUSED_PAIRS
#undef ZQ_FUSED_ONE
#undef ZQ_FUSED_EACH
#undef ZQ_FUSED
#undef ZQ_FUSED_ADDR
#undef ZQ_FN_ADDRS
#undef ZQ_ENTRY_ADDRS
}  // namespace

// ---- the statement loop -----------------------------------------------------------------
void execute(int level) {
  buttoncount = 0;
  mousestate = 0;
  debuglevel = 7;
  pendingscroll = 0;
  currentcol = 1;
  pcurrentcol = 1;
  cprinterflag = 0;
  forindex = 0;
  firstemptyblock = 0;
  runpoint = 0;
  done = 0;
  forgetforms();
  // Statements are counted by the countdown to the platform's next turn.
  unsigned turn = kPollInterval;
  statementcount = 0;
  struct Count {
    unsigned& turn;
    ~Count() {
      statementcount += kPollInterval - turn;
      syncstrings();
    }
  } count{turn};
  while (!done) {
    if (--turn == 0) {
      turn = kPollInterval;
      statementcount += kPollInterval;
      platformturn();
    }
    if (tracefile) {
      tracestatement();
    } else if (decodestatements && g_format[runpoint] != kNoForm) {
      runforms(turn);
    }
    uint8_t op = rd8();
    switch (op) {
#define X(code, name, shape, handler) \
  case code:                          \
    handler(code);                    \
    break;
      ZQ_OPCODES(X)
#undef X
      default:
        displayrterror(err::BadOpcode);
    }
  }
}

// ---- errors and the end of a run ---------------------------------------------------------
void displayrterror(unsigned xrterror) {
  if (xrterror >= 1000 && debuglevel == 5) {
    putdata(kind::RealVar, 0, double(xrterror));
    return;
  }
  pc::dos_printf(" runtime error %u at %u \n", xrterror, unsigned(runpoint));
  wait();
  endrun(int(xrterror));
}

void rtfatal(unsigned xrterror) {
  displayrterror(xrterror);
  endrun(int(xrterror));  // not reached: errors below 1000 are never trapped
}

void wait() {
  pc::dos_printf("\n Waiting for input... ");
  if (pc::Host* h = pc::host()) h->flush();
  pc::dos_read_stdin();
}

void cleanup() {
  if (in_cleanup) return;
  in_cleanup = true;
  unwrittenfiles += closeallfiles();
  if (screenmode > 0) leavegraphics();
  dcursoroff();
  dcursoroff();
  pc::bios_set_cursor_visible(true);
  in_cleanup = false;
}

void endrun(int status) {
  cleanup();
  throw RunEnd{status};
}

void c_break() { endrun(kBreakStatus); }

void breakcheck() {
  if (pc::break_pending()) c_break();
}


int fordepth() { return forindex; }
unsigned gosubdepth() { return runtimegosubp; }

void reset_interp() {
  runtime.assign(kCodeSpace, 0);
  runpoint = 0;
  runpointmax = kCodeSpace;  // no image loaded: code may be placed anywhere in the area
  done = 0;
  debuglevel = 0;
  datapointer = firstdatapointer = 0;
  paintaddress = 0;
  for (uint32_t& g : runtimegosubs) g = 0;
  runtimegosubp = 0;
  g_depth = 0;
  for (auto& r : forstack) r = ForRecord{};
  cur = ForRecord{};
  forindex = 0;
  in_cleanup = false;
  unwrittenfiles = 0;
}

}  // namespace zq
