# Two-line declarations for the project's libraries and their tests.
include_guard(GLOBAL)
find_package(GTest REQUIRED)
include(GoogleTest)

# ruv_library(NAME <name> SOURCES <files...> [DEPS <targets...>])
# Declares the static library ruv_<name>; headers are included as "<name>/<file>.h".
function(ruv_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(ruv_${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(ruv_${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ruv_${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

# ruv_test(NAME <name> SOURCES <files...> [DEPS <targets...>])
# Declares a GoogleTest executable and registers each of its tests with CTest.
function(ruv_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    RUV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    RUV_BINARY="$<TARGET_FILE:ruv>")
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${ARG_NAME})
endfunction()
