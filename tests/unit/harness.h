// Running programs in-process for unit tests: power-on state, a headless
// host that records standard output and printer bytes, the end status.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zqtest {

struct Result {
  int status = 0;          // RunEnd status (the full error number), 0 after END
  std::string out;         // DOS standard output
  std::string printer;     // bytes sent to the printer
};

// A complete program file (stub and image) run with `keys` queued.
Result run_file(const std::vector<uint8_t>& file, const std::string& keys = "");
// Assemble `source` (the test fails on assembly errors) and run it.
Result run_source(const std::string& source, const std::string& keys = "");
// The complete program file for `source`.
std::vector<uint8_t> assemble(const std::string& source);
// Write bytes to a file in the current directory.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Row `row` (0-based) of the emulated screen, trailing blanks removed.
std::string screen_row(int row);
// The value of string variable `n`.
std::string strvar(unsigned n);

// A fresh scratch folder made the current folder, which is the emulated C:
// drive; leave() goes back and removes it. The whole test process works in
// one (tests running in parallel share no files), and each ScratchTest in
// another of its own.
struct Scratch {
  std::string old, dir;
  void enter();
  void leave();
};

class ScratchTest : public ::testing::Test, protected Scratch {
 protected:
  void SetUp() override { enter(); }
  void TearDown() override { leave(); }
};

}  // namespace zqtest
