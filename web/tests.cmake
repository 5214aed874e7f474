# SPDX-License-Identifier: MIT
# Debian's node (another may be first on PATH), npm and emscripten, from
# scripts/install-deps.
find_program(TGA_NODE node PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TGA_NPM npm)
find_program(TGA_EMCC emcc)
set(web ${CMAKE_CURRENT_SOURCE_DIR})
if(NOT TGA_NODE OR NOT TGA_NPM OR NOT TGA_EMCC)
  add_test(NAME web_package_tests COMMAND sh -c
    "echo 'No node, npm or emcc (scripts/install-deps installs them): the npm package is not built or tested'; exit 77")
  set_tests_properties(web_package_tests PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

# The module, by its own preset in its own tree (build/wasm, configured
# once; its build configures itself again when it must); it copies itself
# to web/dist/, where the package has it.
add_custom_command(OUTPUT ${PROJECT_SOURCE_DIR}/build/wasm/CMakeCache.txt
  COMMAND ${CMAKE_COMMAND} --preset wasm > ${CMAKE_CURRENT_BINARY_DIR}/wasm-configure.log
  DEPENDS ${PROJECT_SOURCE_DIR}/CMakePresets.json
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Configuring the wasm preset")
add_custom_target(web_wasm ALL
  COMMAND ${CMAKE_COMMAND} --build --preset wasm
  DEPENDS ${PROJECT_SOURCE_DIR}/build/wasm/CMakeCache.txt
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "The WebAssembly module (wasm preset)")

# The test and bench dependencies, exactly as the lock file pins them.
add_custom_command(OUTPUT ${web}/node_modules/.package-lock.json
  COMMAND ${TGA_NPM} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${web}/package.json ${web}/package-lock.json
  WORKING_DIRECTORY ${web}
  COMMENT "npm ci in web/")
add_custom_target(web_npm ALL DEPENDS ${web}/node_modules/.package-lock.json)

# One ctest entry a file of node's test runner. Chromium runs headless
# under the browser tests; none of them times anything.
foreach(name corpus api package browser metadata)
  add_test(NAME web_${name} COMMAND ${TGA_NODE} --test ${web}/test/${name}.test.mjs WORKING_DIRECTORY ${web})
  set_tests_properties(web_${name} PROPERTIES
    ENVIRONMENT "TGA_PROJECT_CORPUS_DIR=${TGA_PROJECT_CORPUS_DIR};TGA_SHARED_CORPUS_DIR=${TGA_SHARED_CORPUS_DIR}"
    TIMEOUT 600)
  if(TARGET tgaview)
    set_property(TEST web_${name} APPEND PROPERTY ENVIRONMENT "TGAVIEW=$<TARGET_FILE:tgaview>")
  endif()
endforeach()
