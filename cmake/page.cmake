include_guard(GLOBAL)

# The page build: `npm run build` in ui/ makes ui/dist, which must hold exactly the five files the
# core embeds; embed_assets then compresses them into a generated C++ source.
#
# tallowmere_embed_page(OUTPUT file.cpp) defines the custom command producing file.cpp.

find_program(TALLOWMERE_NPM npm REQUIRED)
find_program(TALLOWMERE_FLOCK flock REQUIRED)

set(TALLOWMERE_PAGE_DIR ${CMAKE_SOURCE_DIR}/ui CACHE INTERNAL "The page's sources")

# Every file of the page's sources: all of ui/ but node_modules and the build's own output. The
# top-level glob is CONFIGURE_DEPENDS too, so a new folder under ui/ is picked up. It lists ui/dist
# as well: made here, before the glob, the folder the page build fills is there from the start, so
# the first build's output is no new entry that re-runs CMake at the next build.
function(tallowmere_page_inputs out_var)
  file(MAKE_DIRECTORY ${TALLOWMERE_PAGE_DIR}/dist)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${TALLOWMERE_PAGE_DIR}/*)
  set(inputs)
  foreach(entry IN LISTS entries)
    get_filename_component(name ${entry} NAME)
    if(name STREQUAL "node_modules" OR name STREQUAL "dist")
      continue()
    endif()
    if(IS_DIRECTORY ${entry})
      file(GLOB_RECURSE files CONFIGURE_DEPENDS ${entry}/*)
      list(APPEND inputs ${files})
    else()
      list(APPEND inputs ${entry})
    endif()
  endforeach()
  set(${out_var} ${inputs} PARENT_SCOPE)
endfunction()

function(tallowmere_embed_page)
  cmake_parse_arguments(P "" "OUTPUT" "" ${ARGN})
  tallowmere_page_inputs(page_inputs)
  # Several build folders share ui/dist: one page build at a time, from npm to the embedding.
  add_custom_command(
    OUTPUT ${P_OUTPUT}
    COMMAND ${TALLOWMERE_FLOCK} ${TALLOWMERE_PAGE_DIR}/node_modules/.tallowmere-page.lock
            ${CMAKE_COMMAND}
            -DNPM=${TALLOWMERE_NPM}
            -DPAGE_DIR=${TALLOWMERE_PAGE_DIR}
            -DEMBED_ASSETS=$<TARGET_FILE:embed_assets>
            -DOUTPUT=${P_OUTPUT}
            -DCONNECT_ORIGINS=${TALLOWMERE_GMAIL_API_ORIGIN},${TALLOWMERE_GOOGLE_API_ORIGIN},${TALLOWMERE_GOOGLE_TOKEN_ORIGIN},${TALLOWMERE_UPDATE_ORIGIN}
            -P ${CMAKE_SOURCE_DIR}/cmake/build_page.cmake
    DEPENDS ${page_inputs} embed_assets ${CMAKE_SOURCE_DIR}/cmake/build_page.cmake
            ${CMAKE_SOURCE_DIR}/cmake/check_page_dist.cmake
    COMMENT "Building the page (npm run build) and embedding ui/dist"
    VERBATIM)
endfunction()
