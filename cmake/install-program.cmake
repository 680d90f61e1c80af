# Installs one program as distributions ship it: stripped, with its debug
# information in a file of its own under lib/debug, at the path the program
# has (DIR/lib/debug/DIR/bin/NAME.debug), which is where gdb and addr2line
# look for it when DIR is /usr. The program names the file in its
# .gnu_debuglink. Takes TERVALO_PROGRAM (the built program) and
# TERVALO_OBJCOPY.
get_filename_component(name "${TERVALO_PROGRAM}" NAME)
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
string(REGEX REPLACE "^[A-Za-z]:" "" prefix_path "${prefix}")
set(bin "$ENV{DESTDIR}${prefix}/bin")
set(debug "$ENV{DESTDIR}${prefix}/lib/debug${prefix_path}/bin")
file(MAKE_DIRECTORY "${bin}" "${debug}")

message(STATUS "Installing: ${bin}/${name}, stripped, and ${debug}/${name}.debug")
execute_process(
  COMMAND "${TERVALO_OBJCOPY}" --only-keep-debug "${TERVALO_PROGRAM}" "${debug}/${name}.debug"
  COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${debug}/${name}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The link is made from the debug file's folder: it records the name alone.
execute_process(
  COMMAND "${TERVALO_OBJCOPY}" --strip-all "--add-gnu-debuglink=${name}.debug"
          "${TERVALO_PROGRAM}" "${bin}/${name}"
  WORKING_DIRECTORY "${debug}"
  COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${bin}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${bin}/${name}" "${debug}/${name}.debug")
