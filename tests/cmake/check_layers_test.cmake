# Runs cmake/check_layers.cmake on small trees, one per case, and compares its verdict.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P check_layers_test.cmake
# Each case: a name, the file written under src/, the line it holds, and "" when the check passes
# or the text its failure must contain.
# Empty list items stand for "no include" and "passes".
cmake_policy(SET CMP0007 NEW)
set(cases
  "clean" "agent/turn_command/x.cpp" "#include \"agent/providers/codex/y.hpp\"" ""
  "same agent room" "agent/tools/x.cpp" "#include \"agent/tools/y.hpp\"" ""
  "lower agent room" "agent/tools/x.cpp" "#include \"agent/turns/y.hpp\"" ""
  "provider folders are one room" "agent/providers/ollama/x.cpp" "#include \"agent/providers/y.hpp\"" ""
  "a lower room" "agent/records/x.cpp" "#include \"mail/y.hpp\"" ""
  "app sees every agent room" "app/x.cpp" "#include \"agent/turn_command/y.hpp\"" ""
  "higher room" "base/x.cpp" "#include \"mail/y.hpp\""
    "src/base/x.cpp: #include \"mail/y.hpp\" (mail is above base)"
  "higher agent room" "agent/records/x.cpp" "#include \"agent/tools/y.hpp\""
    "src/agent/records/x.cpp: #include \"agent/tools/y.hpp\" (agent/tools is above agent/records)"
  "providers below the turn command" "agent/providers/codex/x.cpp" "#include \"agent/turn_command/y.hpp\""
    "(agent/turn_command is above agent/providers)"
  "not in a room" "misc/x.cpp" "" "src/misc/x.cpp: not in a room ("
  "not in an agent room" "agent/misc/x.cpp" "" "src/agent/misc/x.cpp: not in a room of agent ("
  "loose in the agent" "agent/x.cpp" "" "src/agent/x.cpp: not in a room of agent ("
)

set(failures "")
list(LENGTH cases length)
math(EXPR last "${length} - 1")
foreach(index RANGE 0 ${last} 4)
  math(EXPR file_index "${index} + 1")
  math(EXPR line_index "${index} + 2")
  math(EXPR expected_index "${index} + 3")
  list(GET cases ${index} name)
  list(GET cases ${file_index} file)
  list(GET cases ${line_index} line)
  list(GET cases ${expected_index} expected)

  set(tree ${WORK_DIR}/case)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/src/${file} "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${SOURCE_DIR}/cmake/check_layers.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps its messages; the verdict is read from the lines joined.
  string(REGEX REPLACE "\n *" " " output "${output}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failures "\n  ${name}: failed: ${output}")
    endif()
  else()
    string(FIND "${output}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      string(APPEND failures "\n  ${name}: expected a failure with '${expected}', got (${result}) ${output}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR}/case)
if(failures)
  message(FATAL_ERROR "check_layers.cmake:${failures}")
endif()
