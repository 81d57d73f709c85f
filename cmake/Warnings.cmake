# GCC 12 at -O3 reports overlapping copies inside std::string's inlined
# concatenation that cannot happen (-Wrestrict; fixed in GCC 13): off there.
set(ORVANE_FALSE_POSITIVE_WARNINGS
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

# Warnings every target of the project is built with.
function(orvane_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
        ${ORVANE_FALSE_POSITIVE_WARNINGS}
        $<$<BOOL:${ORVANE_WERROR}>:-Werror>)
endfunction()

# Test and fuzz code: the same, without the strictest conversion checks that
# test tables of byte literals would trip over on every line.
function(orvane_test_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic ${ORVANE_FALSE_POSITIVE_WARNINGS} $<$<BOOL:${ORVANE_WERROR}>:-Werror>)
endfunction()
