# Windows (cross-built, run under wine by scripts/test-win.sh): the unit tests that
# need no window, with GoogleTest built from Debian's sources. The end-to-end
# comparison with the Linux build is made by the script through the offline host.

set(BREVAKIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${BREVAKIN_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(WINDOWS_UNIT_TESTS
  AudioThreadGuard.cpp AudioThreadRulesTest.cpp
  DecimatorTest.cpp ReverbFrameworkTest.cpp RampFrameworkTest.cpp
  ParametersTest.cpp ProcessorTest.cpp StateTest.cpp
  PatternTreeTest.cpp PatternNotationTest.cpp PatternGeneratorsTest.cpp
  FactoryPresetsTest.cpp PresetManagerTest.cpp RandomSoundTest.cpp)
list(TRANSFORM WINDOWS_UNIT_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/unit/)
# The core's tests (tests/core) run in the same program here.
file(GLOB WINDOWS_CORE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/core/*.cpp)

add_executable(brevakin_unit_tests_win ${WINDOWS_UNIT_TESTS} ${WINDOWS_CORE_TESTS}
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/WindowsPlatformTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp)
brevakin_use_code_of(brevakin_unit_tests_win Brevakin)
target_link_libraries(brevakin_unit_tests_win PRIVATE gtest gmock)
target_include_directories(brevakin_unit_tests_win PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/core)
