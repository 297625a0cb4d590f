/*
 * Passes the command line to run_main and returns its exit status.
 */
#include "frontends/runner.h"

int main(int argc, char** argv) { return zq::fe::run_main(argc, argv); }
