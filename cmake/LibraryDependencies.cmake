# Third-party libraries the library's own code uses. libxml2 backs the XML DOM
# of the platform layer; it stays a private dependency of the shared library
# (its symbols are neither exported nor needed by consumers).
find_package(LibXml2 REQUIRED)
list(APPEND ORVANE_LIBRARY_DEPENDENCIES LibXml2::LibXml2)
