# Two-line declarations for the project's libraries and their tests.
include_guard(GLOBAL)

# ruv_library(NAME <name> [DEPS <targets...>] [SOURCES <extra files...>])
# Declares the static library ruv_<name> from every .cc file of the calling
# directory; headers are included as "<name>/<file>.h".
function(ruv_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(ruv_${ARG_NAME} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(ruv_${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ruv_${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

# ruv_test(NAME <name> SOURCES <files...> [DEPS <targets...>] [RUNS_BINARY])
# Declares a GoogleTest executable, linked with the shared test support of
# tests/support, and registers each of its tests with CTest (tests/ finds
# GoogleTest). A test that runs the built ruv binary says RUNS_BINARY and
# waits for it to be built; the others build beside it.
function(ruv_test)
  cmake_parse_arguments(ARG "RUNS_BINARY" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} ruv_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE RUV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_RUNS_BINARY)
    add_dependencies(${ARG_NAME} ruv)
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${ARG_NAME})
endfunction()

# ruv_test_dir([DEPS <targets...>] [RUNS_BINARY] [PATTERN <glob>])
# Every *_test.cc of the calling directory (or every file matching PATTERN)
# becomes a test executable of its own, named after the directory and the
# file (report_per_class_json_test).
function(ruv_test_dir)
  cmake_parse_arguments(ARG "RUNS_BINARY" "PATTERN" "DEPS" ${ARGN})
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN *_test.cc)
  endif()
  get_filename_component(dir_name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PATTERN})
  set(runs_binary "")
  if(ARG_RUNS_BINARY)
    set(runs_binary RUNS_BINARY)
  endif()
  foreach(source ${test_sources})
    get_filename_component(stem ${source} NAME_WE)
    ruv_test(NAME ${dir_name}_${stem} SOURCES ${source} DEPS ${ARG_DEPS} ${runs_binary})
  endforeach()
endfunction()

# Includes every subdirectory of the calling directory that has a CMakeLists.txt.
function(ruv_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
