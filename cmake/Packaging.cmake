# The Debian package of the three programs and the manual page (cpack -G DEB).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reduvav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fit trend models to measured time series")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "For every series of a list, reduvav fits a model of up to five exponential
components with seasonal harmonics and reports how strongly the main
component falls. reduvav-report writes a web page of a run's results,
reduvav-shard spreads a long batch over several hosts.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Reduvav maintainers <maintainers@users.noreply.c-seed-c703ac7d.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link (C++, OpenMP) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# reduvav-shard is a Python script; it runs the shards through GNU parallel or
# a job array. reduvav-report draws its charts itself. The Python module is
# built for the interpreter of the build, and needs numpy to load and pandas
# for its frames.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print('%d.%d' % sys.version_info[:2])"
  OUTPUT_VARIABLE REDUVAV_PY_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
if(TARGET _reduvav AND REDUVAV_PY_VERSION)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" REDUVAV_PY_MINOR "${REDUVAV_PY_VERSION}")
  math(EXPR REDUVAV_PY_NEXT "${REDUVAV_PY_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${REDUVAV_PY_VERSION}), python3 (<< 3.${REDUVAV_PY_NEXT}), python3-numpy, python3-pandas")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel")
# The Python module's compiled files are made on install and removed with
# the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/debian/postinst;${CMAKE_CURRENT_LIST_DIR}/debian/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Programs without their symbol tables, as Debian ships them.
set(CPACK_STRIP_FILES ON)
include(CPack)
