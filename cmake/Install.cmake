# Installs the shared library, its public headers under include/orvane/, a CMake
# package (find_package(OrvaneData), target Orvane::Data) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(ORVANE_INCLUDE_DEST ${CMAKE_INSTALL_INCLUDEDIR}/orvane)
set(ORVANE_CMAKE_DEST ${CMAKE_INSTALL_LIBDIR}/cmake/OrvaneData)

install(TARGETS orvane_data EXPORT OrvaneDataTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES api/orvane_data.h api/orvane_export.h DESTINATION ${ORVANE_INCLUDE_DEST}/api)
foreach(dir compression platform xml)
    install(DIRECTORY ${dir}/ DESTINATION ${ORVANE_INCLUDE_DEST}/${dir}
            FILES_MATCHING PATTERN "*.h" PATTERN "internal" EXCLUDE)
endforeach()

install(EXPORT OrvaneDataTargets NAMESPACE Orvane:: DESTINATION ${ORVANE_CMAKE_DEST})
configure_package_config_file(cmake/OrvaneDataConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/OrvaneDataConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_DEST})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvaneDataConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvaneDataConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/OrvaneDataConfigVersion.cmake
        DESTINATION ${ORVANE_CMAKE_DEST})

configure_file(cmake/orvane-data.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvane-data.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvane-data.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
