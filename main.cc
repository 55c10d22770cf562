// torvel: one step of a callbook dialogue, started by the host for each line.
#include "driver/run.h"

int main(int argc, char** argv) { torvel::run(argc, argv); }
