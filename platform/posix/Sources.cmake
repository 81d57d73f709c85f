# The stand-in for the platform services on systems without them: COM core,
# text services and the XML DOM over libxml2.
set(ORVANE_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ComCore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextServices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XmlDom.cpp)
