# Run by CTest (see KorvoTestSuites.cmake): lists a test program's tests and adds one CTest entry
# per suite. The list is kept beside the program and made again when the program, the program's
# settings (filters, time-outs) or this file are newer.
if(NOT EXISTS "${korvo_program}")
  add_test("${korvo_program}_NOT_BUILT" "${korvo_program}")
  return()
endif()

if(NOT EXISTS "${korvo_listed}" OR "${korvo_program}" IS_NEWER_THAN "${korvo_listed}"
   OR "${korvo_settings}" IS_NEWER_THAN "${korvo_listed}" OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${korvo_listed}")
  set(korvo_saved_platform "$ENV{QT_QPA_PLATFORM}")
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(COMMAND "${korvo_program}" --gtest_list_tests
    WORKING_DIRECTORY "${korvo_working_dir}"
    OUTPUT_VARIABLE korvo_output ERROR_VARIABLE korvo_errors RESULT_VARIABLE korvo_result
    TIMEOUT 60)
  set(ENV{QT_QPA_PLATFORM} "${korvo_saved_platform}")
  if(NOT korvo_result EQUAL 0)
    # An entry that fails and shows why, rather than a run that silently lacks the program's tests.
    file(WRITE "${korvo_listed}"
      "add_test([==[${korvo_program}_CANNOT_LIST]==] [==[${korvo_program}]==] --gtest_list_tests)\n")
    include("${korvo_listed}")
    file(REMOVE "${korvo_listed}")
    return()
  endif()

  # The short filter's patterns as anchored expressions over full test names.
  set(korvo_short_patterns "")
  string(REPLACE ":" ";" korvo_filters "${korvo_short_filter}")
  foreach(korvo_filter IN LISTS korvo_filters)
    string(REPLACE "." "\\." korvo_filter "${korvo_filter}")
    string(REPLACE "*" ".*" korvo_filter "${korvo_filter}")
    list(APPEND korvo_short_patterns "^${korvo_filter}$")
  endforeach()

  # Everything after " #" (parameters, type names) is a comment; brackets and semicolons in it
  # would split CMake's lists.
  string(REGEX REPLACE "[][;]" "" korvo_output "${korvo_output}")
  string(REGEX REPLACE "\r?\n" ";" korvo_lines "${korvo_output}")
  set(korvo_suites "")
  foreach(korvo_line IN LISTS korvo_lines)
    string(REGEX REPLACE " +#.*$" "" korvo_line "${korvo_line}")
    if(korvo_line MATCHES "^([^ ].*)\\.$")
      set(korvo_suite "${CMAKE_MATCH_1}")
      list(APPEND korvo_suites "${korvo_suite}")
      set(korvo_rest_${korvo_suite} "")
      set(korvo_short_${korvo_suite} "")
    elseif(korvo_line MATCHES "^  +([^ ]+)$" AND DEFINED korvo_suite)
      set(korvo_name "${korvo_suite}.${CMAKE_MATCH_1}")
      set(korvo_is_short FALSE)
      foreach(korvo_pattern IN LISTS korvo_short_patterns)
        if(korvo_name MATCHES "${korvo_pattern}")
          set(korvo_is_short TRUE)
          break()
        endif()
      endforeach()
      if(korvo_is_short)
        list(APPEND korvo_short_${korvo_suite} "${korvo_name}")
      else()
        list(APPEND korvo_rest_${korvo_suite} "${korvo_name}")
      endif()
    endif()
  endforeach()

  # Only when every test of the entry was skipped (none passed, nothing after the skipped list) is
  # the entry itself skipped; a skip beside a failure must still fail it.
  set(korvo_all_skipped
    "\\[  PASSED  \\] 0 tests\\.[\r\n]+\\[  SKIPPED \\] [0-9]+ tests?, listed below:([\r\n]+\\[  SKIPPED \\] [^\r\n]*)*[\r\n]*$")
  set(korvo_text "")
  # The suites named first start first, the first of them before the next (CTest starts the
  # entries of the highest cost first): a run then ends on short suites, and no long one started
  # late keeps the run going on one core while the other has nothing left to do. A checkout's first
  # run has no times of an earlier run to order by.
  list(LENGTH korvo_first korvo_first_count)
  # korvo_entry NAME FILTER BASE_TIMEOUT COUNT: one entry; a suite of n tests may take a little
  # longer than one.
  macro(korvo_entry name filter base count)
    math(EXPR korvo_entry_timeout "${base} + 20 * (${count} - 1)")
    set(korvo_entry_cost "")
    list(FIND korvo_first "${korvo_suite}" korvo_first_index)
    if(korvo_first_index GREATER_EQUAL 0)
      math(EXPR korvo_entry_cost "1000 * (${korvo_first_count} - ${korvo_first_index})")
      set(korvo_entry_cost " COST ${korvo_entry_cost}")
    endif()
    string(APPEND korvo_text
      "add_test([==[${name}]==] [==[${korvo_program}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${korvo_working_dir}]==]"
      " TIMEOUT ${korvo_entry_timeout} ENVIRONMENT [==[${korvo_environment}]==]"
      " SKIP_REGULAR_EXPRESSION [==[${korvo_all_skipped}]==]${korvo_entry_cost})\n")
  endmacro()
  foreach(korvo_suite IN LISTS korvo_suites)
    list(LENGTH korvo_rest_${korvo_suite} korvo_rest_count)
    list(LENGTH korvo_short_${korvo_suite} korvo_short_count)
    if(korvo_rest_count GREATER 0 AND korvo_short_count EQUAL 0)
      korvo_entry("${korvo_suite}.*" "${korvo_suite}.*" ${korvo_timeout} ${korvo_rest_count})
    elseif(korvo_rest_count EQUAL 0 AND korvo_short_count GREATER 0)
      korvo_entry("${korvo_suite}.*" "${korvo_suite}.*" ${korvo_short_timeout} ${korvo_short_count})
    elseif(korvo_rest_count GREATER 0)
      list(JOIN korvo_short_${korvo_suite} ":" korvo_short_names)
      korvo_entry("${korvo_suite}.*-${korvo_short_names}" "${korvo_suite}.*-${korvo_short_names}"
        ${korvo_timeout} ${korvo_rest_count})
      korvo_entry("${korvo_short_names}" "${korvo_short_names}" ${korvo_short_timeout} ${korvo_short_count})
    endif()
  endforeach()
  file(WRITE "${korvo_listed}" "${korvo_text}")
endif()
include("${korvo_listed}")
