# PNG decoding for the icon: libpng.
find_package(PNG REQUIRED)
target_link_libraries(${target} PRIVATE PNG::PNG)
