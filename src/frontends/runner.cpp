// The command line of zqlib11: options, the front end, the run, and what is
// written when it ends.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "frontends/runner.h"

#include "console/console.h"
#include "expr/expr.h"
#include "files/files.h"
#include "frontends/frontend.h"
#include "graphics/graphics.h"
#include "interp/interp.h"
#include "loader/loader.h"
#include "serial/serial.h"
#include "storage/storage.h"
#include "ui/ui.h"
#include "platform/dosfs.h"
#include "platform/pc.h"
#include "platform/uart.h"

namespace zq {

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
  toprow = 1;
  leftcol = 1;
  execute(0);
  cleanup();
  pc::bios_set_cursor_visible(true);
}
}  // namespace

void runprogram(const char* path) {
  readrt(path, 0);
  run();
}

void runimage(const uint8_t* file, size_t size) {
  readimage(file, size, 0);
  run();
}

namespace fe {

namespace {

const char kUsage[] =
    "usage: zqlib11 [options] PROGRAM [arguments, ignored]\n"
    "Runs a compiled program file (launcher stub followed by the program image).\n"
    "\n"
    "options:\n"
    "  --display=MODE       none (no window, no terminal: the screen lives in memory)\n"
#ifdef ZQ_HAVE_TERMINAL
    "                       terminal (the default when standard output is a terminal)\n"
#endif
    "  --keys=TEXT          keys typed before the program starts; {Enter} {Esc} {Tab} {Bksp}\n"
    "                       {Left} {Right} {Up} {Down} {Home} {End} {Ins} {Del} {PgUp} {PgDn}\n"
    "                       {F1}..{F12} name special keys, {{ is a literal {; other\n"
    "                       characters (UTF-8) are their code page 437 characters\n"
    "  --screen-dump=FILE   write the text screen to FILE when the run ends (UTF-8)\n"
    "  --attr-dump=FILE     write the screen's attribute bytes to FILE, in hex\n"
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
    "  --help, --version\n"
    "\n"
    "Exit status: 0 after a normal end; the low 8 bits of the error number after an\n"
    "untrapped run-time error or a loading failure; 130 after Ctrl-Break.\n";

void onsigint(int) { pc::request_break(); }
void onsigterm(int) { pc::force_break(); }

void keysink(uint16_t word) { pc::key_push(word); }

bool writefile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

std::string screentext() {
  std::string out;
  for (int r = 0; r < pc::kRows; ++r) {
    std::string line;
    for (int c = 0; c < pc::kCols; ++c) pc::append_utf8(&line, pc::cp437_to_unicode(pc::display.cells[r][c].ch));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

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
  static void sink(uint8_t b, void* context) {
    Printer& p = *static_cast<Printer*>(context);
    if (!p.file && !p.path.empty()) p.file = fopen(p.path.c_str(), "ab");
    if (p.file) fputc(b, p.file);
    ++p.bytes;
  }
  ~Printer() {
    pc::set_printer_sink(nullptr, nullptr);
    if (file) fclose(file);
  }
};

bool startswith(const char* arg, const char* prefix, const char** value) {
  size_t n = strlen(prefix);
  if (strncmp(arg, prefix, n) != 0) return false;
  *value = arg + n;
  return true;
}

}  // namespace

int run_main(int argc, char** argv) {
  std::string displayname, keys, screendump, attrdump, trace, printer = "LPT1.TXT";
  bool printer_given = false, stats = false;
  long memory = -1;
  const char* program = nullptr;
  std::vector<std::string> drives;
  std::string com[2] = {"none", "none"};
  for (int i = 1; i < argc && !program; ++i) {
    const char* a = argv[i];
    const char* v;
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else if (strcmp(a, "--version") == 0) {
      printf("zqlib11 %s\n", "0.1.0");
      return 0;
    } else if (startswith(a, "--display=", &v)) {
      displayname = v;
    } else if (startswith(a, "--keys=", &v)) {
      keys += v;
    } else if (startswith(a, "--screen-dump=", &v)) {
      screendump = v;
    } else if (startswith(a, "--attr-dump=", &v)) {
      attrdump = v;
    } else if (startswith(a, "--trace=", &v)) {
      trace = v;
    } else if (startswith(a, "--printer=", &v)) {
      printer = v;
      printer_given = true;
    } else if (startswith(a, "--drive=", &v)) {
      drives.push_back(v);
    } else if (startswith(a, "--com1=", &v)) {
      com[0] = v;
    } else if (startswith(a, "--com2=", &v)) {
      com[1] = v;
    } else if (strcmp(a, "--stats") == 0) {
      stats = true;
    } else if (startswith(a, "--memory=", &v)) {
      char* end;
      memory = strtol(v, &end, 10);
      if (*v == 0 || *end != 0 || memory < 0 || memory > 16L * 1024 * 1024) {
        fprintf(stderr, "zqlib11: --memory wants a number of bytes up to 16777216, not '%s'\n", v);
        return 2;
      }
    } else if (a[0] == '-' && a[1] == '-') {
      fprintf(stderr, "zqlib11: unknown option '%s' (see --help)\n", a);
      return 2;
    } else {
      program = a;
    }
  }

  if (displayname.empty()) {
#ifdef ZQ_HAVE_TERMINAL
    displayname = isatty(STDOUT_FILENO) && isatty(STDIN_FILENO) ? "terminal" : "none";
#else
    displayname = "none";
#endif
  }
  Config config;
  std::unique_ptr<Frontend> frontend;
  if (displayname == "none") {
    frontend = make_headless(config);
#ifdef ZQ_HAVE_TERMINAL
  } else if (displayname == "terminal") {
    frontend = make_terminal(config);
#endif
  } else {
    fprintf(stderr, "zqlib11: unknown display '%s' (see --help)\n", displayname.c_str());
    return 2;
  }

  poweron();
  if (memory >= 0) pc::set_free_memory(uint32_t(memory));
  std::string error;
  for (const std::string& d : drives) {
    if (!pc::mount_drive_option(d, &error)) {
      fprintf(stderr, "zqlib11: --drive=%s: %s\n", d.c_str(), error.c_str());
      return 2;
    }
  }
  for (int port = 0; port < 2; ++port) {
    std::string name = port == 0 ? "COM1" : "COM2";
    error.clear();
    std::unique_ptr<pc::SerialBackend> backend = pc::make_serial_backend(com[port], name, &error);
    if (!error.empty()) {
      fprintf(stderr, "zqlib11: --com%d=%s: %s\n", port + 1, com[port].c_str(), error.c_str());
      return 2;
    }
    pc::set_com_backend(port, std::move(backend));
  }
  if (!pc::parse_keys(keys, &error, keysink)) {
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
  if (!program) fputs("zqlib11: no program file given (see --help)\n", stderr);
  else if (access(program, R_OK) != 0) fprintf(stderr, "zqlib11: cannot open program file '%s'\n", program);

  if (!frontend->start(&error)) {
    fprintf(stderr, "zqlib11: %s\n", error.c_str());
    if (tracefp) fclose(tracefp);
    return 2;
  }
  pc::set_host(frontend.get());
  Printer lpt;
  lpt.path = printer;
  pc::set_printer_sink(Printer::sink, &lpt);
  signal(SIGINT, onsigint);
  signal(SIGTERM, onsigterm);
  signal(SIGHUP, onsigterm);
  // A reader that goes away (standard output piped into head, a serial file
  // written into a pipe) makes writes fail instead of killing the run
  // before its files are closed.
  signal(SIGPIPE, SIG_IGN);

  tracefile = tracefp;
  int status = 0;
  auto started = std::chrono::steady_clock::now();
  try {
    runprogram(program);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  tracefile = nullptr;
  if (tracefp) fclose(tracefp);

  frontend->flush();
  frontend->stop();
  pc::set_host(nullptr);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);

  if (!screendump.empty() && !writefile(screendump, screentext()))
    fprintf(stderr, "zqlib11: cannot write screen dump '%s'\n", screendump.c_str());
  if (!attrdump.empty() && !writefile(attrdump, attrtext()))
    fprintf(stderr, "zqlib11: cannot write attribute dump '%s'\n", attrdump.c_str());
  if (unwrittenfiles)
    fprintf(stderr, "zqlib11: %d file(s) could not be written completely when the run ended\n", unwrittenfiles);
  if (stats)
    fprintf(stderr, "statements: %llu  seconds: %.3f  statements/s: %.0f\n", (unsigned long long)statementcount,
            seconds, seconds > 0 ? double(statementcount) / seconds : 0.0);
  if (lpt.bytes && !printer_given)
    fprintf(stderr, "zqlib11: printer output appended to %s\n", printer.c_str());
  return status & 0xFF;
}

}  // namespace fe
}  // namespace zq
