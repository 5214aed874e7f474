# SPDX-License-Identifier: MIT
# The packages carry the project's one version (CMakeLists.txt's project()):
# python/pyproject.toml, web/package.json and web/package-lock.json.
#   cmake -DVERSION=... -DSOURCE=... -P check_versions.cmake
file(READ ${SOURCE}/python/pyproject.toml pyproject)
string(REGEX MATCH "\nversion = \"([^\"]*)\"" _ "${pyproject}")
set(found "python/pyproject.toml=${CMAKE_MATCH_1}")
file(READ ${SOURCE}/web/package.json package)
string(JSON npm GET "${package}" version)
list(APPEND found "web/package.json=${npm}")
file(READ ${SOURCE}/web/package-lock.json lock)
string(JSON locked GET "${lock}" version)
list(APPEND found "web/package-lock.json=${locked}")
foreach(entry IN LISTS found)
  string(REGEX REPLACE "^[^=]*=" "" v "${entry}")
  if(NOT v STREQUAL VERSION)
    message(FATAL_ERROR "${entry}, but the project's version is ${VERSION} (CMakeLists.txt)")
  endif()
endforeach()
message(STATUS "every package says ${VERSION}")
