# Run by cmake --install after the program's files: the menu entry, written for the
# prefix the install goes to, and bin/vantrel, a link to the program.
# Set before: VNT_DESKTOP_IN (the entry's template), VNT_PROGRAM_DIR (lib/vantrel).
set(vnt_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# The entry starts the program by its full path, as the prefix need not be on the
# search path. Exec wants it quoted, with \ " ` $ escaped inside the quotes and % doubled;
# the file's own string escapes then double every backslash once more.
set(VNT_INSTALL_EXEC "${CMAKE_INSTALL_PREFIX}/bin/vantrel")
foreach(c "\\" "\"" "`" "$")
  string(REPLACE "${c}" "\\${c}" VNT_INSTALL_EXEC "${VNT_INSTALL_EXEC}")
endforeach()
string(REPLACE "%" "%%" VNT_INSTALL_EXEC "${VNT_INSTALL_EXEC}")
set(VNT_INSTALL_EXEC "\"${VNT_INSTALL_EXEC}\"")
string(REPLACE "\\" "\\\\" VNT_INSTALL_EXEC "${VNT_INSTALL_EXEC}")
set(vnt_entry "${vnt_root}/share/applications/vantrel.desktop")
message(STATUS "Installing: ${vnt_entry}")
configure_file("${VNT_DESKTOP_IN}" "${vnt_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vnt_entry}")

file(MAKE_DIRECTORY "${vnt_root}/bin")
message(STATUS "Installing: ${vnt_root}/bin/vantrel -> ../${VNT_PROGRAM_DIR}/vantrel")
file(CREATE_LINK "../${VNT_PROGRAM_DIR}/vantrel" "${vnt_root}/bin/vantrel" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vnt_root}/bin/vantrel")
