/*
 * Turns assembler source into a program file, runs it from power-on state and gathers the end
 * status and captured output in a Result. strvar and screen_row read global interpreter state
 * instead, so they describe the latest run and must be called before another one starts. Scratch
 * changes the current folder of the whole process, so enter and leave have to pair up.
 */
#include "harness.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "asm.h"
#include "interp/interp.h"
#include "frontends/runner.h"
#include "loader/loader.h"
#include "platform/dosfs.h"
#include "platform/pc.h"
#include "storage/storage.h"

namespace zqtest {

namespace {

// Every test process works in a scratch folder of its own, so that tests
// running in parallel never share the files they write (and the emulated C:
// drive, which is the current folder at power-on, is empty at the start).
class ScratchFolder : public ::testing::Environment {
 public:
  void SetUp() override { scratch.enter(); }
  void TearDown() override { scratch.leave(); }

 private:
  Scratch scratch;
};
::testing::Environment* const g_scratch = ::testing::AddGlobalTestEnvironment(new ScratchFolder);

}  // namespace

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::vector<uint8_t> assemble(const std::string& source) {
  zq::asmb::Assembled a = zq::asmb::assemble(source, "test");
  // Not fatal: the test is marked failed, but the file is still returned and run_source goes on to
  // run it.
  for (const std::string& e : a.errors) ADD_FAILURE() << e;
  return a.file;
}

Result run_file(const std::vector<uint8_t>& file, const std::string& keys) {
  Result r;
  zq::poweron();
  std::string error;
  EXPECT_TRUE(zq::pc::queue_input(keys, &error)) << error;
  {
    TestHost host;
    try {
      zq::runimage(file.data(), file.size());
    } catch (const zq::RunEnd& end) {
      r.status = end.status;
    }
    // Must happen inside this block, since the host and its buffers are gone after it.
    r.out = std::move(host.out);
    r.printer = std::move(host.printer);
  }
  return r;
}

Result run_source(const std::string& source, const std::string& keys) { return run_file(assemble(source), keys); }

std::string strvar(unsigned n) {
  char text[zq::kTextBuf];
  double d;
  uint32_t len = 0, pos = 0;
  zq::getdata(zq::kind::StrVar, n, &d, text, &len, &pos);
  // Built from the reported length, so zero bytes inside the string survive.
  return std::string(text, len);
}

void Scratch::enter() {
  old = std::filesystem::current_path();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zqtest-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  dir = buf.data();
  std::filesystem::current_path(dir);
  zq::pc::dosfs_reset();
}

void Scratch::leave() {
  std::error_code ec;
  // Step out before deleting the folder; for a ScratchTest, old is the process-wide scratch
  // folder.
  std::filesystem::current_path(old, ec);
  EXPECT_FALSE(ec) << ec.message();
  std::filesystem::remove_all(dir, ec);
  zq::pc::dosfs_reset();
}


// Only spaces are trimmed, so a row of blanks gives "" while trailing cells holding 0 stay.
std::string screen_row(int row) {
  std::string s;
  for (int c = 0; c < zq::pc::kCols; ++c) s.push_back(char(zq::pc::display.cells[row][c].ch));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace zqtest
