// Preloaded into the program by the end-to-end tests: every CRTC gamma write it makes is logged
// (pid and CRTC, one line each) to $LUMIVANE_RAMP_WRITE_LOG before it goes to the server, so
// that a test can count writes from outside the program's own code.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <cstdio>
#include <cstdlib>

namespace {

void log_write(xcb_randr_crtc_t crtc) {
    const char* path = std::getenv("LUMIVANE_RAMP_WRITE_LOG");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%d %u\n", static_cast<int>(::getpid()), crtc);
    if (n > 0) (void)!::write(fd, line, static_cast<std::size_t>(n));
    ::close(fd);
}

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

xcb_void_cookie_t xcb_randr_set_crtc_gamma_checked(xcb_connection_t* c, xcb_randr_crtc_t crtc, uint16_t size,
                                                   const uint16_t* red, const uint16_t* green,
                                                   const uint16_t* blue) {
    using Fn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_randr_crtc_t, uint16_t, const uint16_t*,
                                     const uint16_t*, const uint16_t*);
    static const Fn real = next<Fn>("xcb_randr_set_crtc_gamma_checked");
    log_write(crtc);
    return real(c, crtc, size, red, green, blue);
}

xcb_void_cookie_t xcb_randr_set_crtc_gamma(xcb_connection_t* c, xcb_randr_crtc_t crtc, uint16_t size,
                                           const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    using Fn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_randr_crtc_t, uint16_t, const uint16_t*,
                                     const uint16_t*, const uint16_t*);
    static const Fn real = next<Fn>("xcb_randr_set_crtc_gamma");
    log_write(crtc);
    return real(c, crtc, size, red, green, blue);
}
}
