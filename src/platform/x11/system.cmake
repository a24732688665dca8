find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-keysyms xcb-xkb xcb-xinput xcb-res fontconfig)
target_link_libraries(${target} PRIVATE PkgConfig::XCB)
