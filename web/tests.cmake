# SPDX-License-Identifier: MIT
# The npm package, put together under the build tree (web/package/: its
# sources, dist/ with its two modules and node_modules/), and its tests run there.
# Nothing of it is built by the default build: the target web_package makes
# it (the tests' fixture runs that target), so that only the tests need the
# npm registry and nothing is written beside the sources.
# Debian's node (another may be first on PATH), npm and emscripten, from
# scripts/install-deps.
find_program(TGA_NODE node PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TGA_NPM npm)
find_program(TGA_EMCC emcc)
if(NOT TGA_NODE OR NOT TGA_NPM OR NOT TGA_EMCC)
  message(FATAL_ERROR "The npm package's tests (TGA_WEB): no node, npm or emcc "
    "(scripts/install-deps installs them), or -DTGA_WEB=OFF")
endif()
set(web ${CMAKE_CURRENT_SOURCE_DIR})
set(package ${CMAKE_CURRENT_BINARY_DIR}/package)

# The modules, each by its own preset in its own tree (build/wasm and
# build/wasm-simd, configured once; each build configures itself again
# when it must): the plain one, and the one with 128-bit vectors.
set(TGA_WASM_COMMANDS)
set(TGA_WASM_CACHES)
foreach(preset wasm wasm-simd)
  set(name tgafilter)
  if(preset STREQUAL "wasm-simd")
    set(name tgafilter-simd)
  endif()
  add_custom_command(OUTPUT ${PROJECT_SOURCE_DIR}/build/${preset}/CMakeCache.txt
    COMMAND ${CMAKE_COMMAND} --preset ${preset} > ${CMAKE_CURRENT_BINARY_DIR}/${preset}-configure.log
    DEPENDS ${PROJECT_SOURCE_DIR}/CMakePresets.json
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Configuring the ${preset} preset")
  list(APPEND TGA_WASM_CACHES ${PROJECT_SOURCE_DIR}/build/${preset}/CMakeCache.txt)
  list(APPEND TGA_WASM_COMMANDS
    COMMAND ${CMAKE_COMMAND} --build --preset ${preset}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/build/${preset}/web/${name}.wasm
            ${package}/dist/${name}.wasm)
endforeach()
add_custom_target(web_wasm
  ${TGA_WASM_COMMANDS}
  DEPENDS ${TGA_WASM_CACHES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "The WebAssembly modules (wasm and wasm-simd presets)")

# The package's own files, copied as they change.
file(GLOB_RECURSE TGA_WEB_FILES CONFIGURE_DEPENDS
  ${web}/src/* ${web}/page/* ${web}/test/* ${web}/bench/*)
set(TGA_WEB_TOP_FILES ${web}/package.json ${web}/package-lock.json ${web}/README.md)
add_custom_command(OUTPUT ${package}/files.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TGA_WEB_TOP_FILES} ${package}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${web}/src ${package}/src
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${web}/page ${package}/page
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${web}/test ${package}/test
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${web}/bench ${package}/bench
  COMMAND ${CMAKE_COMMAND} -E touch ${package}/files.stamp
  DEPENDS ${TGA_WEB_FILES} ${TGA_WEB_TOP_FILES}
  COMMENT "The npm package's files in ${package}")

# The test and bench dependencies, exactly as the lock file pins them.
add_custom_command(OUTPUT ${package}/node_modules/.package-lock.json
  COMMAND ${TGA_NPM} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${package}/files.stamp
  WORKING_DIRECTORY ${package}
  COMMENT "npm ci in ${package}")
add_custom_target(web_package
  DEPENDS ${package}/files.stamp ${package}/node_modules/.package-lock.json)
add_dependencies(web_package web_wasm)

# The tests' fixture makes the package; one ctest entry a file of node's
# test runner. Chromium runs headless under the browser tests; none of them
# times anything.
add_test(NAME web_package_build
  COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target web_package)
set_tests_properties(web_package_build PROPERTIES FIXTURES_SETUP web_package TIMEOUT 1200)
foreach(name corpus api package browser metadata)
  add_test(NAME web_${name} COMMAND ${TGA_NODE} --test ${package}/test/${name}.test.mjs WORKING_DIRECTORY ${package})
  set_tests_properties(web_${name} PROPERTIES
    ENVIRONMENT "TGA_PROJECT_CORPUS_DIR=${TGA_PROJECT_CORPUS_DIR};TGA_SHARED_CORPUS_DIR=${TGA_SHARED_CORPUS_DIR}"
    FIXTURES_REQUIRED web_package
    TIMEOUT 600)
  if(TARGET tgaview)
    set_property(TEST web_${name} APPEND PROPERTY ENVIRONMENT "TGAVIEW=$<TARGET_FILE:tgaview>")
  endif()
endforeach()
# The same pixels from the plain module, which engines without 128-bit
# vectors load.
foreach(name corpus api)
  add_test(NAME web_${name}_plain_module COMMAND ${TGA_NODE} --test ${package}/test/${name}.test.mjs WORKING_DIRECTORY ${package})
  set_tests_properties(web_${name}_plain_module PROPERTIES
    ENVIRONMENT "TGA_WASM_MODULE=tgafilter.wasm;TGA_PROJECT_CORPUS_DIR=${TGA_PROJECT_CORPUS_DIR};TGA_SHARED_CORPUS_DIR=${TGA_SHARED_CORPUS_DIR}"
    FIXTURES_REQUIRED web_package
    TIMEOUT 600)
endforeach()
