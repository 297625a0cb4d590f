// The command line of zqlib11: options, the front end, the run, and what is
// written when it ends.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontends/runner.h"

#include "console/console.h"
#include "expr/expr.h"
#include "files/files.h"
#include "frontends/frontend.h"
#include "graphics/graphics.h"
#include "interp/errors.h"
#ifdef ZQ_HAVE_WINDOW
#include "frontends/window.h"
#endif
#include "interp/interp.h"
#include "loader/loader.h"
#include "serial/serial.h"
#include "storage/storage.h"
#include "ui/ui.h"
#include "platform/dosfs.h"
#include "platform/pc.h"
#include "platform/gfx.h"
#include "platform/pngfile.h"
#include "platform/render.h"
#include "platform/uart.h"

namespace zq {

// Puts the platform and then each module back to its start-up state. run_main calls it before it
// applies --memory, --adapter, the drives, the serial links and the queued keys, so that those
// settings land on top of the defaults. A new option that changes the emulated machine belongs
// after this call too.
void poweron() {
  pc::reset();
  reset_loader();
  reset_interp();
  reset_storage();
  reset_expr();
  reset_console();
  reset_files();
  reset_serial();
  reset_graphics();
  reset_ui();
  // The resets establish `main`'s start-up defaults: screen extent 1-80 x 1-25,
  // text window, colours 7 on 0 with top colours 15 and 31, no buttons, no
  // mouse, text mode with 8 x 8 cells on a 640 x 200 screen.
}

namespace {
// What `main` does once the program is loaded.
void run() {
  // The text origin is set before the first statement runs. If a RunEnd is thrown out of execute,
  // cleanup and the cursor call below are skipped, and control goes straight to the catch in
  // run_main.
  toprow = 1;
  leftcol = 1;
  execute(0);
  cleanup();
  pc::bios_set_cursor_visible(true);
}
}  // namespace

// Loads from a host path and then runs. A RunEnd thrown while loading or running is not caught
// here; the caller has to catch it, as run_main does.
void runprogram(const char* path) {
  readrt(path, 0);
  run();
}

// The same run as runprogram, for a program file already held in memory as `size` bytes.
void runimage(const uint8_t* file, size_t size) {
  readimage(file, size, 0);
  run();
}

namespace fe {

namespace {

// The #ifdef blocks sit between pieces of one string literal, so --help lists just the displays
// this build has. Keep them in step with kDisplays and longopts.
const char kUsage[] =
    "Usage: zqlib11 [options] PROGRAM [arguments, ignored]\n"
    "Runs a compiled program file (launcher stub followed by the program image).\n"
    "\n"
    "Options take their value as --opt=VALUE or --opt VALUE; -- ends the options.\n"
    "\n"
    "  --display=none       no window, no terminal: the screen lives in memory and is\n"
    "                       written to standard output when the run ends\n"
#ifdef ZQ_HAVE_TERMINAL
    "  --display=terminal   the screen in the terminal\n"
#endif
#ifdef ZQ_HAVE_WINDOW
    "  --display=window     the screen in a window on the desktop; in it Alt+Enter is\n"
    "                       fullscreen, Ctrl+Alt+S saves a screenshot beside the program,\n"
    "                       Ctrl+Insert copies the text screen, Shift+Insert pastes\n"
#endif
    "                       without --display: the window when DISPLAY or WAYLAND_DISPLAY\n"
    "                       is set and a window opens, else the terminal when standard\n"
    "                       input and output are one, else none (--help says on standard\n"
    "                       error which one and why)\n"
    "  --quiet              with --display=none, leave the final screen out of standard\n"
    "                       output\n"
    "  --keys=TEXT          keys typed before the program starts; {Enter} {Esc} {Tab} {Bksp}\n"
    "                       {Left} {Right} {Up} {Down} {Home} {End} {Ins} {Del} {PgUp} {PgDn}\n"
    "                       {F1}..{F12} name special keys, {{ is a literal {; other\n"
    "                       characters (UTF-8) are their code page 437 characters;\n"
    "                       mouse events in driver coordinates: {Click:X,Y} {Press:X,Y,B}\n"
    "                       {Release} {Move:X,Y}\n"
    "  --mouse=none         no mouse driver (the program finds none)\n"
    "  --screen-dump=FILE   write the text screen to FILE when the run ends (UTF-8),\n"
    "                       instead of to standard output\n"
    "  --attr-dump=FILE     write the screen's attribute bytes to FILE, in hex\n"
    "  --adapter=KIND       the graphics adapter: vga (the default), ega or cga\n"
    "  --screenshot=FILE    write the final screen to FILE as a PNG picture, in every\n"
    "                       mode (text mode as 640 x 400, graphics at its resolution)\n"
    "  --trace=FILE         write every statement executed to FILE\n"
    "  --printer=FILE       append printer output to FILE (default: LPT1.TXT)\n"
    "  --drive=X:DIR[:ro]   DOS drive X is the host folder DIR (read-only with :ro);\n"
    "                       repeatable; without it C: is the current folder\n"
    "  --memory=BYTES       free memory the program finds at start (default 400000)\n"
    "  --com1=LINK          what serial port COM1 is connected to (--com2= for COM2):\n"
    "                       none (the default), pty (a pseudo-terminal, named on stderr),\n"
    "                       dev:DEVICE (a host serial device), tcp:HOST:PORT (a TCP\n"
    "                       connection), file:IN,OUT (received bytes are read from IN,\n"
    "                       sent bytes appended to OUT)\n"
    "  --stats              after the run, statements executed and their rate on stderr\n"
    "  --errors             list every run-time error number and what it means\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 after a normal end; the low 8 bits of the error number after an\n"
    "untrapped run-time error or a loading failure; 130 after Ctrl-Break.\n";

// The error table as --errors lists it: number, how the error ends a run,
// meaning.
void list_errors() {
  printf("Run-time errors. \"ends\": the run ends with \" runtime error N at OFFSET \" and the\n"
         "exit status N mod 256; \"trappable\": the same unless the program traps errors (TRAP),\n"
         "which stores N in real variable 0 and goes on; \"loading\": the program file could not\n"
         "be loaded (\"Error #N\").\n\n");
  printf("%6s  %-9s  %s\n", "number", "kind", "meaning");
  struct Row {
    unsigned number;
    const char* meaning;
  };
  // ZQ_ERRORS calls E once per table entry; this E keeps the number and the meaning and drops the
  // name, so a new entry in the table shows up here by itself.
  static const Row rows[] = {
#define E(name, number, meaning) {number, meaning},
      ZQ_ERRORS(E)
#undef E
  };
  // The loading test comes first, so a number that satisfied both tests would be listed as
  // "loading" and not as "trappable".
  for (const Row& r : rows)
    printf("%6u  %-9s  %s\n", r.number,
           err::loading(r.number) ? "loading" : err::trappable(r.number) ? "trappable" : "ends", r.meaning);
}

// The facts the choice of a front end rests on, found out on this machine.
DisplayFacts host_facts() {
  // Facts that a build without a front end does not set keep their defaults: window_built and
  // terminal_built stay false and window_opens stays empty.
  DisplayFacts f;
#ifdef ZQ_HAVE_WINDOW
  f.window_built = true;
  // This stores the question without asking it. choose_display calls it only when no display was
  // asked for and nothing has ruled the window out already.
  f.window_opens = [](std::string* why) { return window_available(why); };
#endif
#ifdef ZQ_HAVE_TERMINAL
  f.terminal_built = true;
#endif
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as unset, so DISPLAY="" alone does not make a desktop.
  f.desktop = (x && *x) || (w && *w);
  // Both ends must be a terminal: with output piped into another program, or input redirected from
  // a file, this is false.
  f.terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  return f;
}

// These two run as signal handlers and can interrupt the program at any point, so nothing may be
// added to them that a handler must not do, such as allocating or printing.
void onsigint(int) { pc::request_break(); }
void onsigterm(int) { pc::force_break(); }

// Returns true only if every byte reached the file. fclose stands first in the last line so that
// the file is closed even after a short write, and its own result counts because buffered data may
// fail to be written only then.
bool writefile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// The text screen; in a graphics mode the characters its text cells show.
std::string screentext() {
  // The result has one line per row, blank rows included: a blank screen of 25 rows gives 25
  // newlines. The caller that prints to standard output strips the blank rows at the foot.
  std::string out;
  const pc::Display& d = pc::display;
  int rows = d.mode.graphics ? d.mode.rows() : pc::kRows, cols = d.mode.graphics ? d.mode.cols() : pc::kCols;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c) {
      // In a graphics mode the character comes from pc::cell_char, and a negative result is turned
      // into a blank below.
      int ch = d.mode.graphics ? pc::cell_char(d, r, c) : d.cells[r][c].ch;
      pc::append_utf8(&line, pc::cp437_to_unicode(uint8_t(ch < 0 ? ' ' : ch)));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Trailing blanks are gone by now, but the newline stays, so line N of the text is still row N
    // of the screen.
    out += line + "\n";
  }
  return out;
}

// Two hex digits per cell, high four bits first: attribute 0x1F gives a >> 4 = 1 and a & 15 = 15,
// written "1F". Unlike screentext, this covers kRows by kCols in every mode.
std::string attrtext() {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int r = 0; r < pc::kRows; ++r) {
    for (int c = 0; c < pc::kCols; ++c) {
      uint8_t a = pc::display.cells[r][c].attr;
      out += hex[a >> 4];
      out += hex[a & 15];
    }
    out += "\n";
  }
  return out;
}

// The printer device: bytes are appended to a host file opened on the first one.
struct Printer {
  std::string path;
  FILE* file = nullptr;
  unsigned long bytes = 0;
  // A static function with a context pointer, because the sink is registered as a plain callback;
  // `context` must be the Printer given to set_printer_sink and must outlive that registration.
  static void sink(uint8_t b, void* context) {
    Printer& p = *static_cast<Printer*>(context);
    // Opening on the first byte means that a run which prints nothing creates no file. "ab" keeps
    // the output of earlier runs. With an empty path no file is opened and the bytes are just
    // counted.
    if (!p.file && !p.path.empty()) p.file = fopen(p.path.c_str(), "ab");
    if (p.file) fputc(b, p.file);
    ++p.bytes;
  }
  ~Printer() {
    // The sink is unhooked before the file is closed, since the platform still holds a pointer to
    // this object and could otherwise call into it after its end.
    pc::set_printer_sink(nullptr, nullptr);
    if (file) fclose(file);
  }
};

// The display front ends --display= names.
const char* const kDisplays[] = {
    "none",
#ifdef ZQ_HAVE_TERMINAL
    "terminal",
#endif
#ifdef ZQ_HAVE_WINDOW
    "window",
#endif
};

// Joins the names for the error message, for example "none, terminal, window" when both optional
// front ends are built.
std::string display_choices() {
  std::string list;
  for (const char* d : kDisplays) list += (list.empty() ? "" : ", ") + std::string(d);
  return list;
}

}  // namespace

