// The program reduvav: one batch run in the current directory.
#include <iostream>

#include "Reduvav.h"

int main() { return REDUVAV::run(std::cout, std::cerr); }
