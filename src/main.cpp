#include <iostream>

#include "Reduvav.h"

int main() { return REDUVAV::run(std::cout, std::cerr); }
