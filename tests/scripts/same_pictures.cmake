# SPDX-License-Identifier: MIT
# One scaled picture in every host (tests/scripts/same_pictures_test.py):
# after every part is added, so that it can name each one that is built.
if(NOT TARGET tgaview OR NOT TGA_BUILD_TESTS OR TGA_SANITIZED)
  return()
endif()
set(readers)
foreach(major 5 6)
  if(TARGET qt${major}_read)
    list(APPEND readers "$<TARGET_FILE:qt${major}_read>|$<TARGET_FILE:tgafilter_qt${major}>")
  endif()
endforeach()
list(JOIN readers "\\;" readers)
set(env
  TGA_TGAVIEW=$<TARGET_FILE:tgaview>
  TGA_MAKE_RLE_TGA=$<TARGET_FILE:make_rle_tga>
  TGA_PROJECT_CORPUS_DIR=${TGA_PROJECT_CORPUS_DIR}
  TGA_SHARED_CORPUS_DIR=${TGA_SHARED_CORPUS_DIR}
  "TGA_QT_READERS=${readers}"
  PYTHONDONTWRITEBYTECODE=1)
if(TARGET tgafilter_native)
  list(APPEND env PYTHONPATH=${PROJECT_BINARY_DIR}/python)
endif()
if(TARGET pixbufloader_tgafilter)
  list(APPEND env TGA_LOADERS_CACHE=${PROJECT_BINARY_DIR}/gdk-pixbuf/loaders.cache)
endif()
# The npm package as its tests' fixture puts it together (web/tests.cmake).
if(TARGET web_wasm AND TGA_NODE)
  list(APPEND env TGA_NODE=${TGA_NODE} TGA_WEB_DIR=${PROJECT_BINARY_DIR}/web/package)
endif()
add_test(NAME same_pictures COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/same_pictures_test.py -v)
set_tests_properties(same_pictures PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1200)
if(TARGET web_wasm AND TGA_NODE)
  set_tests_properties(same_pictures PROPERTIES FIXTURES_REQUIRED web_package)
endif()
