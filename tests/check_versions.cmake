# SPDX-License-Identifier: MIT
# The packages carry the project's one version (CMakeLists.txt's project()):
# python/pyproject.toml, web/package.json, web/package-lock.json and
# debian/changelog's latest entry (a native package: no Debian revision).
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
file(STRINGS ${SOURCE}/debian/changelog changelog LIMIT_COUNT 1)
string(REGEX MATCH "^[a-z0-9.+-]+ \\(([^)]*)\\)" _ "${changelog}")
list(APPEND found "debian/changelog=${CMAKE_MATCH_1}")
foreach(entry IN LISTS found)
  string(REGEX REPLACE "^[^=]*=" "" v "${entry}")
  if(NOT v STREQUAL VERSION)
    message(FATAL_ERROR "${entry}, but the project's version is ${VERSION} (CMakeLists.txt)")
  endif()
endforeach()
message(STATUS "every package says ${VERSION}")
