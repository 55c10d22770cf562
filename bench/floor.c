/* The floor of one process run: a static C program that prints one line and
   exits. Every other time in the benchmark table is also given as a ratio to
   this one's, measured in the same rounds. */
#include <stdio.h>

int main(void) {
  fputs("floor\n", stdout);
  return 0;
}
