# Fails unless the page build in DIST is exactly what the core embeds (cmake -P, or included).

# Exactly index.html and four hashed files: the core's policy hashes every script, the page names
# the files it loads, and a stray or missing file would mean a page that loads what was not checked.
file(GLOB_RECURSE found RELATIVE ${DIST} ${DIST}/*)
list(SORT found)
string(JOIN ", " found_text ${found})
# (CMake's regular expressions have no {8}.)
string(REPEAT "[0-9a-z]" 8 tag)
set(patterns "^index\\.html$" "^assets/index-${tag}\\.css$" "^assets/index-${tag}\\.js$"
  "^assets/updater-${tag}\\.js$" "^assets/app-${tag}\\.js$")
list(LENGTH found found_count)
set(layout_ok TRUE)
if(NOT found_count EQUAL 5)
  set(layout_ok FALSE)
endif()
foreach(pattern IN LISTS patterns)
  set(matches 0)
  foreach(file IN LISTS found)
    if(file MATCHES "${pattern}")
      math(EXPR matches "${matches} + 1")
    endif()
  endforeach()
  if(NOT matches EQUAL 1)
    set(layout_ok FALSE)
  endif()
endforeach()
if(NOT layout_ok)
  message(FATAL_ERROR "ui/dist must hold exactly index.html and assets/{index-*.css,index-*.js,"
    "updater-*.js,app-*.js} with 8-character [0-9a-z] tags; it holds: ${found_text}")
endif()

# The policy admits scripts by file hash only, so index.html may carry no inline script.
file(READ ${DIST}/index.html page)
string(REGEX MATCHALL "<script[^>]*>" script_tags "${page}")
foreach(script_tag IN LISTS script_tags)
  if(NOT script_tag MATCHES " src=")
    message(FATAL_ERROR "ui/dist/index.html holds an inline script: ${script_tag}")
  endif()
endforeach()
if(page MATCHES " on[a-z]+=")
  message(FATAL_ERROR "ui/dist/index.html holds an inline event handler")
endif()

