// Gives an output of the test server the EDID a monitor would publish, from outside the program:
//
//   edid_set OUTPUT HEX   sets the output property "EDID" (8-bit INTEGER) to these bytes
//   edid_set OUTPUT -     deletes it (where it is there)
//
// RandR lets any client create an output property; the dummy driver publishes none of its own.
// Exit status 0 on success, 1 on usage errors, 2 when the output is not there or the server
// refused.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_randr_output_t output_named(xcb_connection_t* c, const std::string& name) {
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        auto* res = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, it.data->root), nullptr);
        if (!res) continue;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res);
        const int count = xcb_randr_get_screen_resources_current_outputs_length(res);
        for (int i = 0; i < count; ++i) {
            auto* info = xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr);
            if (!info) continue;
            const std::string found(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                    static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info)));
            std::free(info);
            if (found == name) {
                const xcb_randr_output_t output = outputs[i];
                std::free(res);
                return output;
            }
        }
        std::free(res);
    }
    return XCB_NONE;
}

bool parse_hex(const char* text, std::vector<std::uint8_t>& out) {
    const std::size_t n = std::strlen(text);
    if (n == 0 || n % 2 != 0) return false;
    for (std::size_t i = 0; i < n; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        const long value = std::strtol(pair, &end, 16);
        if (end != pair + 2) return false;
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint8_t> bytes;
    const bool remove = argc == 3 && std::strcmp(argv[2], "-") == 0;
    if (argc != 3 || (!remove && !parse_hex(argv[2], bytes))) {
        std::fprintf(stderr, "usage: edid_set OUTPUT HEX|-\n");
        return 1;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    int rc = 2;
    const xcb_randr_output_t output = output_named(c, argv[1]);
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "EDID"), nullptr);
    if (output != XCB_NONE && atom && remove) {
        // Nothing to delete is no failure: the output is as asked.
        auto* prop = xcb_randr_get_output_property_reply(
            c, xcb_randr_get_output_property(c, output, atom->atom, XCB_ATOM_ANY, 0, 0, 0, 0), nullptr);
        const bool there = prop && prop->type != XCB_ATOM_NONE;
        std::free(prop);
        if (!there) rc = 0;
    }
    if (output != XCB_NONE && atom && rc != 0) {
        const xcb_void_cookie_t cookie =
            remove ? xcb_randr_delete_output_property_checked(c, output, atom->atom)
                   : xcb_randr_change_output_property_checked(
                         c, output, atom->atom, XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                         static_cast<std::uint32_t>(bytes.size()), bytes.data());
        xcb_generic_error_t* error = xcb_request_check(c, cookie);
        rc = error ? 2 : 0;
        std::free(error);
    }
    std::free(atom);
    xcb_disconnect(c);
    return rc;
}
