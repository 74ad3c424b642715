/*
 * Passes the command line to lib::run, whose result becomes the exit status.
 */
#include "lib/run.h"

int main(int argc, char** argv) { return lib::run(argc, argv); }
