// The headless front end: the emulated screen lives in memory only; DOS
// standard output is mirrored to the process's standard output; a program
// that waits for a key with none queued ends as Ctrl-Break would.
#include "frontends/frontend.h"
#include "platform/pc.h"

namespace zq::fe {

void Frontend::stdout_bytes(const char* bytes, size_t n) {
  if (config_.mirror_stdout) {
    fwrite(bytes, 1, n, stdout);
    fflush(stdout);
  }
}

int Frontend::stdin_byte() { return fgetc(stdin); }

void Frontend::printer_byte(uint8_t b) {
  if (!printer_ && !config_.printer_path.empty()) printer_ = fopen(config_.printer_path.c_str(), "ab");
  if (printer_) fputc(b, printer_);
  ++printed_;
}

Frontend::~Frontend() {
  if (printer_) fclose(printer_);
}

namespace {

class Headless final : public Frontend {
 public:
  using Frontend::Frontend;
  void poll() override {}
  bool idle() override { return pc::key_waiting() || pc::break_pending(); }
  void flush() override { fflush(stdout); }
};

}  // namespace

std::unique_ptr<Frontend> make_headless(const Config& config) {
  Config c = config;
  c.mirror_stdout = true;
  return std::make_unique<Headless>(c);
}

}  // namespace zq::fe
