# Run by cmake --install: the desktop entries name the program, and the
# screensaver's hack, by their full paths under this install's prefix, an
# Exec quoted as the desktop entry format asks when the path holds a space
# or another reserved character.
function(korvel_full dir out)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

function(korvel_exec path out)
  string(REPLACE "%" "%%" exec "${path}")
  if(exec MATCHES "[^-A-Za-z0-9/._+%,=@:]")
    # Inside the quotes \, ", ` and $ take a backslash, and the entry's
    # string value then doubles every backslash.
    foreach(c "\\" "\"" "`" "$")
      string(REPLACE "${c}" "\\${c}" exec "${exec}")
    endforeach()
    string(REPLACE "\\" "\\\\" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  set(${out} "${exec}" PARENT_SCOPE)
endfunction()

korvel_full("${KORVEL_BINDIR}" bindir)
korvel_full("${KORVEL_LIBEXECDIR}" libexecdir)
korvel_exec("${bindir}/korvel" KORVEL_EXEC)
configure_file("${KORVEL_ENTRY_IN}" "${KORVEL_ENTRY}" @ONLY)

# The hack where the screensaver daemons look for it, a link to the
# program; TryExec is a plain string, whose backslashes alone are doubled.
set(hackdir "${libexecdir}/xscreensaver")
file(RELATIVE_PATH target "${hackdir}" "${bindir}/korvel")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${hackdir}")
file(CREATE_LINK "${target}" "$ENV{DESTDIR}${hackdir}/korvel" SYMBOLIC)
message(STATUS "Installing: $ENV{DESTDIR}${hackdir}/korvel -> ${target}")
korvel_exec("${hackdir}/korvel" KORVEL_HACK_EXEC)
string(REPLACE "\\" "\\\\" KORVEL_HACK "${hackdir}/korvel")
configure_file("${KORVEL_HACK_ENTRY_IN}" "${KORVEL_HACK_ENTRY}" @ONLY)
