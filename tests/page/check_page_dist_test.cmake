# cmake -DCHECK=cmake/check_page_dist.cmake -DWORK=<scratch folder> -P check_page_dist_test.cmake
# Lays out page builds, good and bad, and runs the build's check on each.

set(good_page "<!doctype html><script type=\"module\" crossorigin src=\"/assets/index-0a1b2c3d.js\"></script>")
set(good_files index.html assets/index-0a1b2c3d.js assets/index-9z8y7x6w.css assets/updater-abcdefgh.js
  assets/app-12345678.js assets/composers-0z0z0z0z.js)

# check_case(NAME EXPECT(pass|fail) PAGE_TEXT FILES file... [LISTED file...] [NO_LIST])
# The build's list names the files made unless LISTED says otherwise.
function(check_case name expect page)
  cmake_parse_arguments(C "NO_LIST" "" "FILES;LISTED" ${ARGN})
  if(NOT DEFINED C_LISTED)
    set(C_LISTED ${C_FILES})
  endif()
  set(dist ${WORK}/${name})
  file(REMOVE_RECURSE ${dist})
  foreach(file IN LISTS C_FILES)
    file(WRITE ${dist}/${file} "x")
  endforeach()
  if(EXISTS ${dist}/index.html)
    file(WRITE ${dist}/index.html "${page}")
  endif()
  if(NOT C_NO_LIST)
    string(JOIN "\n" list_text ${C_LISTED})
    file(WRITE ${dist}/page-files.txt "${list_text}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DDIST=${dist} -P ${CHECK} RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_QUIET)
  if(expect STREQUAL "pass" AND NOT status EQUAL 0)
    message(SEND_ERROR "${name}: the check refused a good page build")
  elseif(expect STREQUAL "fail" AND status EQUAL 0)
    message(SEND_ERROR "${name}: the check let a bad page build through")
  endif()
endfunction()

check_case(six_files pass "${good_page}" FILES ${good_files})
check_case(listed_in_any_order pass "${good_page}" FILES ${good_files}
  LISTED assets/composers-0z0z0z0z.js index.html assets/app-12345678.js assets/index-0a1b2c3d.js
  assets/updater-abcdefgh.js assets/index-9z8y7x6w.css)
check_case(no_list fail "${good_page}" FILES ${good_files} NO_LIST)
check_case(unlisted_file fail "${good_page}" FILES ${good_files} assets/extra-aaaaaaaa.js LISTED ${good_files})
check_case(listed_but_missing fail "${good_page}" FILES index.html assets/index-0a1b2c3d.js
  assets/index-9z8y7x6w.css assets/updater-abcdefgh.js assets/app-12345678.js LISTED ${good_files})
check_case(listed_outside fail "${good_page}" FILES ${good_files} LISTED ${good_files} ../outside.js)
# Listed or not, a chunk of a name outside the set, a public file or a missing chunk is refused.
check_case(seventh_file fail "${good_page}" FILES ${good_files} assets/extra-aaaaaaaa.js)
check_case(public_file fail "${good_page}" FILES ${good_files} favicon.ico)
check_case(no_app_chunk fail "${good_page}" FILES index.html assets/index-0a1b2c3d.js
  assets/index-9z8y7x6w.css assets/updater-abcdefgh.js assets/composers-0z0z0z0z.js)
check_case(no_composers_chunk fail "${good_page}" FILES index.html assets/index-0a1b2c3d.js
  assets/index-9z8y7x6w.css assets/updater-abcdefgh.js assets/app-12345678.js)
check_case(second_composers_chunk fail "${good_page}" FILES ${good_files} assets/composers-11111111.js)
check_case(second_main_script fail "${good_page}" FILES index.html assets/index-0a1b2c3d.js
  assets/index-11111111.js assets/index-9z8y7x6w.css assets/updater-abcdefgh.js assets/composers-0z0z0z0z.js)
check_case(style_named_style fail "${good_page}" FILES index.html assets/index-0a1b2c3d.js
  assets/style-9z8y7x6w.css assets/updater-abcdefgh.js assets/app-12345678.js assets/composers-0z0z0z0z.js)
check_case(upper_case_tag fail "${good_page}" FILES index.html assets/index-0A1B2C3D.js
  assets/index-9z8y7x6w.css assets/updater-abcdefgh.js assets/app-12345678.js assets/composers-0z0z0z0z.js)
check_case(base64url_tag fail "${good_page}" FILES index.html assets/index-0a1b-c3d.js
  assets/index-9z8y7x6w.css assets/updater-abcdefgh.js assets/app-12345678.js assets/composers-0z0z0z0z.js)
check_case(seven_character_tag fail "${good_page}" FILES index.html assets/index-0a1b2c3.js
  assets/index-9z8y7x6w.css assets/updater-abcdefgh.js assets/app-12345678.js assets/composers-0z0z0z0z.js)
check_case(inline_script fail "${good_page}<script>alert(1)</script>" FILES ${good_files})
check_case(inline_handler fail "<!doctype html><body onload=\"go()\">${good_page}" FILES ${good_files})
