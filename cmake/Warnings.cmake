# Warnings every target of the project is built with.
function(orvane_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
        $<$<BOOL:${ORVANE_WERROR}>:-Werror>)
endfunction()

# Test and fuzz code: the same, without the strictest conversion checks that
# test tables of byte literals would trip over on every line.
function(orvane_test_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic $<$<BOOL:${ORVANE_WERROR}>:-Werror>)
endfunction()
