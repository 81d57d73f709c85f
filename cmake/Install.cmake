# Installs the shared library, its public headers under include/orvane/, a CMake
# package (find_package(OrvaneData), target Orvane::Data) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(ORVANE_INCLUDE_DEST ${CMAKE_INSTALL_INCLUDEDIR}/orvane)
set(ORVANE_CMAKE_DEST ${CMAKE_INSTALL_LIBDIR}/cmake/OrvaneData)

install(TARGETS orvane_data EXPORT OrvaneDataTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Every public header lives under include/orvane/ and installs as it is
# spelled there: hosts include <orvane/orvane.h>, <orvane/compression/...>
# with <prefix>/include alone on their path. The platform side is the one this
# build was made for.
if(WIN32)
    set(ORVANE_OTHER_PLATFORM posix)
else()
    set(ORVANE_OTHER_PLATFORM windows)
endif()
install(DIRECTORY include/orvane/ DESTINATION ${ORVANE_INCLUDE_DEST}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp" PATTERN "${ORVANE_OTHER_PLATFORM}" EXCLUDE)

# The package's version is the header's: a host that checks one checks both.
file(STRINGS include/orvane/orvane.h ORVANE_HEADER_VERSION REGEX "^#define ORVANE_VERSION_STRING ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" ORVANE_HEADER_VERSION "${ORVANE_HEADER_VERSION}")
if(NOT ORVANE_HEADER_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "include/orvane/orvane.h says version ${ORVANE_HEADER_VERSION}, the project ${PROJECT_VERSION}")
endif()

if(WIN32)
    # Beside the DLL: the GCC run-time DLLs it loads; beside the import library: the .def file.
    install(FILES ${ORVANE_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${ORVANE_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES README.md docs/formats.md docs/container.md docs/xml.md docs/api.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(EXPORT OrvaneDataTargets NAMESPACE Orvane:: DESTINATION ${ORVANE_CMAKE_DEST})
configure_package_config_file(cmake/OrvaneDataConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/OrvaneDataConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_DEST})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvaneDataConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvaneDataConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/OrvaneDataConfigVersion.cmake
        DESTINATION ${ORVANE_CMAKE_DEST})

include(cmake/PkgConfigFile.cmake)
orvane_write_pkgconfig(${CMAKE_CURRENT_BINARY_DIR}/orvane-data.pc "${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_LIBDIR}"
                       "${CMAKE_INSTALL_INCLUDEDIR}" "${PROJECT_VERSION}" "${PROJECT_DESCRIPTION}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvane-data.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A ZIP per Windows architecture: cpack --config <build>/CPackConfig.cmake
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(ORVANE_PACKAGE_ARCH win64)
    else()
        set(ORVANE_PACKAGE_ARCH win32)
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME orvane-data)
    set(CPACK_PACKAGE_VENDOR "Orvane Data")
    set(CPACK_PACKAGE_FILE_NAME orvane-data-${PROJECT_VERSION}-${ORVANE_PACKAGE_ARCH})
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
    include(CPack)
endif()
