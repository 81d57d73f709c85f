# orvane_data.dll: exports are exactly what ORVANE_DATA_API marks (the six C
# functions under their plain names, the exported classes); the linker writes
# the import library and a .def file listing them. The GCC run-time libraries
# (libstdc++, libgcc, winpthread) are the toolchain's DLLs, shipped beside
# ours, so that a C++ host built with the same toolchain shares one C++ run
# time with the library: exceptions cross the boundary and memory is freed
# where it was allocated.
set_target_properties(orvane_data PROPERTIES
    PREFIX "" IMPORT_PREFIX "lib" RUNTIME_OUTPUT_NAME orvane_data)
set(ORVANE_DEF_FILE ${PROJECT_BINARY_DIR}/bin/orvane_data.def)
target_link_options(orvane_data PRIVATE -shared-libgcc
    "LINKER:--exclude-all-symbols" "LINKER:--exclude-libs,ALL"
    "LINKER:--output-def,${ORVANE_DEF_FILE}")

# A C++ host shares the unwinder of libgcc_s too, or exceptions stop at the boundary.
target_link_options(orvane_data INTERFACE $<$<LINK_LANGUAGE:CXX>:-shared-libgcc>)

# The run-time DLLs, found beside the compiler, are copied next to ours so that
# the tests, the hosts and wine find them.
set(ORVANE_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
        list(APPEND ORVANE_RUNTIME_DLLS ${found})
    endif()
endforeach()
if(NOT ORVANE_RUNTIME_DLLS MATCHES "libstdc\\+\\+-6.dll" OR NOT ORVANE_RUNTIME_DLLS MATCHES "libwinpthread-1.dll")
    message(FATAL_ERROR "the toolchain's run-time DLLs were not found: ${ORVANE_RUNTIME_DLLS}")
endif()
file(COPY ${ORVANE_RUNTIME_DLLS} DESTINATION ${PROJECT_BINARY_DIR}/bin)
