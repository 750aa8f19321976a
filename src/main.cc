/*
 * Passes the process arguments to ruv::cli::Main, whose result becomes the exit status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return ruv::cli::Main(argc, argv); }
