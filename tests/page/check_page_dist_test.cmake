# cmake -DCHECK=cmake/check_page_dist.cmake -DWORK=<scratch folder> -P check_page_dist_test.cmake
# Lays out page builds, good and bad, and runs the build's check on each.

set(good_page "<!doctype html><script type=\"module\" crossorigin src=\"/assets/index-0a1b2c3d.js\"></script>")
set(good_files index.html assets/index-0a1b2c3d.js assets/index-9z8y7x6w.css assets/updater-abcdefgh.js
  assets/app-12345678.js)

# case NAME EXPECT(pass|fail) PAGE_TEXT FILE...
function(check_case name expect page)
  set(dist ${WORK}/${name})
  file(REMOVE_RECURSE ${dist})
  foreach(file IN LISTS ARGN)
    file(WRITE ${dist}/${file} "x")
  endforeach()
  if(EXISTS ${dist}/index.html)
    file(WRITE ${dist}/index.html "${page}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DDIST=${dist} -P ${CHECK} RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_QUIET)
  if(expect STREQUAL "pass" AND NOT status EQUAL 0)
    message(SEND_ERROR "${name}: the check refused a good page build")
  elseif(expect STREQUAL "fail" AND status EQUAL 0)
    message(SEND_ERROR "${name}: the check let a bad page build through")
  endif()
endfunction()

check_case(five_files pass "${good_page}" ${good_files})
check_case(sixth_file fail "${good_page}" ${good_files} assets/extra-aaaaaaaa.js)
check_case(public_file fail "${good_page}" ${good_files} favicon.ico)
check_case(no_app_chunk fail "${good_page}" index.html assets/index-0a1b2c3d.js assets/index-9z8y7x6w.css
  assets/updater-abcdefgh.js)
check_case(second_main_script fail "${good_page}" index.html assets/index-0a1b2c3d.js assets/index-11111111.js
  assets/index-9z8y7x6w.css assets/updater-abcdefgh.js)
check_case(style_named_style fail "${good_page}" index.html assets/index-0a1b2c3d.js assets/style-9z8y7x6w.css
  assets/updater-abcdefgh.js assets/app-12345678.js)
check_case(upper_case_tag fail "${good_page}" index.html assets/index-0A1B2C3D.js assets/index-9z8y7x6w.css
  assets/updater-abcdefgh.js assets/app-12345678.js)
check_case(base64url_tag fail "${good_page}" index.html assets/index-0a1b-c3d.js assets/index-9z8y7x6w.css
  assets/updater-abcdefgh.js assets/app-12345678.js)
check_case(seven_character_tag fail "${good_page}" index.html assets/index-0a1b2c3.js assets/index-9z8y7x6w.css
  assets/updater-abcdefgh.js assets/app-12345678.js)
check_case(inline_script fail "${good_page}<script>alert(1)</script>" ${good_files})
check_case(inline_handler fail "<!doctype html><body onload=\"go()\">${good_page}" ${good_files})
