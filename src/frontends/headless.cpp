// The headless front end: the emulated screen lives in memory only; DOS
// standard output is mirrored to the process's standard output; a program
// that waits for a key with none queued ends as Ctrl-Break would.
#include "frontends/frontend.h"
#include "platform/pc.h"
#include "platform/uart.h"

namespace zq::fe {

void Frontend::stdout_bytes(const char* bytes, size_t n) {
  if (config_.mirror_stdout) {
    fwrite(bytes, 1, n, stdout);
    fflush(stdout);
  }
}

void Frontend::stderr_bytes(const char* bytes, size_t n) {
  if (config_.mirror_stdout) {
    fwrite(bytes, 1, n, stderr);
    fflush(stderr);
  }
}

int Frontend::stdin_byte() { return fgetc(stdin); }

namespace {

class Headless final : public Frontend {
 public:
  using Frontend::Frontend;
  void poll() override {}
  // No key can come, but while a serial line is connected the program may be
  // serving it between its polls for keys: wait a little on the line instead
  // of ending the run.
  bool idle() override {
    if (!pc::input_can_arrive()) {
      ran_out_ = true;
      return false;
    }
    if (!pc::key_waiting() && !pc::script_pending() && !pc::break_pending()) pc::uart_wait(2);
    return true;
  }
  void flush() override { fflush(stdout); }
  bool input_ran_out() const override { return ran_out_; }

 private:
  bool ran_out_ = false;
};

}  // namespace

std::unique_ptr<Frontend> make_headless(const Config& config) {
  Config c = config;
  c.mirror_stdout = true;
  return std::make_unique<Headless>(c);
}

}  // namespace zq::fe
