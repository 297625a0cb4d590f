// What the fuzz targets share: a host with a statement budget and a key
// queue, a scratch folder per process, and running a program from its file
// or its assembler source. The targets themselves stay a few lines each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zqfuzz {

// The process's scratch folder, made the current folder (the emulated C:
// drive) on first use and removed at exit.
const std::string& scratch();

// Remove a folder and everything in it; make it again, empty.
void fresh_folder(const std::string& path);

// Run a complete program file (stub and image) headless from power-on, with
// the scratch folder emptied first as its C: drive. The
// keys are handed over one at a time whenever the program waits for one;
// after the last one a wait for a key ends the run as headless does. About
// 12,000 statements are run at most (a break is forced at the third turn of
// the statement loop), so a unit takes milliseconds.
void run_file(const std::vector<uint8_t>& file, const std::vector<uint16_t>& keys = {});

// What a run left that a program or its user can see: the end status, the
// statements executed, the screen (text cells, cursor, pixels), the bytes of
// standard output and error, the numeric variables and the files in C:.
struct Outcome {
  int status = 0;
  uint64_t statements = 0;
  std::vector<uint8_t> screen, pixels, variables;
  std::string out;
  std::map<std::string, std::string> files;
};

// run_file with the clock stopped, keeping what the run left.
Outcome run_file_outcome(const std::vector<uint8_t>& file, const std::vector<uint16_t>& keys = {});

// The same with a command-line input script (--keys: keys and mouse events)
// queued at power-on; false, not run, when the script is refused.
bool run_script(const std::vector<uint8_t>& file, const std::string& script);

// Assemble `source` and run it as run_file does; false if it does not assemble.
bool run_source(const std::string& source, const std::vector<uint16_t>& keys = {});

// Bytes as an assembler string literal, quotes included.
std::string quoted(const uint8_t* data, size_t size);

// Key words for fuzz bytes: most bytes type their character; the top eight
// are the editing keys (Left, Right, Del, Bksp, Enter, Home, F1, Esc).
std::vector<uint16_t> keys_of(const uint8_t* data, size_t size);

}  // namespace zqfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
