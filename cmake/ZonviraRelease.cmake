# One version, one year and one release date for everything that names them: the program (a
# generated header), the manual page, the AppStream data and the copyright file. The version is
# the project's (project(... VERSION) in CMakeLists.txt), the year ZONVIRA_YEAR beside it; the
# release date is the date of the newest entry of dist/debian/changelog, which must be this
# version's entry. dist/zonvira.1, dist/org.zonvira.Zonvira.metainfo.xml and dist/debian/copyright
# hold @PROJECT_VERSION@, @ZONVIRA_YEAR@ and @ZONVIRA_RELEASE_DATE@ where these go; the build
# installs the filled-in copies from ZONVIRA_DIST_BINARY_DIR.

set(ZONVIRA_DIST_BINARY_DIR ${PROJECT_BINARY_DIR}/dist)
set(zonvira_changelog ${PROJECT_SOURCE_DIR}/dist/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zonvira_changelog})
file(STRINGS ${zonvira_changelog} zonvira_changelog_lines)
list(GET zonvira_changelog_lines 0 zonvira_newest)
if(NOT zonvira_newest MATCHES "^zonvira \\(([^) ]+)\\) ")
    message(FATAL_ERROR "dist/debian/changelog: the first line names no version: ${zonvira_newest}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "dist/debian/changelog: the newest entry is for ${CMAKE_MATCH_1}, the "
                        "project is ${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
# The newest entry ends with its sign-off, " -- NAME <MAIL>  Wed, 16 Dec 2026 18:00:00 +0000".
set(ZONVIRA_RELEASE_DATE)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS zonvira_changelog_lines)
    if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        set(day ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_3})
        list(FIND months "${CMAKE_MATCH_2}" month)
        if(month LESS 0)
            message(FATAL_ERROR "dist/debian/changelog: no month called ${CMAKE_MATCH_2}: ${line}")
        endif()
        math(EXPR month "${month} + 1")
        string(LENGTH "${day}" length)
        if(length EQUAL 1)
            set(day 0${day})
        endif()
        if(month LESS 10)
            set(month 0${month})
        endif()
        set(ZONVIRA_RELEASE_DATE ${year}-${month}-${day})
        break()
    endif()
endforeach()
if(NOT ZONVIRA_RELEASE_DATE)
    message(FATAL_ERROR "dist/debian/changelog: the newest entry has no dated sign-off line")
endif()

foreach(file IN ITEMS zonvira.1 org.zonvira.Zonvira.metainfo.xml debian/copyright)
    get_filename_component(name ${file} NAME)
    configure_file(${PROJECT_SOURCE_DIR}/dist/${file} ${ZONVIRA_DIST_BINARY_DIR}/${name} @ONLY)
endforeach()
