// Varnholt, the Engine: reads an input file, fits the model, writes the listing.
#include <iostream>
#include <string>
#include <vector>

#include "fitter/invocation.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kv::fit::runEngine(args, std::cin, std::cout, std::cerr);
}
