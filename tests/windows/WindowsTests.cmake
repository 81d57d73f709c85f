# Tests of the Windows build: GoogleTest compiled for the target from Debian's
# googletest source package, every program run under wine through CTest's
# cross-compiling emulator, and the checks of the DLL's import and export tables.
set(ORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${ORVANE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${ORVANE_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${ORVANE_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# (GoogleTest defines the GTest::gtest and GTest::gtest_main targets itself.)

# wine runs headless with its prefix inside the build tree and its own
# messages silenced; the first program to run creates the prefix.
set(ORVANE_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${ORVANE_WINE_PREFIX})
set_property(TARGET gtest PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
# Tests are listed when CTest runs (under wine), not while building; the first
# listing may have to make the wine prefix.
set(ORVANE_DISCOVERY_MODE PRE_TEST)
set(ORVANE_DISCOVERY_TIMEOUT 300)

# The DLL's export and import tables, and its hosts.
add_test(NAME abi.dll_tables
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_dll_tables.sh ${CMAKE_OBJDUMP} ${PROJECT_BINARY_DIR}/bin)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/hosts ${CMAKE_CURRENT_BINARY_DIR}/hosts)
# The ZIP hosts receive, and the C++ host built against it alone.
add_test(NAME package.windows_zip
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_package.sh ${PROJECT_BINARY_DIR} ${CMAKE_CXX_COMPILER}
                 ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${ORVANE_WINE_PREFIX}
                 ${CMAKE_CURRENT_LIST_DIR}/hosts/cpp_host.cpp ${CMAKE_TOOLCHAIN_FILE})
set_tests_properties(package.windows_zip PROPERTIES TIMEOUT 300)
