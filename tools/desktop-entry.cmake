# Run by cmake --install: the desktop entry names the program by its full
# path under this install's prefix, quoted as the desktop entry format asks
# when the path holds a space or another reserved character.
set(bindir "${KORVEL_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
set(exec "${bindir}/korvel")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[^-A-Za-z0-9/._+%,=@:]")
  # Inside the quotes \, ", ` and $ take a backslash, and the entry's string
  # value then doubles every backslash.
  foreach(c "\\" "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" exec "${exec}")
  endforeach()
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
set(KORVEL_EXEC "${exec}")
configure_file("${KORVEL_ENTRY_IN}" "${KORVEL_ENTRY}" @ONLY)
