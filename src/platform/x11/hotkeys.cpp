#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {
namespace {

// Interim registrar until key grabs land: refuses every registration, reports no press.
class RefusingRegistrar final : public HotkeyRegistrar {
public:
    bool register_hotkey(int, std::uint32_t, std::uint32_t) override { return false; }
    bool unregister_hotkey(int) override { return false; }
    bool peek_message(HotkeyMessage&) override { return false; }
    void dispatch_message(const HotkeyMessage&) override {}
};

}  // namespace

std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar(const char*) {
    return std::make_unique<RefusingRegistrar>();
}

}  // namespace lumivane::platform::x11
