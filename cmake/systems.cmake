# One rule for code that differs per system, in every layer: the portable sources sit in the
# layer's folder beside their headers, and the system code in <layer>/posix/ (Unix-like, no X),
# <layer>/x11/ (talks to X) and <layer>/win32/. A build takes the folders of its system, so a
# file's folder alone decides when it is built. A system folder may hold a system.cmake that adds
# what its files link with (it sees the layer's target as `target`).
if(WIN32)
  set(LUMIVANE_SYSTEM_DIRS win32)
else()
  set(LUMIVANE_SYSTEM_DIRS posix x11)
endif()

# Adds the current layer's system folders to `target`.
function(lumivane_system_sources target)
  foreach(system ${LUMIVANE_SYSTEM_DIRS})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${system})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(sources)
      target_sources(${target} PRIVATE ${sources})
    endif()
    if(EXISTS ${dir}/system.cmake)
      include(${dir}/system.cmake)
    endif()
  endforeach()
endfunction()
