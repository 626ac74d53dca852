# Run by the page's custom command (cmake -P): npm run build, check ui/dist, embed it.
# Inputs: NPM, PAGE_DIR, EMBED_ASSETS, OUTPUT, CONNECT_ORIGINS (four, comma-separated, policy order).

execute_process(COMMAND ${NPM} run build --silent WORKING_DIRECTORY ${PAGE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${PAGE_DIR}")
endif()

# Exactly index.html and four hashed files: the core's policy hashes every script, the page names
# the files it loads, and a stray or missing file would mean a page that loads what was not checked.
set(dist ${PAGE_DIR}/dist)
file(GLOB_RECURSE found RELATIVE ${dist} ${dist}/*)
list(SORT found)
# (CMake's regular expressions have no {8}.)
string(REPEAT "[0-9a-z]" 8 tag)
set(expected "^assets/app-${tag}\\.js;assets/index-${tag}\\.css;assets/index-${tag}\\.js;assets/updater-${tag}\\.js;index\\.html$")
string(JOIN ";" found_text ${found})
if(NOT found_text MATCHES "${expected}")
  message(FATAL_ERROR "ui/dist must hold exactly index.html and assets/{index-*.css,index-*.js,"
    "updater-*.js,app-*.js} with 8-character [0-9a-z] tags; it holds: ${found_text}")
endif()

# The policy admits scripts by file hash only, so index.html may carry no inline script.
file(READ ${dist}/index.html page)
string(REGEX MATCHALL "<script[^>]*>" script_tags "${page}")
foreach(tag IN LISTS script_tags)
  if(NOT tag MATCHES " src=")
    message(FATAL_ERROR "ui/dist/index.html holds an inline script: ${tag}")
  endif()
endforeach()
if(page MATCHES " on[a-z]+=")
  message(FATAL_ERROR "ui/dist/index.html holds an inline event handler")
endif()

string(REPLACE "," ";" origins "${CONNECT_ORIGINS}")
set(origin_args)
foreach(origin IN LISTS origins)
  list(APPEND origin_args --connect-origin ${origin})
endforeach()
execute_process(
  COMMAND ${EMBED_ASSETS} --dist ${dist} --bridge ${PAGE_DIR}/mail/email-link-bridge.js
          ${origin_args} --output ${OUTPUT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "embed_assets failed")
endif()
