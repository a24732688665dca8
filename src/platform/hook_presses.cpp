#include "platform/hook_presses.h"

#include <algorithm>

#include "keys/key_codes.h"

namespace lumivane::platform {
namespace {

// Virtual-key codes of the modifier keys (the system's numbers).
constexpr std::uint32_t VK_SHIFT_ANY = 0x10, VK_CONTROL_ANY = 0x11, VK_MENU_ANY = 0x12;
constexpr std::uint32_t VK_LWIN_KEY = 0x5B, VK_RWIN_KEY = 0x5C;
constexpr std::uint32_t VK_LSHIFT_KEY = 0xA0, VK_RSHIFT_KEY = 0xA1;
constexpr std::uint32_t VK_LCONTROL_KEY = 0xA2, VK_RCONTROL_KEY = 0xA3;
constexpr std::uint32_t VK_LMENU_KEY = 0xA4, VK_RMENU_KEY = 0xA5;

// The MOD_* flag a key stands for; 0 for every other key.
std::uint32_t modifier_of(std::uint32_t vk) {
    switch (vk) {
        case VK_SHIFT_ANY:
        case VK_LSHIFT_KEY:
        case VK_RSHIFT_KEY:
            return MOD_SHIFT;
        case VK_CONTROL_ANY:
        case VK_LCONTROL_KEY:
        case VK_RCONTROL_KEY:
            return MOD_CTRL;
        case VK_MENU_ANY:
        case VK_LMENU_KEY:
        case VK_RMENU_KEY:
            return MOD_ALT;
        case VK_LWIN_KEY:
        case VK_RWIN_KEY:
            return MOD_WIN;
        default:
            return 0;
    }
}

constexpr std::uint32_t MATCHED_MODIFIERS = MOD_ALT | MOD_CTRL | MOD_SHIFT | MOD_WIN;

}  // namespace

const std::array<std::uint32_t, 11> HookPresses::MODIFIER_KEYS{
    VK_SHIFT_ANY, VK_LSHIFT_KEY, VK_RSHIFT_KEY, VK_CONTROL_ANY, VK_LCONTROL_KEY, VK_RCONTROL_KEY,
    VK_MENU_ANY,  VK_LMENU_KEY,  VK_RMENU_KEY,  VK_LWIN_KEY,    VK_RWIN_KEY,
};

void HookPresses::add(int id, std::uint32_t modifiers, std::uint32_t vk) {
    remove(id);
    combinations_.push_back(Combination{id, modifiers & MATCHED_MODIFIERS, vk,
                                        (modifiers & MOD_NOREPEAT) != 0, down_.test(vk & 0xFF)});
}

void HookPresses::remove(int id) {
    std::erase_if(combinations_, [id](const Combination& c) { return c.id == id; });
    for (auto* entries : {&held_, &reported_, &message_first_}) {
        std::erase_if(*entries, [id](const Entry& e) { return e.id == id; });
    }
}

void HookPresses::key(std::uint32_t vk, bool down, TimePoint now) {
    if (vk > 0xFF) return;
    forget_expired(now);
    down_.set(vk, down);
    if (modifier_of(vk) != 0) return;
    if (!down) {
        for (auto& c : combinations_) {
            if (c.vk == vk) c.fired_this_hold = false;
        }
        return;
    }
    const std::uint32_t held = modifiers();
    for (auto& c : combinations_) {
        if (c.vk != vk || c.modifiers != held) continue;
        // Auto-repeat brings more downs of a held key: with MOD_NOREPEAT they are not presses.
        if (c.norepeat && c.fired_this_hold) continue;
        c.fired_this_hold = true;
        // The system's message for this press may already be here; then it was the report.
        if (take_entry(message_first_, c.id)) continue;
        held_.push_back(Entry{c.id, now + HOTKEY_WAIT});
    }
}

void HookPresses::sync_modifiers(const std::function<bool(std::uint32_t vk)>& is_down) {
    for (const std::uint32_t vk : MODIFIER_KEYS) down_.set(vk, is_down(vk));
}

std::uint32_t HookPresses::modifiers() const {
    std::uint32_t mods = 0;
    for (const std::uint32_t vk : MODIFIER_KEYS) {
        if (down_.test(vk)) mods |= modifier_of(vk);
    }
    return mods;
}

bool HookPresses::system_message(int id, TimePoint now) {
    forget_expired(now);
    if (take_entry(held_, id)) return true;
    if (take_entry(reported_, id)) return false;
    // A message whose press the hook has not seen (yet): reported now, and the hook's press of
    // it, should it follow, is not.
    message_first_.push_back(Entry{id, now + HOTKEY_WAIT});
    return true;
}

std::optional<int> HookPresses::take_due(TimePoint now) {
    if (held_.empty() || held_.front().until > now) return std::nullopt;
    const int id = held_.front().id;
    held_.pop_front();
    reported_.push_back(Entry{id, now + LATE_MESSAGE});
    return id;
}

std::optional<HookPresses::TimePoint> HookPresses::next_deadline() const {
    if (held_.empty()) return std::nullopt;
    return held_.front().until;
}

void HookPresses::forget_expired(TimePoint now) {
    for (auto* entries : {&reported_, &message_first_}) {
        while (!entries->empty() && entries->front().until <= now) entries->pop_front();
    }
}

bool HookPresses::take_entry(std::deque<Entry>& entries, int id) {
    const auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

}  // namespace lumivane::platform
