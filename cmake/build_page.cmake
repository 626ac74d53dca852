# Run by the page's custom command (cmake -P): npm run build, check ui/dist, embed it.
# Inputs: NPM, PAGE_DIR, EMBED_ASSETS, OUTPUT, CONNECT_ORIGINS (four, comma-separated, policy order).

execute_process(COMMAND ${NPM} run build --silent WORKING_DIRECTORY ${PAGE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${PAGE_DIR}")
endif()

set(DIST ${PAGE_DIR}/dist)
include(${CMAKE_CURRENT_LIST_DIR}/check_page_dist.cmake)

string(REPLACE "," ";" origins "${CONNECT_ORIGINS}")
set(origin_args)
foreach(origin IN LISTS origins)
  list(APPEND origin_args --connect-origin ${origin})
endforeach()
execute_process(
  COMMAND ${EMBED_ASSETS} --dist ${DIST} --bridge ${PAGE_DIR}/mail/email-link-bridge.js
          ${origin_args} --output ${OUTPUT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "embed_assets failed")
endif()
