# SPDX-License-Identifier: MIT
# Reads the hardening of the built filter off the file itself:
#   full RELRO (a GNU_RELRO segment and immediate binding), a stack that is
#   not executable, and, in builds without sanitizers, the stack protector
#   and fortified copies among the library's undefined symbols.
# Run as: cmake -DLIBRARY=... -DSANITIZED=ON|OFF -DFORTIFIED=ON|OFF -P check_hardening.cmake
execute_process(COMMAND readelf -lW ${LIBRARY} OUTPUT_VARIABLE segments RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "readelf -l failed on ${LIBRARY}")
endif()
execute_process(COMMAND readelf -dW ${LIBRARY} OUTPUT_VARIABLE dynamic)
execute_process(COMMAND nm -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined)

set(problems "")
if(NOT segments MATCHES "GNU_RELRO")
  list(APPEND problems "no GNU_RELRO segment (link with -z relro)")
endif()
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
  list(APPEND problems "no immediate binding (link with -z now)")
endif()
string(REGEX MATCH "GNU_STACK[^\n]*" stack "${segments}")
if(NOT stack)
  list(APPEND problems "no GNU_STACK segment: the stack would be executable")
elseif(stack MATCHES "RWE")
  list(APPEND problems "executable stack: ${stack}")
endif()
if(NOT SANITIZED)
  if(NOT undefined MATCHES "__stack_chk_fail")
    list(APPEND problems "no stack protector (__stack_chk_fail not used)")
  endif()
  if(FORTIFIED AND NOT undefined MATCHES "__[a-z]+_chk")
    list(APPEND problems "no fortified copies (__*_chk not used)")
  endif()
endif()
if(problems)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
message(STATUS "hardening as expected: RELRO, BIND_NOW, no executable stack")
