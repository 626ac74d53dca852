# Fails unless the page build in DIST is exactly what the core embeds (cmake -P, or included).

# The build lists every file it made in page-files.txt (ui/pageFiles.ts); embed_assets embeds exactly
# those. The list must be index.html, the style sheet and one script of each name below, nothing
# else, and the folder must hold exactly the listed files: the core's policy hashes every script,
# the page names the files it loads, and a stray or missing file would mean a page that loads what
# was not checked.
set(page_scripts index updater app composers)

set(list_file ${DIST}/page-files.txt)
if(NOT EXISTS ${list_file})
  message(FATAL_ERROR "ui/dist holds no page-files.txt: the page build lists the files it made there")
endif()
file(STRINGS ${list_file} listed)
list(SORT listed)

file(GLOB_RECURSE found RELATIVE ${DIST} ${DIST}/*)
list(REMOVE_ITEM found page-files.txt)
list(SORT found)
string(JOIN ", " found_text ${found})
string(JOIN ", " listed_text ${listed})
if(NOT found STREQUAL listed)
  message(FATAL_ERROR "ui/dist holds ${found_text}; the page build listed ${listed_text}")
endif()

# (CMake's regular expressions have no {8}.)
string(REPEAT "[0-9a-z]" 8 tag)
set(patterns "^index\\.html$" "^assets/index-${tag}\\.css$")
foreach(script IN LISTS page_scripts)
  list(APPEND patterns "^assets/${script}-${tag}\\.js$")
endforeach()
list(LENGTH listed listed_count)
list(LENGTH patterns pattern_count)
set(layout_ok TRUE)
if(NOT listed_count EQUAL pattern_count)
  set(layout_ok FALSE)
endif()
foreach(pattern IN LISTS patterns)
  set(matches 0)
  foreach(file IN LISTS listed)
    if(file MATCHES "${pattern}")
      math(EXPR matches "${matches} + 1")
    endif()
  endforeach()
  if(NOT matches EQUAL 1)
    set(layout_ok FALSE)
  endif()
endforeach()
if(NOT layout_ok)
  string(JOIN "," script_text ${page_scripts})
  message(FATAL_ERROR "ui/dist must hold exactly index.html and assets/index-*.css and one "
    "assets/{${script_text}}-*.js each, with 8-character [0-9a-z] tags; it holds: ${found_text}")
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
