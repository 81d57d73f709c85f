# Windows: the system's own COM, XML DOM and text services; the library adds
# only the COM support routine the toolchain leaves out, and its DLL entry point.
set(ORVANE_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ComSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DllEntry.cpp)
