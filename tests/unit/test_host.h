// The one stand-in for a front end in tests: records DOS standard output,
// standard error and printer bytes, has no standard input, counts its turns
// and waits. Input can come while keys are queued, or always when
// `input_can_come` is set; `on_poll` (if set) runs at every turn.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace zqtest {

class TestHost final : public zq::pc::Host {
 public:
  std::string out, err, printer;
  int polls = 0, idles = 0;
  bool input_can_come = false;
  void (*on_poll)(TestHost&) = nullptr;

  // Installs itself as the host and the printer sink; removes both when gone.
  TestHost() {
    zq::pc::set_host(this);
    zq::pc::set_printer_sink(&TestHost::print, this);
  }
  ~TestHost() override {
    zq::pc::set_host(nullptr);
    zq::pc::set_printer_sink(nullptr, nullptr);
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  void poll() override {
    ++polls;
    if (on_poll) on_poll(*this);
  }
  bool idle() override {
    ++idles;
    return input_can_come || zq::pc::key_waiting();
  }
  void stdout_bytes(const char* b, size_t n) override { out.append(b, n); }
  void stderr_bytes(const char* b, size_t n) override { err.append(b, n); }
  int stdin_byte() override { return -1; }
  void flush() override {}

 private:
  static void print(uint8_t b, void* self) { static_cast<TestHost*>(self)->printer.push_back(char(b)); }
};

}  // namespace zqtest
