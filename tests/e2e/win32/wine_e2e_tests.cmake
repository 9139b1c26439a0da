# Included by CTest (TEST_INCLUDE_FILES of win32/CMakeLists.txt) with
# `binary`, the native tarvolen_e2e_tests, and `settings`, the Wine
# runner's settings file, set: adds one test per scenario the binary lists
# for the Wine runner, or one skipped test when there is no binary.
if(NOT EXISTS "${binary}")
  add_test(win32_e2e sh -c "echo 'SKIP: no native ${binary} (build the linux preset first, or set TARVOLEN_NATIVE_TOOLS)'; exit 77")
  set_tests_properties(win32_e2e PROPERTIES SKIP_RETURN_CODE 77 LABELS e2e)
  return()
endif()
set(ENV{TARVOLEN_E2E_WINE} "${settings}")
execute_process(COMMAND "${binary}" --gtest_list_tests "--gtest_filter=Wine/*"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  add_test(win32_e2e sh -c "echo '${binary} --gtest_list_tests failed'; exit 1")
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*" "" line "${line}")
  if(line MATCHES "^([^ ].*\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$")
    set(name "${suite}${CMAKE_MATCH_1}")
    add_test("${name}" "${binary}" "--gtest_filter=${name}")
    # The scenario's own waits scale with the machine's load
    # (tests/support/wait_limit.h); this limit only ends one that hangs.
    set_tests_properties("${name}" PROPERTIES
      ENVIRONMENT "TARVOLEN_E2E_WINE=${settings}"
      FIXTURES_REQUIRED wine_prefix LABELS e2e TIMEOUT 900
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
