# The Debian package of the three programs, their manual pages, the Python
# module and the documentation with the example (cpack -G DEB).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reduvav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fit trend models to measured time series")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "reduvav analyses the long-term trend of measured time series in batches of
hundreds of stations. For every series of a list it fits a model of up to
five exponential components, each with its own seasonal harmonics (a grid
search over the exponent coefficients, linear least squares for the
amplitudes), optionally refined by bounded least squares with standard
errors, and writes a result file per series and a statistics table: how
much the trend falls or rises over the period, the seasonal swing and its
phase, the spread of the residues.
reduvav-report turns a run's results into a static web page of charts,
reduvav-shard spreads a long batch over several hosts, and the Python module
reduvav gives runs and fits as pandas frames.")
set(REDUVAV_PACKAGE_MAINTAINER "Reduvav maintainers <maintainers@reduvav.org>" CACHE STRING
  "Maintainer field of the Debian package (name <address>)")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${REDUVAV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Debian revision is the one of the changelog's newest entry, which has to
# be one for this version.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog REDUVAV_CHANGELOG_HEAD LIMIT_COUNT 1)
if(REDUVAV_CHANGELOG_HEAD MATCHES "^reduvav \\(([^)]+)-([^-)]+)\\)")
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(WARNING "cmake/debian/changelog: the newest entry is for ${CMAKE_MATCH_1}, not for ${PROJECT_VERSION}; "
      "add one before building the package")
  endif()
else()
  message(FATAL_ERROR "cmake/debian/changelog does not begin with an entry 'reduvav (VERSION-REVISION) ...'")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# What lintian is told to accept, each entry with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME reduvav)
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
