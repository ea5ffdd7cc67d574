# Read by ctest before it runs (through the test directory's TEST_INCLUDE_FILES): lists the tests
# of one area's executable and adds one ctest entry per test suite, "AREA.SUITE", which runs that
# suite's tests in one process (--gtest_filter=SUITE.*).
# A process per suite rather than per test: starting the process, its Qt application and, in the
# sanitized tree, the sanitizers' runtime and leak check cost more than most tests themselves
# (about 0.2 s of processor time sanitized, against 43 s for the 191 tests of the game's area run
# one per process and 9 s run in one). The tests of a suite share a fixture and run one after
# another as they would alone: each starts without settings or scores (the test main sees to it).
#
# quirnel_add_test_suites(EXECUTABLE AREA WORKING_DIRECTORY LONG)
# LONG: the suites take their turn with the other tests that hold an X server or a network of
# namespaces, and are started first (they are the longest).

function(quirnel_add_test_suites executable area working_directory long)
  execute_process(COMMAND "${executable}" --gtest_list_tests
    WORKING_DIRECTORY "${working_directory}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    # The failure is shown where it belongs: as a failing entry whose output says why.
    add_test("${area}.listing_its_tests" "${executable}" --gtest_list_tests)
    return()
  endif()

  # The listing names a suite at the start of a line ("Suite." or "Prefix/Suite.", maybe followed
  # by a comment) and each of its tests on the lines below, indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()

  foreach(suite IN LISTS suites)
    # Longest first: the long suites by far, the others by their number of tests, until ctest
    # has timed a run of its own.
    set(cost ${count_${suite}})
    set(lock "")
    if(long)
      math(EXPR cost "${cost} + 1000")
      set(lock RESOURCE_LOCK xserver)
    endif()
    add_test("${area}.${suite}" "${executable}" "--gtest_filter=${suite}.*")
    # A suite whose every test skipped itself exits with 77 (the test main sees to it).
    set_tests_properties("${area}.${suite}" PROPERTIES
      WORKING_DIRECTORY "${working_directory}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      SKIP_RETURN_CODE 77 COST ${cost} ${lock})
  endforeach()
endfunction()
