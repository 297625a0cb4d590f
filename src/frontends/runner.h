// The runner: the one place that builds and starts the subsystems. Power-on
// state, the run sequence of `main` and the whole command line of zqlib11.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zq {

// Every subsystem and the emulated PC back to power-on state, then the
// start-up defaults of `main` (screen extent, text window, colours, modes).
void poweron();
// `main`'s part of a run: load the program and execute it. Ends normally
// (returns) or by throwing RunEnd.
void runprogram(const char* path);
// The same for a program file already in memory (stub and image).
void runimage(const uint8_t* file, size_t size);

namespace fe {
// The whole command line of zqlib11; returns the exit status.
int run_main(int argc, char** argv);
}  // namespace fe

}  // namespace zq