// An explicit request wins and is never replaced. Otherwise the order is window, terminal, none,
// and `nowindow` collects the reason the window dropped out. Being empty, it means that the window
// is still possible.
DisplayChoice choose_display(const std::string& asked, const DisplayFacts& f) {
  std::string nowindow;
  if (!f.window_built) nowindow = "built without the window front end";
  else if (!f.desktop) nowindow = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  if (!asked.empty()) {
    // The choice remains "window" even though it cannot work; `why` carries the reason, which
    // --help prints.
    if (asked == "window" && !nowindow.empty()) return {asked, "asked for, but " + nowindow};
    return {asked, ""};
  }
  // This is the one place that asks window_opens, as the question may be costly. An empty function
  // counts as a no, with "no reason given" as its reason.
  if (nowindow.empty()) {
    std::string why;
    if (f.window_opens && f.window_opens(&why)) return {"window", ""};
    nowindow = "no window opens on the display (" + (why.empty() ? std::string("no reason given") : why) + ")";
  }
  // With neither variable set and a terminal at both ends, `why` reads "no window: neither DISPLAY
  // nor WAYLAND_DISPLAY is set; standard input and output are a terminal".
  if (f.terminal_built && f.terminal) return {"terminal", "no window: " + nowindow + "; standard input and output are a terminal"};
  return {"none", "no window: " + nowindow + "; " +
                      (f.terminal_built ? "standard input and output are not a terminal"
                                        : "built without the terminal front end")};
}

