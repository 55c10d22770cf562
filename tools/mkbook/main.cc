// torvel-mkbook: builds callbook and white-pages files for Torvel.
#include <iostream>
#include <string>
#include <vector>

#include "tools/mkbook/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return torvel::mkbook::run_mkbook(args, std::cout, std::cerr);
}
