# zonvira_strict_warnings(<target>): the warning set every target of ours builds with.
function(zonvira_strict_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                             -Wnon-virtual-dtor -Wold-style-cast)
    if(ZONVIRA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
