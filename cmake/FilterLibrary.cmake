# SPDX-License-Identifier: MIT
# The filter: two object libraries, one shared library that needs only libc.

# No exceptions, no RTTI, nothing that pulls in the C++ runtime.
# -fno-builtin-malloc: malloc + memset must not turn into calloc.
set(TGA_FILTER_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-builtin-malloc
    -fvisibility=hidden -fvisibility-inlines-hidden)

# Hardening, for native ELF builds: stack canaries always; fortified
# copies where the optimiser can see sizes (not at -O0, and not under
# sanitizers, which check copies themselves); full RELRO, immediate binding
# and no executable stack. WebAssembly has none of these to harden (no
# return addresses in memory, no ELF) and its libc lacks the canary's
# __stack_chk_guard.
set(TGA_HARDENING_FLAGS)
set(TGA_HARDENING_LINK_FLAGS)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  set(TGA_HARDENING_FLAGS -fstack-protector-strong)
  if(NOT TGA_SANITIZED)
    list(APPEND TGA_HARDENING_FLAGS
      $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  set(TGA_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endif()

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
