# PNG decoding through the system's imaging component (WIC) needs ole32, windowscodecs and uuid.
# The instance pipe's security and the Run key: advapi32.
target_link_libraries(${target} PRIVATE user32 gdi32 shell32 ole32 windowscodecs uuid advapi32)
