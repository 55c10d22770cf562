// torvel: one step of a callbook dialogue, started by the host for each line.
#include "driver/step.h"

int main(int argc, char** argv) { torvel::take_step(argc, argv); }
