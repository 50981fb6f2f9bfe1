# Run by CPack on the staged files before it makes the package: Debian keeps
# games in /usr/games, while an install into a prefix keeps bin/ so that
# the program is on the user's PATH.
set(usr ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(MAKE_DIRECTORY ${usr}/games)
file(RENAME ${usr}/bin/korvel ${usr}/games/korvel)
file(REMOVE_RECURSE ${usr}/bin)
