# Helpers that give every library, test and benchmark the same shape.
#
# kip_library(NAME <target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   A static library whose public headers live in <folder>/include.
# kip_test(NAME <target> SOURCES ... [DEPS ...] [LABELS ...])
#   A GoogleTest executable registered with CTest (short tests in groups,
#   long ones alone: cmake/KipTestGroups.cmake); tests run from the source
#   folder so fixtures are found by relative path.
#   Every test links kip_testing (kip/testing/oracles.h: fonts, tools and
#   Python modules, failing under KIP_REQUIRE_ORACLES when one is missing).
# kip_bench(NAME <target> SOURCES ... [DEPS ...])
#   A Google Benchmark executable; with the tests it is also a CTest test
#   bench_smoke.<target> that runs each benchmark once on its smallest input
#   without the peers (bench/smoke.sh).
# kip_fuzz(NAME <target> SOURCES ... [DEPS ...])
#   A libFuzzer target with KIP_FUZZ=ON; otherwise (with tests) a replay
#   program "<target>_replay" and a CTest test fuzz_replay.<target> that
#   feeds it every file of the folder's seeds/ and corpus/.

# Under the sanitizers, the code of the tests, benchmarks and fuzz replays
# (not the program's own code, which the libraries hold) builds without
# UndefinedBehaviorSanitizer's checks and without debug information: those
# are a third of such a file's compile time, while the code under test keeps
# both sanitizers and its line tables, and GoogleTest names the file and line
# of every failed expectation itself.  AddressSanitizer still instruments the
# tests' own code, so a test that misuses memory fails as the program would.
if(KIP_SANITIZE)
  set(KIP_TEST_CODE_OPTIONS -fno-sanitize=undefined -g0)
else()
  set(KIP_TEST_CODE_OPTIONS)
endif()

# Sets the COST of a test registered at configure time from the measured
# costs, so CTest starts the long ones first on a fresh build folder.
function(kip_test_cost test)
  string(REPLACE "." "\\." pattern "${test}")
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/test-costs.txt found REGEX "^${pattern} ")
  if(found MATCHES "^[^ ]+ [0-9]+ ([0-9]+)")
    set_tests_properties(${test} PROPERTIES COST ${CMAKE_MATCH_1})
  endif()
endfunction()

