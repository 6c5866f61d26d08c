# What a distribution package of Zonvira needs beyond the program's own install rules: the
# hardening flags of a release build, the manual page, the copyright and changelog files, and
# CPack's Debian package. Included from the top CMakeLists.txt before the program's targets, so
# the flags reach them; CPack collects every install() rule of the project when it runs.
#
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
#         -DZONVIRA_BUILD_TESTS=OFF
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)   # -> zonvira_1.0.0_<arch>.deb

include(CheckCXXCompilerFlag)

set(ZONVIRA_LICENSE "GPL-3.0-or-later")
set(ZONVIRA_PACKAGE_NAME zonvira)
set(ZONVIRA_MAINTAINER "The Zonvira developers <maintainers@zonvira.org>")

# Release builds carry the flags Debian builds its own packages with (dpkg-buildflags): stack
# protector, fortified libc calls, format checks, full RELRO.
option(ZONVIRA_HARDEN "Release builds: build with the usual distribution hardening flags" ON)
if(ZONVIRA_HARDEN AND CMAKE_BUILD_TYPE STREQUAL "Release")
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                        -Werror=format-security)
    foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "ZONVIRA_HAS${flag}" var)
        check_cxx_compiler_flag(${flag} ${var})
        if(${var})
            add_compile_options(${flag})
        endif()
    endforeach()
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# Debian wants manual pages and changelogs compressed with gzip -9n (no name, no time stamp, so
# two builds of one source give the same bytes).
find_program(ZONVIRA_GZIP gzip REQUIRED)
# The manual page is the copy ZonviraRelease.cmake filled in.
set(zonvira_compressed)
foreach(pair IN ITEMS "${ZONVIRA_DIST_BINARY_DIR}/zonvira.1|zonvira.1.gz"
                      "${PROJECT_SOURCE_DIR}/dist/debian/changelog|changelog.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 compressed)
    get_filename_component(source_name ${source} NAME)
    add_custom_command(
        OUTPUT ${ZONVIRA_DIST_BINARY_DIR}/${compressed}
        COMMAND ${CMAKE_COMMAND} -DGZIP=${ZONVIRA_GZIP} -DIN=${source}
                -DOUT=${ZONVIRA_DIST_BINARY_DIR}/${compressed} -P
                ${CMAKE_CURRENT_LIST_DIR}/ZonviraGzip.cmake
        DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/ZonviraGzip.cmake
        COMMENT "Compressing ${source_name}"
        VERBATIM)
    list(APPEND zonvira_compressed ${ZONVIRA_DIST_BINARY_DIR}/${compressed})
endforeach()
add_custom_target(zonvira_docs ALL DEPENDS ${zonvira_compressed})

# The documentation folder is named after the package, whatever case the project name has.
set(ZONVIRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${ZONVIRA_PACKAGE_NAME})
install(FILES ${ZONVIRA_DIST_BINARY_DIR}/zonvira.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZONVIRA_DIST_BINARY_DIR}/copyright ${ZONVIRA_DIST_BINARY_DIR}/changelog.gz
        DESTINATION ${ZONVIRA_DOC_DIR})
# The bitmap icon beside the scalable one, for menus that draw no SVG.
install(FILES ${PROJECT_SOURCE_DIR}/dist/org.zonvira.Zonvira.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)

# A stripped install (cpack, cmake --install --strip) also drops the compilers' version notes
# that plain strip keeps, as Debian's own packaging does. Deferred to the end of this folder so
# it runs after the program's own install rule.
function(zonvira_strip_comment_section)
    if(CMAKE_OBJCOPY)
        install(CODE "
            set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zonvira\")
            if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"\${program}\")
                execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                        \"\${program}\" COMMAND_ERROR_IS_FATAL ANY)
            endif()")
    endif()
endfunction()
cmake_language(DEFER CALL zonvira_strip_comment_section)

# The Debian package. Depends comes from dpkg-shlibdeps on the installed binary.
set(CPACK_GENERATOR DEB)
# The package installs under /usr. Files that name their own installed place (the systemd unit
# names the program's path) take it from CMAKE_INSTALL_PREFIX, so a package build is configured
# with -DCMAKE_INSTALL_PREFIX=/usr.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(STATUS "Packaging: CMAKE_INSTALL_PREFIX is ${CMAKE_INSTALL_PREFIX}; configure with "
                   "-DCMAKE_INSTALL_PREFIX=/usr before cpack -G DEB")
endif()
set(CPACK_PACKAGE_NAME ${ZONVIRA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zonvira developers")
set(CPACK_PACKAGE_CONTACT ${ZONVIRA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "merge MIDI from several inputs into one output")
# Lines of the long description stay within 80 columns in the control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Zonvira merges the MIDI of any number of input devices into one output\n"
       "device, for example two keyboards into one synthesizer. Each input can be\n"
       "forced onto a MIDI channel of its own.\n"
       "\n"
       "Its window lists the inputs and outputs to tick, shows every message as it\n"
       "passes, sends single notes by hand and has a page of 128 on-screen keys for\n"
       "testing a set-up. Without a window, zonvira --headless routes the same way\n"
       "from the command line or as a systemd user service, for a small board with\n"
       "no screen.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_RPM_PACKAGE_LICENSE ${ZONVIRA_LICENSE})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZONVIRA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/\\\\.cache/")
include(CPack)
