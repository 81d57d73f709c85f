# Windows: the system's own COM, XML DOM and text services; the library adds
# only the COM support routine the toolchain leaves out.
set(ORVANE_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ComSupport.cpp)
