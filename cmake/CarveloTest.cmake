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

# carvelo_app_test(<name> <command...>): a whole-program test (tests/e2e). Each runs
# through wine-session.sh run, in a Wine prefix of its own (a copy of the template
# prefix that the app_template fixture boots) on an Xvfb display of its own: its keys
# and clicks reach only its own windows, and the program's single-instance check sees
# no other test's program, so these tests run at the same time as any other.
set(CARVELO_APP_TEMPLATE ${CMAKE_BINARY_DIR}/wineprefix-app)
function(carvelo_app_test name)
    set(wd ${CMAKE_CURRENT_BINARY_DIR}/${name}.wd)
    set(session ${CMAKE_CURRENT_BINARY_DIR}/${name}.session)
    set(env "WINEPREFIX=${session}/wineprefix" "CARVELO_SESSION_DIR=${session}"
        "CARVELO_TEMPLATE_PREFIX=${CARVELO_APP_TEMPLATE}" "CARVELO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
        "CARVELO_BINARY_DIR=${CMAKE_BINARY_DIR}" "DISPLAY=")
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-session.sh run ${ARGN})
    file(MAKE_DIRECTORY ${wd})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${env}"
        FIXTURES_REQUIRED app_template
        TIMEOUT 1200
        WORKING_DIRECTORY ${wd})
endfunction()
add_test(NAME app_template COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-session.sh template)
set_tests_properties(app_template PROPERTIES
    FIXTURES_SETUP app_template
    ENVIRONMENT "WINEPREFIX=${CARVELO_APP_TEMPLATE};CARVELO_SESSION_DIR=${CMAKE_BINARY_DIR}/app-session;DISPLAY="
    TIMEOUT 180)

# carvelo_session_fixture(<fixture> <environment...>): the tests <fixture>_start
# and <fixture>_stop that start and end the Wine session of that environment.
function(carvelo_session_fixture fixture)
    add_test(NAME ${fixture}_start COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-session.sh start)
    add_test(NAME ${fixture}_stop COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-session.sh stop)
    set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} ENVIRONMENT "${ARGN}" TIMEOUT 180)
    set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} ENVIRONMENT "${ARGN}" TIMEOUT 60)
endfunction()

carvelo_session_fixture(wine_session ${CARVELO_TEST_ENV})
