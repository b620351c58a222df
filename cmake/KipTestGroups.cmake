# Registers one GoogleTest program's tests with CTest, at test time.
#
# Included by CTest (TEST_INCLUDE_FILES) with these variables set:
#   KIP_TEST_EXE      the test program
#   KIP_TEST_NAME     its target name (names the groups)
#   KIP_TEST_DIR      working directory of its tests
#   KIP_TEST_COSTS    file of measured costs, one "<test> <runs> <seconds>" a line
#   KIP_TEST_LABELS   labels for every test of the program (may be empty)
#   KIP_TEST_ENV      environment of every test (a CMake list)
#   KIP_CMAKE         the cmake program (runs the listing in that environment)
#
# Starting a sanitizer-built program costs a sizeable fraction of a second,
# and most tests take less than that, so a program's short tests run
# together: consecutive tests (suites stay together, so a suite's shared
# set-up runs once, unless one suite alone holds twice a group's share) are
# cut into groups of about twenty seconds of measured cost, each one CTest
# test "<program>.part<N>" running its members through --gtest_filter.  A
# test whose measured cost reaches four seconds keeps a CTest test of its
# own under its GoogleTest name, so the long ones spread
# over the cores and start first.  A test with no measured cost counts as
# short.  The list of tests is taken from the program once per build of it.
# Every run leaves its tests' times in <program>.times/ as GoogleTest's JSON
# report; scripts/update-test-costs.py gathers them into the costs file.

# Costs are kept in hundredths of a second (math() counts in integers).
set(kLong 400)
set(kGroupFull 2000)
math(EXPR kGroupSplit "${kGroupFull} * 2")
set(kUnknown 50)

set(list_file "${KIP_TEST_EXE}.tests.txt")
if(NOT EXISTS "${list_file}" OR "${KIP_TEST_EXE}" IS_NEWER_THAN "${list_file}")
  execute_process(
    COMMAND "${KIP_CMAKE}" -E env ${KIP_TEST_ENV} "${KIP_TEST_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${KIP_TEST_DIR}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE listed
    TIMEOUT 120)
  if(NOT listed EQUAL 0)
    # Register one failing test that shows why, rather than silently none.
    add_test("${KIP_TEST_NAME}.list" "${KIP_TEST_EXE}" --gtest_list_tests)
    set_tests_properties("${KIP_TEST_NAME}.list" PROPERTIES
      WORKING_DIRECTORY "${KIP_TEST_DIR}" ENVIRONMENT "${KIP_TEST_ENV}")
    return()
  endif()
  file(WRITE "${list_file}" "${listing}")
endif()
file(STRINGS "${list_file}" lines)

# Measured costs: one variable per test.
if(EXISTS "${KIP_TEST_COSTS}")
  file(STRINGS "${KIP_TEST_COSTS}" cost_lines)
  foreach(line IN LISTS cost_lines)
    if(line MATCHES "^([^ ]+) [0-9]+ ([0-9]+)\\.?([0-9]?)([0-9]?)")
      set(test "${CMAKE_MATCH_1}")
      set(whole "${CMAKE_MATCH_2}")
      set(tenths "${CMAKE_MATCH_3}")
      set(hundredths "${CMAKE_MATCH_4}")
      if(tenths STREQUAL "")
        set(tenths 0)
      endif()
      if(hundredths STREQUAL "")
        set(hundredths 0)
      endif()
      math(EXPR cs "${whole} * 100 + ${tenths} * 10 + ${hundredths}")
      set("cost_${test}" ${cs})
    endif()
  endforeach()
endif()

set(group_names)
set(group_cost 0)
set(group_index 0)
set(suite "")

macro(kip_flush_group)
  if(group_names)
    math(EXPR group_index "${group_index} + 1")
    list(JOIN group_names ":" filter)
    set(name "${KIP_TEST_NAME}.part${group_index}")
    math(EXPR cost_seconds "${group_cost} / 100")
    add_test("${name}" "${KIP_TEST_EXE}" "--gtest_filter=${filter}" --gtest_brief=1
             "--gtest_output=json:${KIP_TEST_EXE}.times/${name}.json")
    set_tests_properties("${name}" PROPERTIES
      WORKING_DIRECTORY "${KIP_TEST_DIR}" ENVIRONMENT "${KIP_TEST_ENV}"
      COST ${cost_seconds} LABELS "${KIP_TEST_LABELS}")
    set(group_names)
    set(group_cost 0)
  endif()
endmacro()

foreach(line IN LISTS lines)
  # "Suite.  # TypeParam = ..." and "  Test  # GetParam() = ..."
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*\\.)$")
    set(suite "${CMAKE_MATCH_1}")
    # A new suite may start a new group once the current one is full.
    if(group_cost GREATER_EQUAL kGroupFull)
      kip_flush_group()
    endif()
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    set(test "${suite}${CMAKE_MATCH_1}")
    if(test MATCHES "(^|\\.)DISABLED_")
      continue()
    endif()
    if(DEFINED "cost_${test}")
      set(cost "${cost_${test}}")
    else()
      set(cost ${kUnknown})
    endif()
    if(cost GREATER_EQUAL kLong)
      math(EXPR cost_seconds "${cost} / 100")
      string(MAKE_C_IDENTIFIER "${test}" file_name)
      add_test("${test}" "${KIP_TEST_EXE}" "--gtest_filter=${test}"
               "--gtest_output=json:${KIP_TEST_EXE}.times/${file_name}.json")
      set_tests_properties("${test}" PROPERTIES
        WORKING_DIRECTORY "${KIP_TEST_DIR}" ENVIRONMENT "${KIP_TEST_ENV}"
        COST ${cost_seconds} LABELS "${KIP_TEST_LABELS}")
    else()
      # A long suite is cut too, once its group holds twice the share.
      if(group_cost GREATER_EQUAL kGroupSplit)
        kip_flush_group()
      endif()
      list(APPEND group_names "${test}")
      math(EXPR group_cost "${group_cost} + ${cost}")
    endif()
  endif()
endforeach()
kip_flush_group()
