// An independent look at an X screen's XF86VidMode gamma ramp, the one wine's GDI gamma calls
// read and write (with the dummy driver it is kept apart from the RandR CRTC ramps that
// ramp_probe reads). Plain XCB requests, none of Lumivane's code:
//
//   vidmode_ramp get [SCREEN]          prints the ramp of X screen SCREEN (default 0)
//   vidmode_ramp curve GAMMA [SCREEN]  writes the power curve with exponent 1/GAMMA, then
//                                      prints it
//
// Output as ramp_probe's: "size N", then "red v0 v1 ...", "green ...", "blue ...".
// Exit status 0 on success, 1 on usage errors, 2 when the server has no such ramp.

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <sys/uio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crtc_ramps.h"

namespace {

using Ramp = lumivane::testing::NativeRamp;

// Minor opcodes of the extension's ramp requests.
constexpr std::uint8_t GET_GAMMA_RAMP = 17, SET_GAMMA_RAMP = 18, GET_GAMMA_RAMP_SIZE = 19;
constexpr char EXTENSION[] = "XFree86-VidModeExtension";

// Sends one request of the extension (header and body as given) and returns its reply, or none.
std::vector<std::uint8_t> request(xcb_connection_t* c, std::uint8_t major, std::vector<std::uint8_t> body,
                                  bool reply) {
    while (body.size() % 4) body.push_back(0);
    const auto words = static_cast<std::uint16_t>(body.size() / 4);
    std::memcpy(body.data() + 2, &words, 2);
    body[0] = major;
    iovec parts[3];
    parts[2].iov_base = body.data();
    parts[2].iov_len = body.size();
    xcb_protocol_request_t what{1, nullptr, 0, reply ? std::uint8_t{0} : std::uint8_t{1}};
    const unsigned sequence = xcb_send_request(c, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, parts + 2, &what);
    xcb_generic_error_t* error = nullptr;
    if (!reply) {
        error = xcb_request_check(c, xcb_void_cookie_t{sequence});
        if (error) {
            std::free(error);
            return {};
        }
        return {1};
    }
    auto* raw = static_cast<std::uint8_t*>(xcb_wait_for_reply(c, sequence, &error));
    if (!raw) {
        std::free(error);
        return {};
    }
    std::uint32_t extra_words = 0;
    std::memcpy(&extra_words, raw + 4, 4);
    std::vector<std::uint8_t> out(raw, raw + 32 + extra_words * 4);
    std::free(raw);
    return out;
}

template <typename T>
void put(std::vector<std::uint8_t>& body, T value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    body.insert(body.end(), bytes, bytes + sizeof value);
}

std::uint16_t ramp_size(xcb_connection_t* c, std::uint8_t major, std::uint16_t screen) {
    std::vector<std::uint8_t> body{0, GET_GAMMA_RAMP_SIZE, 0, 0};
    put(body, screen);
    put(body, std::uint16_t{0});
    const auto reply = request(c, major, body, true);
    if (reply.size() < 10) return 0;
    std::uint16_t size = 0;
    std::memcpy(&size, reply.data() + 8, 2);
    return size;
}

bool read_ramp(xcb_connection_t* c, std::uint8_t major, std::uint16_t screen, std::uint16_t size, Ramp& out) {
    std::vector<std::uint8_t> body{0, GET_GAMMA_RAMP, 0, 0};
    put(body, screen);
    put(body, size);
    const auto reply = request(c, major, body, true);
    if (reply.size() < 32 + 6u * size) return false;
    out.size = size;
    for (auto* channel : {&out.red, &out.green, &out.blue}) channel->assign(size, 0);
    std::memcpy(out.red.data(), reply.data() + 32, 2u * size);
    std::memcpy(out.green.data(), reply.data() + 32 + 2u * size, 2u * size);
    std::memcpy(out.blue.data(), reply.data() + 32 + 4u * size, 2u * size);
    return true;
}

bool write_ramp(xcb_connection_t* c, std::uint8_t major, std::uint16_t screen, const Ramp& ramp) {
    std::vector<std::uint8_t> body{0, SET_GAMMA_RAMP, 0, 0};
    put(body, screen);
    put(body, static_cast<std::uint16_t>(ramp.red.size()));
    for (const auto* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
        for (const auto v : *channel) put(body, v);
    }
    return !request(c, major, body, false).empty();
}

}  // namespace

int main(int argc, char** argv) {
    const bool get = argc >= 2 && std::strcmp(argv[1], "get") == 0 && argc <= 3;
    const bool curve = argc >= 3 && std::strcmp(argv[1], "curve") == 0 && argc <= 4;
    if (!get && !curve) {
        std::fprintf(stderr, "usage: vidmode_ramp get [SCREEN] | curve GAMMA [SCREEN]\n");
        return 1;
    }
    const char* screen_arg = get ? (argc == 3 ? argv[2] : nullptr) : (argc == 4 ? argv[3] : nullptr);
    const auto screen = static_cast<std::uint16_t>(screen_arg ? std::atoi(screen_arg) : 0);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    int rc = 2;
    if (!xcb_connection_has_error(c)) {
        auto* ext = xcb_query_extension_reply(
            c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(EXTENSION)), EXTENSION),
            nullptr);
        if (ext && ext->present) {
            const std::uint16_t size = ramp_size(c, ext->major_opcode, screen);
            Ramp ramp;
            bool ok = size > 1;
            if (ok && curve) {
                const double exponent = 1.0 / std::atof(argv[2]);
                for (auto* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
                    channel->resize(size);
                    for (std::uint16_t i = 0; i < size; ++i) {
                        (*channel)[i] =
                            static_cast<std::uint16_t>(std::pow(i / double(size - 1), exponent) * 65535);
                    }
                }
                ok = write_ramp(c, ext->major_opcode, screen, ramp);
            }
            if (ok && read_ramp(c, ext->major_opcode, screen, size, ramp)) {
                std::fputs(lumivane::testing::format_ramp(ramp).c_str(), stdout);
                rc = 0;
            }
        }
        std::free(ext);
    }
    xcb_disconnect(c);
    return rc;
}
