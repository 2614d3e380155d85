# lw_sources(out RECURSE pattern...): the files of the current folder matching the patterns; with
# RECURSE also those of its subfolders, except subfolders (and what lies below them) that hold a
# CMakeLists.txt of their own.
function(lw_sources out recurse)
  set(found)
  if(recurse)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${ARGN})
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
    list(REMOVE_ITEM lists ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
    foreach(file ${all})
      set(own TRUE)
      foreach(list ${lists})
        get_filename_component(dir ${list} DIRECTORY)
        string(FIND "${file}" "${dir}/" at)
        if(at EQUAL 0)
          set(own FALSE)
        endif()
      endforeach()
      if(own)
        list(APPEND found ${file})
      endif()
    endforeach()
  else()
    file(GLOB found CONFIGURE_DEPENDS ${ARGN})
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# lw_library(name [RECURSE] DEPS ...): one static library per source folder; every .cpp in the
# folder belongs to it, so adding a file needs no edit here. RECURSE: a library whose folder is split
# into subfolders (one per layer, see docs/architecture.md) takes their files too.
function(lw_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  lw_sources(sources "${ARG_RECURSE}" ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(LW_PCH)
    target_precompile_headers(${name} PRIVATE ${lw_pch_std_headers})
  endif()
endfunction()

# With LW_PCH the standard headers most sources include are parsed once per library, and once for
# every test program together with the test framework (most of a small source's compile time is
# spent in them). The build without it (the default) keeps each source honest about its includes.
set(lw_pch_std_headers <algorithm> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
                       <cstring> <functional> <map> <memory> <mutex> <optional> <set> <string>
                       <string_view> <unordered_map> <utility> <variant> <vector>)

# The time one test may take follows the build: sanitised code runs several times slower than plain
# code (ThreadSanitizer most), and a test that hangs should fail within minutes, not at one figure
# a slow build can exceed. -DLW_TEST_TIMEOUT=<seconds> sets it for a build folder.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
  set(lw_test_time_scale 5)
elseif(LW_SANITIZE)
  set(lw_test_time_scale 3)
else()
  set(lw_test_time_scale 1)
endif()
if(NOT DEFINED LW_TEST_TIMEOUT)
  math(EXPR LW_TEST_TIMEOUT "120 * ${lw_test_time_scale}")
endif()
math(EXPR lw_test_discovery_timeout "60 * ${lw_test_time_scale}")

# lw_test(prefix [RECURSE] DEPS ... [LOCALE stem ...] [CASES stem ...]): one GoogleTest executable per
# *_test.cpp in the folder (with RECURSE, in its subfolders too, as lw_library), named prefix_<file>.
# A program is one CTest test: starting a sanitised program costs more than most of its cases, and
# CTest runs the programs in parallel. The programs named under CASES (by file stem: those whose
# cases each walk a long scenario) have each case as its own CTest test instead, so a many-core
# machine runs their cases side by side.
# A program whose own source includes tests/support/heap_peak.h is a memory test (CI runs these in
# the g++ build too).
# The programs named under LOCALE (by file stem) use the comma-decimal test locale: it is made with
# them at build time (target lw_test_locale) and their tests find it through LOCPATH.
function(lw_test prefix)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;LOCALE;CASES" ${ARGN})
  lw_sources(sources "${ARG_RECURSE}" ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    set(name ${prefix}_${stem})
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} lw_test_support lw_lsan_suppressions GTest::gtest_main
                                          GTest::gmock)
    if(LW_PCH)
      target_precompile_headers(${name} REUSE_FROM lw_test_pch)
    endif()
    # A test program is not position-independent: it has no relocations to write at link time or to
    # apply at start-up (a sanitised one would carry about a million).
    target_link_options(${name} PRIVATE -no-pie)
    set(extra)
    if(stem IN_LIST ARG_LOCALE)
      add_dependencies(${name} lw_test_locale)
      set(extra ENVIRONMENT "LOCPATH=${LW_TEST_LOCALES_DIR}")
    endif()
    # Each test carries its executable's name as a label, so a run can pick whole test programs. A
    # program that measures the heap (its source includes tests/support/heap_peak.h) is listed in
    # <build>/memory_programs.txt (see tests/CMakeLists.txt).
    file(READ ${src} text)
    string(FIND "${text}" "tests/support/heap_peak.h" measures)
    if(NOT measures EQUAL -1)
      set_property(GLOBAL APPEND PROPERTY LW_MEMORY_PROGRAMS ${name})
    endif()
    if(stem IN_LIST ARG_CASES)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${lw_test_discovery_timeout}
                           PROPERTIES TIMEOUT ${LW_TEST_TIMEOUT} LABELS ${name} ${extra})
    else()
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT ${LW_TEST_TIMEOUT} LABELS ${name} ${extra})
    endif()
  endforeach()
endfunction()
