# Third-party and system libraries the library's own code uses.
if(WIN32)
    # The platform's COM run time (ole32), its strings and variants (oleaut32)
    # and the interface ids of its headers (uuid).
    list(APPEND ORVANE_LIBRARY_DEPENDENCIES ole32 oleaut32 uuid)
else()
    # libxml2 backs the XML DOM of the stand-in; it stays a private dependency
    # of the shared library (its symbols are neither exported nor needed by
    # consumers).
    find_package(LibXml2 REQUIRED)
    list(APPEND ORVANE_LIBRARY_DEPENDENCIES LibXml2::LibXml2)
endif()

# xxHash for the container's check values, header-only (XXH_INLINE_ALL): one
# way for every platform, nothing to link or ship (there is no MinGW build of
# libxxhash), and none of its symbols in the library's export table. The
# header is Debian's (libxxhash-dev), copied into the build tree at configure
# time so that a cross build does not put the host's /usr/include on its path.
set(ORVANE_XXHASH_HEADER /usr/include/xxhash.h CACHE FILEPATH "xxhash.h of xxHash 0.8")
if(NOT EXISTS ${ORVANE_XXHASH_HEADER})
    message(FATAL_ERROR "xxhash.h not found at ${ORVANE_XXHASH_HEADER} (Debian package libxxhash-dev)")
endif()
configure_file(${ORVANE_XXHASH_HEADER} ${PROJECT_BINARY_DIR}/xxhash/xxhash.h COPYONLY)
target_include_directories(orvane_data_objects SYSTEM PRIVATE ${PROJECT_BINARY_DIR}/xxhash)

# The container's worker threads.
find_package(Threads REQUIRED)
list(APPEND ORVANE_LIBRARY_DEPENDENCIES Threads::Threads)
