# Run by CPack on the staged files before it makes the package: Debian keeps
# games in /usr/games, while an install into a prefix keeps bin/ so that
# the program is on the user's PATH, and the desktop entry and the
# screensaver's hack name the program where the package puts it; and it
# strips programs of their symbols and of the compiler's notes.
set(usr ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(MAKE_DIRECTORY ${usr}/games)
file(RENAME ${usr}/bin/korvel ${usr}/games/korvel)
file(REMOVE_RECURSE ${usr}/bin)
set(entry ${usr}/share/applications/korvel.desktop)
file(READ ${entry} text)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${CPACK_PACKAGING_INSTALL_PREFIX}/games/korvel" text "${text}")
file(WRITE ${entry} "${text}")
# The screensaver's hack links to the program where it now is.
file(REMOVE ${usr}/libexec/xscreensaver/korvel)
file(CREATE_LINK ../../games/korvel ${usr}/libexec/xscreensaver/korvel SYMBOLIC)
execute_process(COMMAND ${CPACK_KORVEL_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
                        ${usr}/games/korvel
                RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "strip failed on ${usr}/games/korvel")
endif()
