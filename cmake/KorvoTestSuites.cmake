# Registers a GoogleTest program with CTest one test suite at a time rather than one test at a time.
# Starting a test program costs about 90 ms of processor time (loading Qt and the application's
# libraries, the application object), several times what most single tests take: with 1,700 tests
# that was half the suite's time on a small machine. Tests of one suite share their fixture, and
# every program passes run whole as well, so a suite to a process keeps the runs apart where it
# matters. The tests are listed when CTest runs, so a new test needs no new configure.
#
#   korvo_add_test_suites(TARGET
#     TIMEOUT seconds               the time-out of one test; a suite of n tests gets more
#     [SHORT_FILTER filter]         tests (a GoogleTest filter) that run on their own, apart from
#     [SHORT_TIMEOUT seconds]       the rest of their suite, with this time-out for each
#     [ENVIRONMENT var=value...]
#     [FIRST suite...])             suites that start before all others, longest first
#
# A suite's entry is named after the filter that runs it ("Suite.*"), so that
# `tests_area --gtest_filter='<name>'` runs what the entry ran.
function(korvo_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;SHORT_FILTER;SHORT_TIMEOUT" "ENVIRONMENT;FIRST")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_listed.cmake")
  string(REPLACE ";" "\\;" environment "${arg_ENVIRONMENT}")
  file(GENERATE OUTPUT "${script}" CONTENT
"set(korvo_program [==[$<TARGET_FILE:${target}>]==])
set(korvo_working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(korvo_timeout ${arg_TIMEOUT})
set(korvo_short_filter [==[${arg_SHORT_FILTER}]==])
set(korvo_short_timeout ${arg_SHORT_TIMEOUT})
set(korvo_environment [==[${environment}]==])
set(korvo_first [==[${arg_FIRST}]==])
set(korvo_listed [==[${listed}]==])
set(korvo_settings [==[${script}]==])
include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KorvoTestSuitesList.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
