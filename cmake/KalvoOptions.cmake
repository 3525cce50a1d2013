# Warnings and sanitizers shared by every Kalvo target.
add_library(kalvo_options INTERFACE)
target_compile_options(kalvo_options INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
# Only Kalvo's targets link kalvo_options, and Qt, GoogleTest, pugixml, libcurl and cpp-httplib come
# in through imported targets, whose headers are system includes: -Werror holds for our code alone.
if(KALVO_WERROR)
  target_compile_options(kalvo_options INTERFACE -Werror)
endif()
if(KALVO_SANITIZE)
  target_compile_options(kalvo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(kalvo_options INTERFACE -fsanitize=address,undefined)
endif()

# kalvo_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable, registered with CTest.
function(kalvo_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kalvo_testhome GTest::gtest GTest::gtest_main GTest::gmock kalvo_options)
  # A hung case fails on its own instead of holding the whole run. LABELS goes in only when there are
  # labels: an empty value would drop out of the list and leave "TIMEOUT" read as a label.
  set(T_PROPERTIES TIMEOUT 300)
  if(T_LABELS)
    list(APPEND T_PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
endfunction()

# In the fuzzing build every library carries coverage instrumentation for libFuzzer.
if(KALVO_BUILD_FUZZ)
  target_compile_options(kalvo_options INTERFACE -fsanitize=fuzzer-no-link)
  # Programs built beside the fuzzers link the coverage runtime their instrumented code calls.
  target_link_options(kalvo_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order.
macro(kalvo_add_subfolders)
  file(GLOB KALVO_SUBDIRS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT KALVO_SUBDIRS)
  foreach(dir ${KALVO_SUBDIRS})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