# A header precompiled without its timestamp can be cached by ccache, so a
# fresh clone's build reuses it (scripts/test.sh sets the sloppiness).
function(kip_pch_without_timestamp target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# The test and benchmark programs share their precompiled headers: one per
# header (GoogleTest's, GoogleTest's with Qt's, Google Benchmark's), built by
# a donor object library that is never linked, and reused by every program of
# its kind (REUSE_FROM).  A header is reusable where the compiler state it was
# built with matches the program's: the same optimisation, sanitizers and
# code model.  Programs differ in their include paths and their own macros
# (each test's data folder), which a reused header tolerates: the donor is
# built with none of them.  Qt asks for position-independent code; every
# program and donor is compiled that way so that one header serves all.
# The donor object library of a shared precompiled header, made once: it
# compiles an empty file with OPTIONS, and USES are the libraries (or
# include-directory expressions) whose headers the precompiled one includes.
function(kip_pch_donor donor header)
  if(TARGET ${donor})
    return()
  endif()
  cmake_parse_arguments(A "" "" "OPTIONS;USES" ${ARGN})
  add_library(${donor} OBJECT ${PROJECT_SOURCE_DIR}/cmake/kip_pch_donor.cpp)
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_compile_options(${donor} PRIVATE ${A_OPTIONS})
  foreach(use IN LISTS A_USES)
    if(use MATCHES "INTERFACE_INCLUDE_DIRECTORIES")
      target_include_directories(${donor} PRIVATE ${use})
    else()
      target_link_libraries(${donor} PRIVATE ${use})
    endif()
  endforeach()
  target_precompile_headers(${donor} PRIVATE ${header})
  kip_pch_without_timestamp(${donor})
endfunction()

function(kip_use_shared_pch target header)
  string(MAKE_C_IDENTIFIER "kip_pch_${header}" donor)
  kip_pch_donor(${donor} ${PROJECT_SOURCE_DIR}/cmake/${header} OPTIONS -fPIC ${KIP_TEST_CODE_OPTIONS} USES ${ARGN})
  target_compile_options(${target} PRIVATE -fPIC)
  target_precompile_headers(${target} REUSE_FROM ${donor})
  kip_pch_without_timestamp(${target})
endfunction()

# Unity build (KIP_UNITY): a test program's files that build at the build
# type's level (and with KIP_UNITY_LIBRARIES a library's files) are compiled
# KIP_UNITY_BATCH at a time as one translation unit, so the headers they share are parsed, and
# the inline and template code they share (the standard library's,
# GoogleTest's, the program's) is optimised, instrumented and generated,
# once a batch rather than once a file.  Files with options of
# their own (the -O2 files of kip_test) are compiled alone, as CMake does for
# any file with source options.  Files of one batch see each other's
# file-scope names: before the program's files compile,
# scripts/check_unity.py reads each batch and fails the build where two files
# define functions of one name, a macro of one file reaches a later one, or a
# using-directive of one file reaches a later one (these can compile and
# quietly change what the later file calls); a type or variable defined
# twice fails to compile anyway.  The remedy is a file-specific name, or the
# later file listed in cmake/KipUnityOptOut.cmake (compiled alone).
include(KipUnityOptOut)
function(kip_unity target)
  if(NOT KIP_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                        UNITY_BUILD_BATCH_SIZE ${KIP_UNITY_BATCH})
  # Source properties belong to the folder that sets them: each folder marks
  # the listed files for its own targets.
  list(TRANSFORM KIP_UNITY_OPT_OUT PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE opt_out)
  if(opt_out)
    set_property(SOURCE ${opt_out} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  # The files CMake puts into batches: C++ files without options of their own.
  get_target_property(sources ${target} SOURCES)
  set(batched)
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(options ${src} COMPILE_OPTIONS)
    if(skip OR options)
      continue()
    endif()
    list(APPEND batched ${path})
  endforeach()
  if(NOT batched)
    return()
  endif()
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity_files.txt)
  list(JOIN batched "\n" text)
  file(CONFIGURE OUTPUT ${listing} CONTENT "${text}\n")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity_checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${KIP_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/check_unity.py ${stamp}
            ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/Unity ${listing}
    DEPENDS ${batched} ${listing} ${PROJECT_SOURCE_DIR}/scripts/check_unity.py
    COMMENT "Checking the unity batches of ${target}"
    VERBATIM)
  add_custom_target(${target}_unity_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_unity_check)
endfunction()

# The libraries share their precompiled headers too: one for the standard
# set, one with the common Qt classes for the GUI libraries, each built once
# by a donor compiled as the libraries are (-O2 under the sanitizers) and
# reused by every library of its kind, rather than built again per library.
function(kip_use_library_pch target header)
  get_filename_component(name ${header} NAME)
  string(MAKE_C_IDENTIFIER "kip_pch_${name}" donor)
  set(options)
  if(KIP_SANITIZE)
    set(options -O2)
  endif()
  kip_pch_donor(${donor} "$<$<COMPILE_LANGUAGE:CXX>:${header}>" OPTIONS ${options} USES ${ARGN})
  target_precompile_headers(${target} REUSE_FROM ${donor})
  kip_pch_without_timestamp(${target})
endfunction()

function(kip_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  if(KIP_UNITY_LIBRARIES)
    kip_unity(${A_NAME})
  endif()
  # The sanitizer build compiles the program's own code at the release
  # optimisation level, so code whose result depends on the optimiser fails
  # the tests too; the tests themselves stay at the build type's level.
  if(KIP_SANITIZE)
    target_compile_options(${A_NAME} PRIVATE -O2)
  endif()
  # Each library precompiles the headers most of its files parse: the
  # standard set, and for the GUI libraries the common Qt classes
  # (KIP_LIBRARY_PCH, set by the top CMakeLists around the GUI folders).
  if(KIP_LIBRARY_PCH AND KIP_PCH)
    kip_use_library_pch(${A_NAME} ${KIP_LIBRARY_PCH} Qt6::Widgets)
  elseif(KIP_PCH)
    kip_use_library_pch(${A_NAME} ${PROJECT_SOURCE_DIR}/cmake/kip_lib_pch.h)
  endif()
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(A_DEPS)
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  endif()
  if(A_PRIVATE_DEPS)
    target_link_libraries(${A_NAME} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

# The -O2 files of the test programs (kip_test, under the sanitizers) cannot
# take their program's precompiled header, which was built at -O0 with the
# sanitizers.  They share one of their own instead: GoogleTest's header
# (kip_test_pch.h, about half of such a file's compile time) built once at
# -O2 without the sanitizers by a donor that is never linked, and given to
# each file by its own options, since a program holds one precompiled
# header of CMake's.
function(kip_use_optimised_test_pch src)
  if(NOT KIP_PCH)
    return()
  endif()
  set(donor kip_pch_optimised_test)
  kip_pch_donor(${donor} ${PROJECT_SOURCE_DIR}/cmake/kip_test_pch.h
                OPTIONS -fPIC -O2 -fno-sanitize=all ${KIP_TEST_CODE_OPTIONS}
                USES kip_testing GTest::gtest GTest::gmock)
  get_target_property(dir ${donor} BINARY_DIR)
  set(pch_base ${dir}/CMakeFiles/${donor}.dir/cmake_pch.hxx)
  set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS -include-pch ${pch_base}.pch)
  set_property(SOURCE ${src} APPEND PROPERTY OBJECT_DEPENDS ${pch_base}.pch)
endfunction()

function(kip_test)
  if(NOT KIP_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  # Under the sanitizers most test files are compile-bound: they build at the
  # build type's level (-O0 in the test command).  The whole-font tests
  # (file names ending in "_font_test" or "fonts_test", or with "cjk" or
  # "urw") and the tests' support code
  # (rasterisers, outline recorders, oracle readers in tests/support/) are
  # where the long tests spend their time, in checking loops over tens of
  # thousands of glyphs: those files build at -O2 without the sanitizers'
  # instrumentation, while the program's code they call stays instrumented.
  # Those files are compiled alone in every configuration, so that the
  # unity batches (and what scripts/check_unity.py checks) are the same with
  # and without the sanitizers.
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(src_name ${src} NAME)
    string(TOLOWER ${src_name} src_name)
    if(src_name MATCHES "(_font|fonts)_test|cjk|urw" OR src MATCHES "(^|/)support/")
      if(KIP_SANITIZE)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS -O2 -fno-sanitize=all)
        set_property(SOURCE ${src} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
        kip_use_optimised_test_pch(${src})
      else()
        set_property(SOURCE ${src} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
  kip_unity(${A_NAME})
  target_compile_options(${A_NAME} PRIVATE ${KIP_TEST_CODE_OPTIONS})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} kip_testing GTest::gtest GTest::gmock kip_test_main)
  # GoogleTest's headers are most of a small test file's compile time: they
  # are precompiled once for every test program (kip_use_shared_pch).  Files
  # built at another optimisation level (above) skip the precompiled header.
  # The GUI libraries' tests also precompile the common Qt classes and QTest.
  if(KIP_LIBRARY_PCH)
    target_link_libraries(${A_NAME} PRIVATE Qt6::Test)
    # QtTest's headers without its per-program macro (each program's build
    # folder, QT_TESTCASE_BUILDDIR), which a shared header cannot hold.
    kip_use_shared_pch(${A_NAME} kip_test_qt_pch.h kip_testing GTest::gtest GTest::gmock Qt6::Widgets
                       $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(kip_pch_kip_test_qt_pch_h PRIVATE QT_TESTLIB_LIB)
  else()
    kip_use_shared_pch(${A_NAME} kip_test_pch.h kip_testing GTest::gtest GTest::gmock)
  endif()
  target_compile_definitions(${A_NAME} PRIVATE
    KIP_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    KIP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The tests are registered when CTest starts, from the program's own list
  # (cmake/KipTestGroups.cmake): short ones in groups, long ones alone.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(KIP_TEST_EXE \"$<TARGET_FILE:${A_NAME}>\")
set(KIP_TEST_NAME \"${A_NAME}\")
set(KIP_TEST_DIR \"${CMAKE_CURRENT_SOURCE_DIR}\")
set(KIP_TEST_COSTS \"${PROJECT_SOURCE_DIR}/scripts/test-costs.txt\")
set(KIP_TEST_LABELS \"${A_LABELS}\")
set(KIP_TEST_ENV \"QT_QPA_PLATFORM=offscreen\")
set(KIP_CMAKE \"${CMAKE_COMMAND}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/KipTestGroups.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(kip_bench)
  if(NOT KIP_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${KIP_TEST_CODE_OPTIONS})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  # Benchmarks of the GUI libraries also precompile the common Qt classes,
  # which are most of such a program's compile time.
  if(KIP_PCH AND A_DEPS MATCHES "(^|;)kip_(platform|app|views|tools|bitmaps|dialogs)(;|$)")
    kip_use_shared_pch(${A_NAME} kip_bench_qt_pch.h benchmark::benchmark Qt6::Widgets)
  elseif(KIP_PCH)
    kip_use_shared_pch(${A_NAME} kip_bench_pch.h benchmark::benchmark)
  endif()
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  # With the tests, every benchmark also runs once on its smallest input
  # (no peer), so a benchmark that no longer builds or runs fails the suite.
  if(KIP_TESTS)
    add_test(NAME bench_smoke.${A_NAME}
             COMMAND ${PROJECT_SOURCE_DIR}/bench/smoke.sh $<TARGET_FILE:${A_NAME}>)
    set_tests_properties(bench_smoke.${A_NAME} PROPERTIES
      LABELS bench_smoke ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KIP_BENCH_SMOKE=1")
    kip_test_cost(bench_smoke.${A_NAME})
  endif()
endfunction()

function(kip_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(KIP_FUZZ)
    add_executable(${A_NAME} ${A_SOURCES})
    target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
    # testing/include: the header-only temporary folders (temp_folder.h).
    target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/testing/include)
    target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  elseif(KIP_TESTS)
    # Without libFuzzer every target's sources are compiled into the object
    # library "<target>_replay" (its entry points renamed after the target),
    # and one program, kip_fuzz_replay, links them all (fuzz/CMakeLists.txt):
    # one link for all targets.  CTest runs it over each target's seeds/
    # (and corpus/, when there is one) as "kip_fuzz_replay <target> <folders>".
    string(MAKE_C_IDENTIFIER ${A_NAME} id)
    add_library(${A_NAME}_replay OBJECT ${A_SOURCES})
    target_compile_options(${A_NAME}_replay PRIVATE ${KIP_TEST_CODE_OPTIONS})
    target_link_libraries(${A_NAME}_replay PRIVATE ${A_DEPS})
    target_include_directories(${A_NAME}_replay PRIVATE ${PROJECT_SOURCE_DIR}/fuzz
                               ${PROJECT_SOURCE_DIR}/testing/include)
    target_compile_definitions(${A_NAME}_replay PRIVATE
      LLVMFuzzerTestOneInput=KipFuzzOne_${id} LLVMFuzzerInitialize=KipFuzzInit_${id})
    set_property(GLOBAL APPEND PROPERTY KIP_FUZZ_REPLAY_TARGETS ${A_NAME})
    # Parsing the standard headers is half a target's compile time: the
    # replay objects reuse the tests' precompiled header (the standard set
    # and GoogleTest's, built at the same level).
    if(KIP_PCH)
      kip_use_shared_pch(${A_NAME}_replay kip_test_pch.h kip_testing GTest::gtest GTest::gmock)
    endif()
    set(inputs)
    foreach(sub seeds corpus)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
        list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
      endif()
    endforeach()
    if(inputs)
      add_test(NAME fuzz_replay.${A_NAME} COMMAND $<TARGET_FILE:kip_fuzz_replay> ${A_NAME} ${inputs})
      set_tests_properties(fuzz_replay.${A_NAME} PROPERTIES LABELS fuzz_replay)
      kip_test_cost(fuzz_replay.${A_NAME})
    endif()
  endif()
endfunction()
