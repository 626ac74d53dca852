# The agent worker script ships beside the binary, where the program looks first:
# <binary folder>/_up_/.bundle-resources/agent-worker.js. It is copied again whenever it changes.
set(TALLOWMERE_AGENT_WORKER_SCRIPT ${CMAKE_SOURCE_DIR}/worker/agent-worker.js)
set(TALLOWMERE_AGENT_WORKER_BUNDLED ${CMAKE_BINARY_DIR}/_up_/.bundle-resources/agent-worker.js)
add_custom_command(
  OUTPUT ${TALLOWMERE_AGENT_WORKER_BUNDLED}
  COMMAND ${CMAKE_COMMAND} -E copy ${TALLOWMERE_AGENT_WORKER_SCRIPT} ${TALLOWMERE_AGENT_WORKER_BUNDLED}
  DEPENDS ${TALLOWMERE_AGENT_WORKER_SCRIPT}
  COMMENT "Bundling the agent worker script")
add_custom_target(agent_worker_bundle ALL DEPENDS ${TALLOWMERE_AGENT_WORKER_BUNDLED})
