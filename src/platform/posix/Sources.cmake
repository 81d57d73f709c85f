# The stand-in for the platform services on systems without them: COM core,
# text services and the XML DOM over libxml2 (one file per DOM object, the
# node operations they share, and the libxml2 helpers).
set(ORVANE_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ComCore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextServices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibxmlSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadChecks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NodeObject.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueryCost.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DomDocument.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DomNode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DomNodeList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DomAttributeMap.cpp)
