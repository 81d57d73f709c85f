# ORVANE_SANITIZE applies to every target, so that the library, the tests and
# the tool are all instrumented alike.
if(ORVANE_SANITIZE)
    add_compile_options(-fsanitize=${ORVANE_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${ORVANE_SANITIZE})
endif()
