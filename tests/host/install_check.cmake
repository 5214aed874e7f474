# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix, checks what lands there, then
# builds the out-of-tree hosts in installed/ against it and runs them.
#   cmake -DBUILD=... -DSOURCE=... -DEXAMPLES=... -DWORK=... -DGENERATOR=... -P install_check.cmake
file(REMOVE_RECURSE ${WORK})
# The prefix lies outside the build tree, as a real install does.
execute_process(COMMAND mktemp -d -t tgafilter-install.XXXXXX OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
  OUTPUT_QUIET RESULT_VARIABLE r)
if(r)
  message(FATAL_ERROR "cmake --install failed: ${r}")
endif()

file(GLOB_RECURSE soname RELATIVE ${prefix} ${prefix}/lib*/libtgafilter.so.1)
list(LENGTH soname n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "have ${n} libtgafilter.so.1 in the prefix, want 1")
endif()
cmake_path(GET soname PARENT_PATH libdir)
foreach(f bin/tgaview libexec/tgafilter/tga-decode-worker include/tgafilter.h include/tgahost.h include/tgahost/decode.h
          ${libdir}/libtgahost.a ${libdir}/pkgconfig/tgafilter.pc ${libdir}/pkgconfig/tgahost.pc
          ${libdir}/cmake/tgafilter/tgafilterConfig.cmake
          share/man/man1/tgaview.1 share/bash-completion/completions/tgaview)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "missing from the install: ${f}")
  endif()
endforeach()

# No build path in anything installed, its debugging information aside (a
# distribution strips that into packages of its own): an installed program
# must not look into the build tree.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" build_pattern "${BUILD}")
file(MAKE_DIRECTORY ${WORK})
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${prefix}/*)
foreach(f IN LISTS installed)
  if(IS_SYMLINK ${f})
    continue()
  endif()
  file(READ ${f} magic LIMIT 8 HEX)
  set(scanned ${f})
  if(magic MATCHES "^7f454c46" OR magic STREQUAL "213c617263683e0a") # ELF, or an ar archive of them
    set(scanned ${WORK}/stripped)
    execute_process(COMMAND strip --strip-debug -o ${scanned} ${f} RESULT_VARIABLE r)
    if(r)
      message(FATAL_ERROR "strip --strip-debug ${f} failed")
    endif()
  endif()
  file(STRINGS ${scanned} hits REGEX "${build_pattern}")
  if(hits)
    message(FATAL_ERROR "${f} holds the build tree's path: ${hits}")
  endif()
endforeach()

execute_process(COMMAND ${prefix}/bin/tgaview --version RESULT_VARIABLE r OUTPUT_VARIABLE out)
if(r OR NOT out MATCHES "filter .*/libtgafilter.so.1, built ")
  message(FATAL_ERROR "installed tgaview --version: ${r}: ${out}")
endif()

# The installed man page as man shows it.
find_program(MAN man)
if(MAN)
  set(ENV{MANWIDTH} 80)
  execute_process(COMMAND ${MAN} -l ${prefix}/share/man/man1/tgaview.1
    RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(r OR NOT out MATCHES "tgaview - convert TARGA images" OR NOT err STREQUAL "")
    message(FATAL_ERROR "man -l tgaview.1: ${r}: ${err}${out}")
  endif()
endif()

set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DTGA_EXAMPLES=${EXAMPLES} RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(r)
  message(FATAL_ERROR "configuring the out-of-tree host failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(r)
  message(FATAL_ERROR "building the out-of-tree host failed:\n${out}")
endif()
foreach(host installed_host linked_host)
  execute_process(COMMAND ${WORK}/build/${host} RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message(STATUS "${out}")
  if(r)
    message(FATAL_ERROR "${host} failed: ${out}")
  endif()
endforeach()
execute_process(COMMAND ${WORK}/build/count_rows ${EXAMPLES}/gradient.tga
  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(r OR NOT out STREQUAL "Truevision TARGA: 256 x 128, 128 rows\n")
  message(FATAL_ERROR "examples/count_rows.c built with pkg-config: ${r}: ${out}")
endif()

# The installed tgaview decodes in the installed worker, and says where
# none is: it never decodes unsandboxed by itself.
execute_process(COMMAND ${prefix}/bin/tgaview convert -q ${EXAMPLES}/gradient.tga -o ${WORK}/gradient.png
  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(r OR NOT EXISTS ${WORK}/gradient.png)
  message(FATAL_ERROR "installed tgaview convert, sandboxed: ${r}: ${out}")
endif()
file(RENAME ${prefix}/libexec/tgafilter/tga-decode-worker ${WORK}/tga-decode-worker)
execute_process(COMMAND ${prefix}/bin/tgaview convert -q ${EXAMPLES}/gradient.tga -o ${WORK}/gradient2.png
  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(RENAME ${WORK}/tga-decode-worker ${prefix}/libexec/tgafilter/tga-decode-worker)
if(NOT r EQUAL 1 OR NOT out MATCHES "cannot decode in a sandbox: no tga-decode-worker at.*--no-sandbox"
   OR EXISTS ${WORK}/gradient2.png)
  message(FATAL_ERROR "installed tgaview without its worker: ${r}: ${out}")
endif()

# Without its own filter, the installed tgaview says so: it never falls back
# on the build tree's.
file(GLOB installed_filter ${prefix}/${libdir}/libtgafilter.so*)
file(REMOVE ${installed_filter})
execute_process(COMMAND ${prefix}/bin/tgaview --version RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT r OR out MATCHES "built " OR out MATCHES "${BUILD}")
  message(FATAL_ERROR "installed tgaview without its filter: ${r}: ${out}")
endif()
# The same program run from inside the build tree does find the build's filter.
file(COPY ${prefix}/bin/tgaview DESTINATION ${WORK}/inside)
execute_process(COMMAND ${WORK}/inside/tgaview --version RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(r OR NOT out MATCHES "filter ${BUILD}/libtgafilter.so.1, built ")
  message(FATAL_ERROR "tgaview inside the build tree, away from the filter: ${r}: ${out}")
endif()
file(REMOVE_RECURSE ${WORK} ${prefix})
