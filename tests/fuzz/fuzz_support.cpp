#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "asm.h"
#include "interp/interp.h"
#include "interp/run.h"
#include "storage/storage.h"
#include "limits.h"
#include "frontends/runner.h"
#include "platform/pc.h"

namespace zqfuzz {

namespace {

namespace fs = std::filesystem;

// Turns of the statement loop (every kPollInterval statements) before a
// break is forced.
constexpr int kTurns = 3;
// Waits with no key left to hand over (a program waiting on something else).
constexpr int kWaits = 100;

class Host final : public zq::pc::Host {
 public:
  std::deque<uint16_t> keys;
  int turns = 0, waits = 0;
  std::string* out = nullptr;  // standard output and error, when kept

  void poll() override {
    if (++turns >= kTurns) zq::pc::force_break();
  }
  // A wait for input: the next key, or the end of the run when none is left.
  bool idle() override {
    while (!keys.empty()) {
      uint16_t k = keys.front();
      keys.pop_front();
      if (zq::pc::key_push(k)) return true;
    }
    if (++waits >= kWaits) zq::pc::force_break();
    return zq::pc::input_can_arrive();
  }
  void stdout_bytes(const char* b, size_t n) override {
    if (out) out->append(b, n);
  }
  void stderr_bytes(const char* b, size_t n) override {
    if (out) out->append(b, n);
  }
  int stdin_byte() override { return -1; }
  void flush() override {}
};

std::string g_scratch;

void remove_scratch() {
  if (g_scratch.empty()) return;
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(ec), ec);
  fs::remove_all(g_scratch, ec);
}

}  // namespace

const std::string& scratch() {
  if (g_scratch.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "zqfuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    g_scratch = tmpl;
    fs::current_path(g_scratch);
    std::atexit(remove_scratch);
  }
  return g_scratch;
}

void fresh_folder(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  fs::create_directories(path, ec);
}

namespace {

template <class T>
void append_bytes(std::vector<uint8_t>* to, const T* data, size_t count) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  to->insert(to->end(), p, p + count * sizeof(T));
}

void keep(Outcome* o) {
  o->statements = zq::statementcount;
  const zq::pc::Display& d = zq::pc::display;
  append_bytes(&o->screen, &d.cells[0][0], sizeof d.cells / sizeof d.cells[0][0]);
  append_bytes(&o->screen, &d.row, 1);
  append_bytes(&o->screen, &d.col, 1);
  o->pixels = d.pixels;
  append_bytes(&o->variables, zq::runtimeintvars.data(), zq::runtimeintvars.size());
  append_bytes(&o->variables, zq::runtimelongvars.data(), zq::runtimelongvars.size());
  append_bytes(&o->variables, zq::runtimedvars.data(), zq::runtimedvars.size());
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(scratch(), ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::string name = fs::relative(it->path(), scratch(), ec).string(), body;
    if (it->is_regular_file(ec)) {
      if (FILE* f = std::fopen(it->path().c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) body.append(buf, n);
        std::fclose(f);
      }
    }
    o->files[name] = body;
  }
}

// Power-on, then `prepare` (false: no run), then the program; what it left
// goes to `outcome` when given.
template <class F>
bool run(const std::vector<uint8_t>& file, const std::vector<uint16_t>& keys, F prepare,
         Outcome* outcome = nullptr) {
  // Files the program makes land in the scratch folder (the C: drive); each
  // run starts with it empty, so that what a unit does does not depend on
  // the units before it (a folder filling up over a campaign slowed its
  // directory searches down to seconds).
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(scratch(), ec)) fs::remove_all(e.path(), ec);
  zq::poweron();
  if (!prepare()) return false;
  Host host;
  host.keys.assign(keys.begin(), keys.end());
  if (outcome) host.out = &outcome->out;
  zq::pc::set_host(&host);
  try {
    zq::runimage(file.data(), file.size());
  } catch (const zq::RunEnd& end) {
    if (outcome) outcome->status = end.status;
  }
  zq::pc::set_host(nullptr);
  if (outcome) keep(outcome);
  return true;
}

}  // namespace

void run_file(const std::vector<uint8_t>& file, const std::vector<uint16_t>& keys) {
  run(file, keys, [] { return true; });
}

Outcome run_file_outcome(const std::vector<uint8_t>& file, const std::vector<uint16_t>& keys) {
  static const zq::pc::DateTime kMoment{1991, 6, 14, 9, 30, 15, 50};
  zq::pc::stop_clock(&kMoment);
  Outcome o;
  run(file, keys, [] { return true; }, &o);
  zq::pc::stop_clock(nullptr);
  return o;
}

bool run_script(const std::vector<uint8_t>& file, const std::string& script) {
  return run(file, {}, [&] {
    std::string error;
    return zq::pc::queue_input(script, &error);
  });
}

bool run_source(const std::string& source, const std::vector<uint16_t>& keys) {
  zq::asmb::Assembled a = zq::asmb::assemble(source, "fuzz");
  if (!a.ok()) return false;
  run_file(a.file, keys);
  return true;
}

std::string quoted(const uint8_t* data, size_t size) {
  std::string s = "\"";
  for (size_t i = 0; i < size; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", data[i]);
    s += hex;
  }
  return s + "\"";
}

std::vector<uint16_t> keys_of(const uint8_t* data, size_t size) {
  namespace scan = zq::pc::scan;
  static const uint16_t editing[8] = {scan::Left << 8, scan::Right << 8, scan::Del << 8,
                                      (scan::Bksp << 8) | 8, (scan::Enter << 8) | 13, scan::Home << 8,
                                      scan::F1 << 8, (scan::Esc << 8) | 27};
  std::vector<uint16_t> keys;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    if (b >= 0xF8) {
      keys.push_back(editing[b - 0xF8]);
    } else {
      uint16_t k = zq::pc::key_for_char(b);
      keys.push_back(k ? k : b);
    }
  }
  return keys;
}

}  // namespace zqfuzz
