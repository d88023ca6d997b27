# Test helpers: every test runs under Wine in the build folder's private prefix,
# booted once per ctest run by the wine_session fixture (which also starts Xvfb
# when there is no display).

set(CARVELO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CARVELO_TEST_ENV
    "WINEPREFIX=${CARVELO_WINEPREFIX}"
    "CARVELO_SESSION_DIR=${CMAKE_BINARY_DIR}/wine-session"
    "CARVELO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "CARVELO_BINARY_DIR=${CMAKE_BINARY_DIR}")

if(NOT TARGET gtest)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# carvelo_gtest(<name> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>])
# A GoogleTest program, run as one ctest test under Wine.
function(carvelo_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} gtest gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # Each test works in a folder of its own, so tests can run in parallel.
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.wd)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${CARVELO_TEST_ENV}"
        FIXTURES_REQUIRED wine_session
        TIMEOUT ${ARG_TIMEOUT}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.wd)
endfunction()

# carvelo_script_test(<name> <command...>): a test run on the Linux side
# (Python end-to-end tests, tool tests), with the same Wine session.
function(carvelo_script_test name)
    add_test(NAME ${name} COMMAND ${ARGN})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.wd)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${CARVELO_TEST_ENV}"
        FIXTURES_REQUIRED wine_session
        TIMEOUT 300
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.wd)
endfunction()

# carvelo_app_test(<name> <command...>): a whole-program test (tests/e2e). These
# run in a Wine prefix and on an Xvfb display of their own (the app_session
# fixture), and one at a time: they send keys to whatever window has the focus,
# and the program's single-instance check sees every window of the Wine server.
set(CARVELO_APP_ENV
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-app"
    "CARVELO_SESSION_DIR=${CMAKE_BINARY_DIR}/app-session"
    "CARVELO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "CARVELO_BINARY_DIR=${CMAKE_BINARY_DIR}"
    "DISPLAY=")
function(carvelo_app_test name)
    carvelo_script_test(${name} ${ARGN})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${CARVELO_APP_ENV}"
        FIXTURES_REQUIRED app_session
        RESOURCE_LOCK carvelo_app
        TIMEOUT 600)
endfunction()

# carvelo_session_fixture(<fixture> <environment...>): the tests <fixture>_start
# and <fixture>_stop that start and end the Wine session of that environment.
function(carvelo_session_fixture fixture)
    add_test(NAME ${fixture}_start COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-session.sh start)
    add_test(NAME ${fixture}_stop COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-session.sh stop)
    set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} ENVIRONMENT "${ARGN}" TIMEOUT 180)
    set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} ENVIRONMENT "${ARGN}" TIMEOUT 60)
endfunction()

carvelo_session_fixture(wine_session ${CARVELO_TEST_ENV})
carvelo_session_fixture(app_session ${CARVELO_APP_ENV})
