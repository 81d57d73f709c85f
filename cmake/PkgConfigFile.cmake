# Writes orvane-data.pc for a prefix, libdir and includedir (each of the last
# two relative to the prefix or absolute). The file finds its prefix from its
# own place, ${pcfiledir} and as many ".." as libdir/pkgconfig is deep, so an
# installed tree can move, and a multi-level libdir such as
# lib/x86_64-linux-gnu gives the right paths.
#
# At configure time: include() this file and call orvane_write_pkgconfig().
# In script mode (the install test writes the file for another layout):
#   cmake -DOUTPUT=... -DPREFIX=... -DLIBDIR=... -DINCLUDEDIR=... -DVERSION=... -P PkgConfigFile.cmake
function(orvane_write_pkgconfig output prefix libdir includedir version description)
    foreach(dir libdir includedir)
        if(IS_ABSOLUTE "${${dir}}")
            set(full_${dir} "${${dir}}")
        else()
            set(full_${dir} "${prefix}/${${dir}}")
        endif()
    endforeach()
    file(RELATIVE_PATH PC_UP "${full_libdir}/pkgconfig" "${prefix}")
    file(RELATIVE_PATH PC_LIBDIR "${prefix}" "${full_libdir}")
    file(RELATIVE_PATH PC_INCLUDEDIR "${prefix}" "${full_includedir}")
    string(REGEX REPLACE "/$" "" PC_UP "${PC_UP}")
    set(PC_VERSION "${version}")
    set(PC_DESCRIPTION "${description}")
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/orvane-data.pc.in "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    orvane_write_pkgconfig("${OUTPUT}" "${PREFIX}" "${LIBDIR}" "${INCLUDEDIR}" "${VERSION}" "Orvane Data")
endif()
