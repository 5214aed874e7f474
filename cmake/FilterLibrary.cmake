# SPDX-License-Identifier: MIT
# The filter: two object libraries, one shared library that needs only libc.

# No exceptions, no RTTI, nothing that pulls in the C++ runtime.
# -fno-builtin-malloc: malloc + memset must not turn into calloc.
set(TGA_FILTER_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-builtin-malloc
    -fvisibility=hidden -fvisibility-inlines-hidden)

# Hardening, for native ELF builds: stack canaries; fortified copies where
# the optimiser can see sizes (not at -O0, and not under sanitizers, which
# check copies themselves); full RELRO, immediate binding and no executable
# stack. Each only where the flags given (a packager's, dpkg-buildflags')
# do not already choose it, so theirs stand; TGA_HARDENING=OFF adds none.
# WebAssembly has none of these to harden (no return addresses in memory,
# no ELF) and its libc lacks the canary's __stack_chk_guard.
option(TGA_HARDENING "Add hardening flags where the given flags have none of their own" ON)
set(TGA_HARDENING_FLAGS)
set(TGA_HARDENING_LINK_FLAGS)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND TGA_HARDENING)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" tga_config)
  set(tga_given "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${tga_config}}")
  set(tga_given_link "${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS_${tga_config}}")
  if(NOT tga_given MATCHES "-f(no-)?stack-protector")
    list(APPEND TGA_HARDENING_FLAGS -fstack-protector-strong)
  endif()
  # -U first: some compilers define it themselves.
  if(NOT TGA_SANITIZED AND NOT tga_given MATCHES "_FORTIFY_SOURCE")
    list(APPEND TGA_HARDENING_FLAGS
      $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  foreach(tga_z relro now noexecstack)
    if(NOT tga_given_link MATCHES "-z,${tga_z}")
      list(APPEND TGA_HARDENING_LINK_FLAGS -Wl,-z,${tga_z})
    endif()
  endforeach()
endif()

# The build's date and time that VwGetInfo reports, in UTC: SOURCE_DATE_EPOCH's
# when it is set (string(TIMESTAMP) reads it), else the configure's. Day
# numbers under 10 have a blank before them, as __DATE__ writes them.
string(TIMESTAMP TGA_BUILD_DATE "%b %d %Y" UTC)
string(REGEX REPLACE "^([A-Z][a-z][a-z]) 0" "\\1  " TGA_BUILD_DATE "${TGA_BUILD_DATE}")
string(TIMESTAMP TGA_BUILD_TIME "%H:%M:%S" UTC)
set_source_files_properties(frame/filter_info.cpp PROPERTIES COMPILE_DEFINITIONS
  "TGAFILTER_BUILD_DATE=\"${TGA_BUILD_DATE}\";TGAFILTER_BUILD_TIME=\"${TGA_BUILD_TIME}\"")

# One layer of the filter: its sources, and the folders whose headers it may
# include (a layer sees only what it uses, so the build refuses the rest).
#   tga_filter_objects(name SEES folder... SOURCES file...)
function(tga_filter_objects name)
  cmake_parse_arguments(L "" "" "SEES;SOURCES" ${ARGN})
  add_library(${name} OBJECT ${L_SOURCES})
  list(TRANSFORM L_SEES PREPEND ${PROJECT_SOURCE_DIR}/)
  target_include_directories(${name} PRIVATE ${L_SEES})
  target_compile_definitions(${name} PRIVATE TGAFILTER_BUILD)
  tga_warnings(${name} FILTER)
  target_compile_options(${name} PRIVATE ${TGA_FILTER_FLAGS} ${TGA_HARDENING_FLAGS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# The frame (routine table, instance records, callbacks) and file access:
# the interface and nothing of the decoder.
tga_filter_objects(tgafilter_frame_objects
  SEES include frame io
  SOURCES frame/binding.cpp frame/filter_info.cpp frame/instance.cpp frame/routine_table.cpp
          io/block_access.cpp io/char_stream.cpp io/related_files.cpp)

# The TARGA decoder: the interface, and the frame's callback table to reach the host.
tga_filter_objects(tgafilter_decoder_objects
  SEES include frame decoder
  SOURCES decoder/fast_rows.cpp decoder/read_buffer.cpp decoder/run_length.cpp
          decoder/scan_lines.cpp decoder/section.cpp decoder/stream_open.cpp decoder/tga_id.cpp)

# The fast rows copy stretches whose length gcc can bound; left to itself it
# writes those copies as rep movs, far slower than libc's memcpy.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set_source_files_properties(decoder/fast_rows.cpp PROPERTIES COMPILE_OPTIONS -mstringop-strategy=libcall)
endif()

# WebAssembly has no shared libraries: its host links the objects
# (tgafilter_static, below).
if(NOT EMSCRIPTEN)
  add_library(tgafilter SHARED $<TARGET_OBJECTS:tgafilter_frame_objects> $<TARGET_OBJECTS:tgafilter_decoder_objects>)
  set(TGA_EXPORT_MAP ${PROJECT_SOURCE_DIR}/include/tgafilter.map)
  set_target_properties(tgafilter PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    # Linked by the C driver: no libstdc++ and no libgcc_s come along.
    LINKER_LANGUAGE C
    LINK_DEPENDS ${TGA_EXPORT_MAP})
  target_include_directories(tgafilter PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
  target_link_options(tgafilter PRIVATE
    -Wl,--version-script=${TGA_EXPORT_MAP} -Wl,--as-needed ${TGA_HARDENING_LINK_FLAGS})
  if(NOT TGA_SANITIZED)
    target_link_options(tgafilter PRIVATE -Wl,--no-undefined)
  endif()
endif()

# The same objects, linked statically, for tests that reach the internals.
add_library(tgafilter_internal STATIC $<TARGET_OBJECTS:tgafilter_frame_objects> $<TARGET_OBJECTS:tgafilter_decoder_objects>)
target_include_directories(tgafilter_internal PUBLIC
  ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/frame
  ${PROJECT_SOURCE_DIR}/io ${PROJECT_SOURCE_DIR}/decoder)

# The filter linked into a host that calls it by name (tgahost's
# Filter::Linked): the public header alone.
add_library(tgafilter_static STATIC $<TARGET_OBJECTS:tgafilter_frame_objects> $<TARGET_OBJECTS:tgafilter_decoder_objects>)
target_include_directories(tgafilter_static PUBLIC ${PROJECT_SOURCE_DIR}/include)
