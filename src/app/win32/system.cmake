# The Windows program (`target` is lumivane): a windowed program (no console), its resources
# compiled in, and the folder a player unzips and runs, with its zip.
set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
set(LUMIVANE_ICON ${PROJECT_SOURCE_DIR}/resources/icon.ico)
set(LUMIVANE_MANIFEST ${PROJECT_SOURCE_DIR}/resources/windows/lumivane.exe.manifest)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/texts.h lumivane_header)
string(REGEX MATCH "APP_TITLE = \"([^\"]*)\"" _ "${lumivane_header}")
set(LUMIVANE_APP_TITLE "${CMAKE_MATCH_1}")
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/lumivane.rc.in ${CMAKE_CURRENT_BINARY_DIR}/lumivane.rc @ONLY)
target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/lumivane.rc)
target_include_directories(${target} PRIVATE ${LUMIVANE_WIN_TCLTK}/rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/lumivane.rc PROPERTIES
                            OBJECT_DEPENDS "${LUMIVANE_ICON};${LUMIVANE_MANIFEST}")

# The crash guardian likewise: windowed (no console flashes up, none to close by mistake), with the
# program's manifest, icon and version information.
set_target_properties(lumivane-guardian PROPERTIES WIN32_EXECUTABLE TRUE)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/lumivane-guardian.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/lumivane-guardian.rc @ONLY)
target_sources(lumivane-guardian PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/lumivane-guardian.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/lumivane-guardian.rc PROPERTIES
                            OBJECT_DEPENDS "${LUMIVANE_ICON};${LUMIVANE_MANIFEST}")

# The folder a player unzips and runs: the program, its console twin and its crash guardian, Tcl/Tk's script libraries beside it in
# lib/ (where the program looks first), its resources; and the zip of it.
set(dist ${CMAKE_BINARY_DIR}/Lumivane)
set(zip ${CMAKE_BINARY_DIR}/Lumivane-${PROJECT_VERSION}-windows-x64.zip)
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}/lib ${dist}/resources
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:lumivane> $<TARGET_FILE:lumivane-console> $<TARGET_FILE:lumivane-guardian>
          ${dist}/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMIVANE_WIN_TCLTK}/lib/tcl8.6 ${dist}/lib/tcl8.6
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMIVANE_WIN_TCLTK}/lib/tcl8 ${dist}/lib/tcl8
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMIVANE_WIN_TCLTK}/lib/tk8.6 ${dist}/lib/tk8.6
  # Tk's demonstrations are no part of the program.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist}/lib/tk8.6/demos
  COMMAND ${CMAKE_COMMAND} -E copy ${LUMIVANE_RESOURCE_FILES} ${dist}/resources/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip Lumivane
  DEPENDS lumivane lumivane-console lumivane-guardian ${LUMIVANE_RESOURCE_FILES}
  COMMENT "The Windows folder and its zip: ${zip}")
add_custom_target(lumivane_dist ALL DEPENDS ${zip})

# lumivane.com, the console twin a command prompt picks for `lumivane ...` and waits for: it runs
# lumivane.exe beside it with the same arguments and ends with its output and status.
add_executable(lumivane-console ${CMAKE_CURRENT_SOURCE_DIR}/console_twin/win32/console_twin.cpp)
set_target_properties(lumivane-console PROPERTIES OUTPUT_NAME lumivane SUFFIX .com)
target_link_libraries(lumivane-console PRIVATE lumivane_headers lumivane_platform)

# The installer of that folder (per user, no administrator), made with makensis: see
# resources/windows/lumivane.nsi.in.
find_program(LUMIVANE_MAKENSIS makensis REQUIRED)
set(LUMIVANE_DIST ${dist})
set(LUMIVANE_SETUP ${CMAKE_BINARY_DIR}/Lumivane-${PROJECT_VERSION}-windows-x64-setup.exe)
string(REPLACE "." ";" version_parts "${PROJECT_VERSION}.0.0.0")
list(SUBLIST version_parts 0 4 version_parts)
list(JOIN version_parts "." LUMIVANE_VERSION_QUAD)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/lumivane.nsi.in ${CMAKE_CURRENT_BINARY_DIR}/lumivane.nsi @ONLY)
add_custom_command(OUTPUT ${LUMIVANE_SETUP}
  COMMAND ${LUMIVANE_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8 ${CMAKE_CURRENT_BINARY_DIR}/lumivane.nsi
  # What the folder is made of, not the zip: a second rule for the zip in this target would make it
  # twice at once in a parallel build. The folder itself is ready by the target's order.
  DEPENDS lumivane lumivane-guardian lumivane-console ${LUMIVANE_RESOURCE_FILES} ${CMAKE_CURRENT_BINARY_DIR}/lumivane.nsi ${LUMIVANE_ICON}
  COMMENT "The Windows installer: ${LUMIVANE_SETUP}")
add_custom_target(lumivane_setup ALL DEPENDS ${LUMIVANE_SETUP})
add_dependencies(lumivane_setup lumivane_dist)
