// The compiled part of the Python package reduvav.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(_reduvav, m) { m.doc() = "The Reduvav program's fit and batch run, for the reduvav package."; }
