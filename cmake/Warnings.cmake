# SPDX-License-Identifier: MIT
# Warnings everywhere, errors where TGA_WERROR says (the developers' and
# CI's presets; a packager's own flags, such as -Wdate-time, must not stop
# a build of a release). One call a target:
#   tga_warnings(target FILTER)   the filter's objects: conversions, signed ones too
#   tga_warnings(target PROGRAM)  tgahost, tgaview, benchmarks: conversions
#   tga_warnings(target TEST)     tests, fuzz targets and their support
#   tga_warnings(target C)        programs written in C
option(TGA_WERROR "Warnings are errors (on in the presets)" OFF)

function(tga_warnings target kind)
  set(flags -Wall -Wextra)
  if(TGA_WERROR)
    list(APPEND flags -Werror)
  endif()
  if(kind STREQUAL "FILTER")
    list(APPEND flags -Wpedantic -Wconversion -Wsign-conversion)
  elseif(kind STREQUAL "PROGRAM")
    list(APPEND flags -Wpedantic -Wconversion)
  elseif(kind STREQUAL "TEST")
    # Records of the C interface are filled field by field, as a C host would.
    list(APPEND flags -Wno-missing-field-initializers)
    # g++ 12 at -O3 (a Release build) takes "text" + std::string for an
    # overlapping copy; the tests build such strings everywhere.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND flags -Wno-restrict)
    endif()
  elseif(kind STREQUAL "C")
    list(APPEND flags -Wpedantic)
  else()
    message(FATAL_ERROR "tga_warnings: ${kind} is none of FILTER, PROGRAM, TEST, C")
  endif()
  target_compile_options(${target} PRIVATE ${flags})
endfunction()

# A test program written in C against the filter's public header. A
# sanitized filter needs the sanitizer runtime's C++ half, so such programs
# are then linked as C++.
function(tga_c_test_program name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  tga_warnings(${name} C)
  if(TGA_SANITIZED)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  endif()
endfunction()
