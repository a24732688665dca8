// config.json's bytes: the writer's layout, UTF-8 checked, numbers in their shortest round-trip
// text.

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "config/config.h"
#include "config/number_text.h"
#include "platform/files.h"

namespace lumivane {

namespace {

// Length of the well-formed UTF-8 sequence at text[i] (1 to 4), 0 if it is not one: no stray
// continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - i < n) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return n;
}

// The file's layout: 2 spaces per level, "name": value, {} and [] for empty containers on the
// member's line, characters outside ASCII as themselves, no final line break.
struct Writer {
    std::string& out;

    void newline(int level) {
        out += platform::NATIVE_LINE_BREAK;
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    }

    void string(const std::string& text) {
        static constexpr char HEX[] = "0123456789abcdef";
        out += '"';
        const std::string_view view(text);
        for (std::size_t i = 0; i < view.size();) {
            const auto c = static_cast<unsigned char>(view[i]);
            if (c >= 0x80) {
                const std::size_t n = utf8_sequence_length(view, i);
                if (n == 0) {
                    throw std::invalid_argument("invalid UTF-8 byte at index " + std::to_string(i) + ": 0x" +
                                                HEX[c >> 4] + HEX[c & 0xF]);
                }
                out.append(view.substr(i, n));
                i += n;
                continue;
            }
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += HEX[c >> 4];
                        out += HEX[c & 0xF];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
        }
        out += '"';
    }

    template <typename T>
    void integer(T v) {
        char buf[24];
        const auto result = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, result.ptr);
    }

    void number(double v) {
        // JSON has no text for these; they never come from a file, and null keeps it readable.
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        out += double_text(v);
    }

    // level: how many containers enclose v. The recursion is bounded by MAX_CONFIG_DEPTH.
    void value(const ConfigDocument& v, int level) {
        using nlohmann::json;
        switch (v.type()) {
            case json::value_t::object: {
                check_depth(level);
                const auto& members = v.get_ref<const ConfigDocument::object_t&>();
                if (members.empty()) {
                    out += "{}";
                    return;
                }
                out += '{';
                bool first = true;
                for (const auto& [name, member] : members) {
                    if (!first) out += ',';
                    first = false;
                    newline(level + 1);
                    string(name);
                    out += ": ";
                    value(member, level + 1);
                }
                newline(level);
                out += '}';
                return;
            }
            case json::value_t::array: {
                check_depth(level);
                const auto& items = v.get_ref<const ConfigDocument::array_t&>();
                if (items.empty()) {
                    out += "[]";
                    return;
                }
                out += '[';
                bool first = true;
                for (const auto& item : items) {
                    if (!first) out += ',';
                    first = false;
                    newline(level + 1);
                    value(item, level + 1);
                }
                newline(level);
                out += ']';
                return;
            }
            case json::value_t::string:
                string(v.get_ref<const std::string&>());
                return;
            case json::value_t::boolean:
                out += v.get<bool>() ? "true" : "false";
                return;
            case json::value_t::number_integer:
                integer(v.get<std::int64_t>());
                return;
            case json::value_t::number_unsigned:
                integer(v.get<std::uint64_t>());
                return;
            case json::value_t::number_float:
                number(v.get<double>());
                return;
            case json::value_t::null:
                out += "null";
                return;
            case json::value_t::binary: {
                // A number read from the file, as it was written there.
                const auto& held = v.get_binary();
                if (!held.has_subtype() || held.subtype() != NUMBER_TEXT_SUBTYPE) break;
                out.append(held.begin(), held.end());
                return;
            }
            case json::value_t::discarded:
                break;
        }
        throw std::invalid_argument("value of a kind that JSON text cannot hold");
    }

    static void check_depth(int level) {
        if (level >= MAX_CONFIG_DEPTH) {
            throw std::invalid_argument("nested deeper than " + std::to_string(MAX_CONFIG_DEPTH) + " levels");
        }
    }
};

}  // namespace

std::string double_text(double v) {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string serialize_config(const ConfigDocument& document) {
    std::string text;
    Writer{text}.value(document, 0);
    return text;
}

}  // namespace lumivane
