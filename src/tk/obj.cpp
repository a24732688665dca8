// Obj, the bridge's Tcl value: made from C++ values and read back as them; Tcl's own string form
// (NUL as C0 80, surrogate pairs) turned back into plain UTF-8.

#include <string>
#include <utility>
#include <vector>

#include "tk/interp_state.h"

namespace lumivane::tk {

Obj::Obj(Tcl_Obj* adopt_new) : obj_(adopt_new) { Tcl_IncrRefCount(obj_); }
Obj::Obj() : Obj(started_new([] { return Tcl_NewObj(); })) {}
Obj::Obj(const char* text) : Obj(started_new([&] { return Tcl_NewStringObj(text ? text : "", -1); })) {}
namespace {
// Tcl's own form of a string: NUL is held as the two bytes C0 80, so that C-string calls inside
// Tcl and Tk never cut the text short (a profile name with a NUL in a hand-edited file).
Tcl_Obj* new_tcl_string(std::string_view text) {
    if (text.find('\0') == std::string_view::npos) {
        return Tcl_NewStringObj(text.data(), static_cast<Tcl_Size>(text.size()));
    }
    std::string held;
    held.reserve(text.size() + 8);
    for (char ch : text) {
        if (ch == '\0') {
            held += "\xc0\x80";
        } else {
            held += ch;
        }
    }
    return Tcl_NewStringObj(held.data(), static_cast<Tcl_Size>(held.size()));
}
}  // namespace

Obj::Obj(std::string_view text) : Obj(started_new([&] { return new_tcl_string(text); })) {}
Obj::Obj(const std::string& text) : Obj(std::string_view(text)) {}
Obj::Obj(bool value) : Obj(started_new([&] { return Tcl_NewBooleanObj(value ? 1 : 0); })) {}
Obj::Obj(long long value, Wide)
    : Obj(started_new([&] { return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)); })) {}
Obj::Obj(double value, Real) : Obj(started_new([&] { return Tcl_NewDoubleObj(value); })) {}
Obj::Obj(const std::vector<std::string>& list) : Obj(started_new([] { return Tcl_NewListObj(0, nullptr); })) {
    for (const auto& s : list) {
        Tcl_ListObjAppendElement(nullptr, obj_, new_tcl_string(s));
    }
}

Obj Obj::list(std::span<const Obj> items) {
    Obj out(started_new([] { return Tcl_NewListObj(0, nullptr); }));
    for (const auto& item : items) Tcl_ListObjAppendElement(nullptr, out.obj_, item.obj_);
    return out;
}

// An existing object: Tcl is running already.
Obj Obj::ref(Tcl_Obj* obj) { return Obj(obj); }

Obj Obj::bytes(std::span<const unsigned char> data) {
    return Obj(
        started_new([&] { return Tcl_NewByteArrayObj(data.data(), static_cast<Tcl_Size>(data.size())); }));
}

Obj::Obj(const Obj& other) : obj_(other.obj_) { Tcl_IncrRefCount(obj_); }
Obj::Obj(Obj&& other) noexcept : obj_(other.obj_) {
    // A moved-from Obj keeps a valid (empty) value so that its destructor stays simple.
    other.obj_ = Tcl_NewObj();
    Tcl_IncrRefCount(other.obj_);
}
Obj& Obj::operator=(Obj other) noexcept {
    std::swap(obj_, other.obj_);
    return *this;
}
Obj::~Obj() { Tcl_DecrRefCount(obj_); }

std::string utf8_from_tcl(std::string_view text) {
    if (text.find_first_of("\xc0\xed") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        // A high surrogate (ED A0..AF xx) followed by a low one (ED B0..BF xx): one code point.
        if (i + 6 <= text.size() && byte(i) == 0xed && (byte(i + 1) & 0xf0) == 0xa0 && byte(i + 3) == 0xed &&
            (byte(i + 4) & 0xf0) == 0xb0) {
            const unsigned hi = ((byte(i + 1) & 0x0fu) << 6) | (byte(i + 2) & 0x3fu);
            const unsigned lo = ((byte(i + 4) & 0x0fu) << 6) | (byte(i + 5) & 0x3fu);
            const unsigned cp = 0x10000u + (hi << 10) + lo;
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
            i += 6;
        } else if (i + 2 <= text.size() && byte(i) == 0xc0 && byte(i + 1) == 0x80) {
            out += '\0';
            i += 2;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::string Obj::str() const {
    Tcl_Size len = 0;
    const char* s = Tcl_GetStringFromObj(obj_, &len);
    return utf8_from_tcl(std::string_view(s, static_cast<std::size_t>(len)));
}

long long Obj::to_int() const {
    Tcl_WideInt v = 0;
    if (Tcl_GetWideIntFromObj(nullptr, obj_, &v) != TCL_OK)
        throw TclError(std::string("expected integer but got \"") + str() + "\"");
    return static_cast<long long>(v);
}

double Obj::to_double() const {
    double v = 0;
    if (Tcl_GetDoubleFromObj(nullptr, obj_, &v) != TCL_OK)
        throw TclError(std::string("expected floating-point number but got \"") + str() + "\"");
    return v;
}

bool Obj::to_bool() const {
    int v = 0;
    if (Tcl_GetBooleanFromObj(nullptr, obj_, &v) != TCL_OK)
        throw TclError(std::string("expected boolean value but got \"") + str() + "\"");
    return v != 0;
}

std::vector<std::string> Obj::to_list() const {
    Tcl_Size n = 0;
    Tcl_Obj** elems = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj_, &n, &elems) != TCL_OK)
        throw TclError(std::string("expected list but got \"") + str() + "\"");
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (Tcl_Size i = 0; i < n; ++i) out.push_back(Obj::ref(elems[i]).str());
    return out;
}

}  // namespace lumivane::tk
