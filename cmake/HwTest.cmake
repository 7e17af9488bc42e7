# hw_add_test_suite(<name> [LIBS <lib>...] [ENV <VAR=value>...])
# Builds every *.cpp of the calling folder into one GoogleTest executable and registers its tests.
# Each test runs with its own temporary HOME (see tests/common/TestMain.cpp).
function(hw_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE hw_test_common ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    HW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    HW_BINARY_DIR="${PROJECT_BINARY_DIR}"
    HW_DATA_DIR="${HW_DATA_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT 600)
endfunction()
