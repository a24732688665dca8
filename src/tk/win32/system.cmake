# Tcl/Tk linked in statically: Tk reaches Tcl through the stubs library, and both need these
# system libraries; the order matters to the linker.
find_library(LUMIVANE_TCLSTUB_LIBRARY NAMES tclstub86 REQUIRED)
target_compile_definitions(${target} PUBLIC STATIC_BUILD)
target_link_libraries(${target} PUBLIC ${TK_LIBRARY} ${LUMIVANE_TCLSTUB_LIBRARY} ${TCL_LIBRARY}
                      netapi32 userenv ws2_32 gdi32 comdlg32 imm32 comctl32 shell32 uuid ole32 oleaut32)
