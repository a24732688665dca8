// Types a key combination through SendInput, as another program (or a keyboard macro) would:
//
//   win_key_sender MODS VK [HOLD_MS]
//                              the modifier keys of MODS (MOD_* flags) down, VK down, HOLD_MS
//                              (default 0) later VK up, the modifiers up; exit 0 when the
//                              system took every event, 3 otherwise
//
// The generic modifier codes (VK_CONTROL, not VK_LCONTROL) are sent, as most senders do.

#include "platform/win32/windows_port.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

INPUT key_event(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const auto mods = static_cast<UINT>(std::strtoul(argv[1], nullptr, 0));
    const auto vk = static_cast<WORD>(std::strtoul(argv[2], nullptr, 0));
    const auto hold_ms = argc == 4 ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0)) : 0;
    std::vector<WORD> held;
    if (mods & MOD_CONTROL) held.push_back(VK_CONTROL);
    if (mods & MOD_SHIFT) held.push_back(VK_SHIFT);
    if (mods & MOD_ALT) held.push_back(VK_MENU);
    if (mods & MOD_WIN) held.push_back(VK_LWIN);
    std::vector<INPUT> downs, ups;
    for (WORD m : held) downs.push_back(key_event(m, false));
    downs.push_back(key_event(vk, false));
    ups.push_back(key_event(vk, true));
    for (auto it = held.rbegin(); it != held.rend(); ++it) ups.push_back(key_event(*it, true));
    UINT sent = SendInput(static_cast<UINT>(downs.size()), downs.data(), sizeof(INPUT));
    if (hold_ms) Sleep(hold_ms);
    sent += SendInput(static_cast<UINT>(ups.size()), ups.data(), sizeof(INPUT));
    return sent == downs.size() + ups.size() ? 0 : 3;
}
