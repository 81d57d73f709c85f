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