int run_main(int argc, char** argv) {
  pc::Adapter adapter = pc::Adapter::VGA;
  std::string displayname, keys, screendump, attrdump, screenshot, trace, printer = "LPT1.TXT";
  bool display_given = false, printer_given = false, stats = false, quiet = false, nomouse = false, help = false;
  // -1 means that --memory was not given; 0 is a valid value, so it cannot serve as the mark.
  long memory = -1;
  const char* program = nullptr;
  std::vector<std::string> drives;
  std::string com[2] = {"none", "none"};
  enum {
    // Starting at 256 keeps these values clear of the characters getopt_long can return, such as
    // 'h', ':' and '?'. The default case below also relies on it to tell long options from short
    // ones.
    kDisplay = 256, kKeys, kScreenDump, kAttrDump, kTrace, kPrinter, kDrive, kCom1, kCom2, kStats, kMemory,
    kQuiet, kVersion, kHelp, kErrors, kScreenshot, kAdapter, kMouse
  };
  static const option longopts[] = {{"display", required_argument, nullptr, kDisplay},
                                    {"keys", required_argument, nullptr, kKeys},
                                    {"screen-dump", required_argument, nullptr, kScreenDump},
                                    {"attr-dump", required_argument, nullptr, kAttrDump},
                                    {"screenshot", required_argument, nullptr, kScreenshot},
                                    {"adapter", required_argument, nullptr, kAdapter},
                                    {"trace", required_argument, nullptr, kTrace},
                                    {"printer", required_argument, nullptr, kPrinter},
                                    {"drive", required_argument, nullptr, kDrive},
                                    {"com1", required_argument, nullptr, kCom1},
                                    {"com2", required_argument, nullptr, kCom2},
                                    {"stats", no_argument, nullptr, kStats},
                                    {"memory", required_argument, nullptr, kMemory},
                                    {"mouse", required_argument, nullptr, kMouse},
                                    {"quiet", no_argument, nullptr, kQuiet},
                                    {"errors", no_argument, nullptr, kErrors},
                                    {"help", no_argument, nullptr, kHelp},
                                    {"version", no_argument, nullptr, kVersion},
                                    {nullptr, 0, nullptr, 0}};
  // "+": the options end at the program's name; what follows it is the
  // program's and ignored.
  optind = 1;
  opterr = 0;  // the messages below name the option as it was written
  int c;
  // The leading ':' in the option string makes a missing value come back as ':' instead of '?',
  // which gives it a message of its own.
  while ((c = getopt_long(argc, argv, "+:h", longopts, nullptr)) != -1) {
    const char* v = optarg;
    switch (c) {
      case 'h':
      // --help just sets a flag, so a --display that follows it still counts in the advice printed
      // later. --version and --errors return at once, before later options are looked at.
      case kHelp: help = true; break;
      case kVersion: printf("zqlib11 %s\n", ZQ_VERSION); return 0;
      case kErrors: list_errors(); return 0;
      case kDisplay: displayname = v; display_given = true; break;
      // Repeated --keys options are joined in the order given.
      case kKeys: keys += v; break;
      case kScreenDump: screendump = v; break;
      case kAttrDump: attrdump = v; break;
      case kScreenshot: screenshot = v; break;
      case kAdapter:
        if (strcmp(v, "vga") == 0) adapter = pc::Adapter::VGA;
        else if (strcmp(v, "ega") == 0) adapter = pc::Adapter::EGA;
        else if (strcmp(v, "cga") == 0) adapter = pc::Adapter::CGA;
        else {
          fprintf(stderr, "zqlib11: --adapter wants vga, ega or cga, not '%s'\n", v);
          return 2;
        }
        break;
      case kTrace: trace = v; break;
      case kPrinter: printer = v; printer_given = true; break;
      // Drives are collected here and mounted after poweron, in the order given.
      case kDrive: drives.push_back(v); break;
      case kCom1: com[0] = v; break;
      case kCom2: com[1] = v; break;
      case kStats: stats = true; break;
      case kQuiet: quiet = true; break;
      case kMouse:
        if (strcmp(v, "none") != 0) {
          fprintf(stderr, "zqlib11: --mouse takes only 'none', not '%s'\n", v);
          return 2;
        }
        nomouse = true;
        break;
      case kMemory: {
        char* end;
        memory = strtol(v, &end, 10);
        // Refuses an empty value, trailing characters ("64K" stops at the K), negative numbers and
        // anything above 16 * 1024 * 1024 = 16777216. A number too big for a long comes back from
        // strtol as the largest long, which also exceeds the limit.
        if (*v == 0 || *end != 0 || memory < 0 || memory > 16L * 1024 * 1024) {
          fprintf(stderr, "zqlib11: --memory wants a number of bytes up to 16777216, not '%s'\n", v);
          return 2;
        }
        break;
      }
      case ':':
        fprintf(stderr, "zqlib11: option '%s' needs a value (see --help)\n", argv[optind - 1]);
        return 2;
      default:
        // optopt tells three cases apart: for --stats=1 it is kStats, at least 256; for an unknown
        // -x it is the character 'x'; for an unknown long option it is 0, so the text is taken
        // from argv instead.
        if (optopt >= kDisplay) fprintf(stderr, "zqlib11: option '%s' takes no value (see --help)\n", argv[optind - 1]);
        else if (optopt) fprintf(stderr, "zqlib11: unknown option '-%c' (see --help)\n", optopt);
        else fprintf(stderr, "zqlib11: unknown option '%s' (see --help)\n", argv[optind - 1]);
        return 2;
    }
  }
  // Scanning stopped at the first word that is not an option, so optind points at the program
  // name, or equals argc when there is none and `program` stays null.
  if (optind < argc) program = argv[optind];
  if (help) {
    // The usage, then (on standard error: it is this machine's, not the
    // manual's) which front end a run would use here and why.
    fputs(kUsage, stdout);
    // Flushed so that the usage comes before the line on standard error when both go to the same
    // place.
    fflush(stdout);
    DisplayChoice choice = choose_display(display_given ? displayname : "", host_facts());
    if (!choice.why.empty()) fprintf(stderr, "Here: --display=%s (%s).\n", choice.name.c_str(), choice.why.c_str());
    else if (!display_given) fprintf(stderr, "Here: --display=%s.\n", choice.name.c_str());
#ifdef ZQ_HAVE_WINDOW
    // Working out the choice may have called window_available, so the window side is released
    // before leaving.
    window_release();
#endif
    return 0;
  }

  if (display_given) {
    bool known = false;
    // kDisplays holds just the front ends of this build, so asking for one that was left out is
    // refused here. Every name that passes has a branch below, which is why `frontend` is not null
    // when it is started.
    for (const char* d : kDisplays) known = known || displayname == d;
    if (!known) {
      fprintf(stderr, "zqlib11: --display wants one of: %s (not '%s')\n", display_choices().c_str(),
              displayname.c_str());
      return 2;
    }
  }
  DisplayFacts facts = host_facts();
  displayname = choose_display(display_given ? displayname : "", facts).name;
  Config config;
  // The test is needed because a std::string must not be assigned from a null pointer.
  if (program) config.program = program;
  std::unique_ptr<Frontend> frontend;
  if (displayname == "none") {
    frontend = make_headless(config);
#ifdef ZQ_HAVE_TERMINAL
  } else if (displayname == "terminal") {
    frontend = make_terminal(config);
#endif
#ifdef ZQ_HAVE_WINDOW
  } else if (displayname == "window") {
    frontend = make_window(config);
#endif
  }

  // Must come before the settings below, which change the state that the resets establish.
  poweron();
  if (memory >= 0) pc::set_free_memory(uint32_t(memory));
  pc::set_adapter(adapter);
  std::string error;
  for (const std::string& d : drives) {
    if (!pc::mount_drive_option(d, &error)) {
      fprintf(stderr, "zqlib11: --drive=%s: %s\n", d.c_str(), error.c_str());
      return 2;
    }
  }
  for (int port = 0; port < 2; ++port) {
    std::string name = port == 0 ? "COM1" : "COM2";
    // Failure is judged by the error text and not by the returned pointer, so text left from an
    // earlier step would be taken for a failure of this port.
    error.clear();
    std::unique_ptr<pc::SerialBackend> backend = pc::make_serial_backend(com[port], name, &error);
    if (!error.empty()) {
      fprintf(stderr, "zqlib11: --com%d=%s: %s\n", port + 1, com[port].c_str(), error.c_str());
      return 2;
    }
    // The platform takes ownership of the backend; port 0 is COM1 and port 1 is COM2.
    pc::set_com_backend(port, std::move(backend));
  }
  if (nomouse) pc::mouse_install(false);
  error.clear();
  if (!pc::queue_input(keys, &error)) {
    fprintf(stderr, "zqlib11: --keys: %s\n", error.c_str());
    return 2;
  }
  FILE* tracefp = nullptr;
  if (!trace.empty()) {
    tracefp = fopen(trace.c_str(), "w");
    if (!tracefp) {
      fprintf(stderr, "zqlib11: cannot write trace file '%s'\n", trace.c_str());
      return 2;
    }
  }
  struct stat st;
  // These messages explain the problem in host terms but do not return. The run goes on to
  // runprogram with the same path, and the exit status is settled there.
  if (!program) fputs("zqlib11: no program file given (see --help)\n", stderr);
  else if (stat(program, &st) == 0 && S_ISDIR(st.st_mode))
    fprintf(stderr, "zqlib11: '%s' is a folder, not a program file\n", program);
  else if (access(program, R_OK) != 0) fprintf(stderr, "zqlib11: cannot open program file '%s'\n", program);

  // The option errors above return before this point, while the terminal is still as the user left
  // it.
  bool up = frontend->start(&error);
  // A display named with --display gets no second try: its failure ends in the !up branch below.
  if (!up && !display_given && displayname == "window") {
    // The window was only the default: go on as if none could be opened.
    facts.window_opens = nullptr;
    // With desktop false, choose_display finds a reason against the window without asking again,
    // so it can return only "terminal" or "none".
    facts.desktop = false;
    displayname = choose_display("", facts).name;
    fprintf(stderr, "zqlib11: %s; using --display=%s\n", error.c_str(), displayname.c_str());
    // Null here stands for "terminal", which the next step creates. The assignment also destroys
    // the window front end that failed to start.
    frontend = displayname == "none" ? make_headless(config) : nullptr;
#ifdef ZQ_HAVE_TERMINAL
    if (!frontend) frontend = make_terminal(config);
#endif
    up = frontend->start(&error);
  }
  if (!up) {
    fprintf(stderr, "zqlib11: %s\n", error.c_str());
    if (tracefp) fclose(tracefp);
    return 2;
  }
  // The platform gets a plain pointer while `frontend` keeps ownership, so the host is cleared
  // again after stop(), before the object goes away.
  pc::set_host(frontend.get());
  Printer lpt;
  lpt.path = printer;
  pc::set_printer_sink(Printer::sink, &lpt);
  // Installed once the front end is up, so that these signals become requests to end the run and
  // the steps after it, such as stop() and the dumps, still happen.
  signal(SIGINT, onsigint);
  signal(SIGTERM, onsigterm);
  signal(SIGHUP, onsigterm);
  // A reader that goes away (standard output piped into head, a serial file
  // written into a pipe) makes writes fail instead of killing the run
  // before its files are closed.
  signal(SIGPIPE, SIG_IGN);

  tracefile = tracefp;
  // Remains 0 when runprogram returns normally; a RunEnd brings its own status.
  int status = 0;
  // A steady clock is not moved by changes to the system time. The measured span includes loading
  // the program, not just executing it.
  auto started = std::chrono::steady_clock::now();
  try {
    runprogram(program);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Cleared before the file is closed, so that nothing can write a statement to a closed stream.
  tracefile = nullptr;
  if (tracefp) fclose(tracefp);

  // The final screen is presented first, because stop() gives the terminal or window back. The
  // messages and dumps below then go to a terminal that is in its normal state.
  frontend->flush();
  frontend->stop();
  pc::set_host(nullptr);
  // With the default actions back, Ctrl+C during the dumps below ends the process at once instead
  // of setting a break that no program is there to take.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);

  if (!screendump.empty() && !writefile(screendump, screentext()))
    fprintf(stderr, "zqlib11: cannot write screen dump '%s'\n", screendump.c_str());
  // Headless, the screen is the run's output: written after what the program
  // sent to DOS standard output, without the blank rows at its foot.
  if (displayname == "none" && screendump.empty() && !quiet) {
    // Newlines at the end are cut down to one: "A\n\n\n" becomes "A\n". An entirely blank screen
    // shrinks to a single "\n", which the test below turns into no output.
    std::string text = screentext();
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') text.pop_back();
    if (text == "\n") text.clear();
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
  }
  // Both conditions are needed: the status alone could also come from a real Ctrl-Break, which
  // needs no explanation.
  if (frontend->input_ran_out() && status == kBreakStatus)
    fputs("zqlib11: no more keys: ended as Ctrl-Break\n", stderr);
  if (!attrdump.empty() && !writefile(attrdump, attrtext()))
    fprintf(stderr, "zqlib11: cannot write attribute dump '%s'\n", attrdump.c_str());
  // The picture is drawn from the emulated display and not from the front end, so it works after
  // stop() and without a window.
  if (!screenshot.empty()) {
    pc::Image picture;
    pc::render(pc::display, pc::RenderOptions{}, &picture);
    if (!pc::write_png(screenshot, picture, &error))
      fprintf(stderr, "zqlib11: cannot write screenshot '%s': %s\n", screenshot.c_str(), error.c_str());
  }
  if (unwrittenfiles)
    fprintf(stderr, "zqlib11: %d file(s) could not be written completely when the run ended\n", unwrittenfiles);
  // The rate is given as 0 when no time was measured, which avoids a division by zero.
  if (stats)
    fprintf(stderr, "statements: %llu  seconds: %.3f  statements/s: %.0f\n", (unsigned long long)statementcount,
            seconds, seconds > 0 ? double(statementcount) / seconds : 0.0);
  // Said only for the default file name, since a user who gave --printer knows where the output
  // went.
  if (lpt.bytes && !printer_given)
    fprintf(stderr, "zqlib11: printer output appended to %s\n", printer.c_str());
  // Keeps the low 8 bits, which is what a process can report: error 300 gives 300 - 256 = 44.
  return status & 0xFF;
}

}  // namespace fe
}  // namespace zq
