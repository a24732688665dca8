/*
 * Turns platform result codes and configuration load outcomes into the Chinese sentences shown to
 * the user. Two private lookups give only the reason fragment for a refused ramp or hotkey, and
 * the public functions build the full sentence around it. An empty fragment means there is no
 * reason to give, and the caller then leaves out the colon or brackets that would introduce it. No
 * state is kept, so the calls need no order.
 */
#include "app/reason_texts.h"

#include <string_view>

namespace lumivane {

namespace {

// After "应用失败  {device}："; empty: the system gave no reason worth telling.
std::string_view ramp_refusal_reason(platform::RampResult result) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when RampResult gains one.
    switch (result) {
        case platform::RampResult::DeviceGone:
            return "显示器已关闭或已断开";
        case platform::RampResult::Rejected:
            return "显卡驱动拒绝了这组参数";
        case platform::RampResult::Disconnected:
            return "与显示系统的连接已断开";
        case platform::RampResult::Ignored:
            return "系统接受了但没有生效";
        case platform::RampResult::Altered:
            return "系统改动了这组参数（可能限制了过暗或过亮）";
        case platform::RampResult::NotHonoured:
            return "当前桌面（Wayland）不允许程序修改 Gamma，没有生效";
        // ramp_outcome_text answers the first three itself before it calls here, so of this group
        // only Other arrives.
        case platform::RampResult::Applied:
        case platform::RampResult::Limited:
        case platform::RampResult::ColorManaged:  // not a failure: a text of its own
        case platform::RampResult::Other:
            break;
    }
    return {};
}

// Shared by the list mark and the bind flow, so both word it alike.
constexpr std::string_view UNRECOGNISED_KEY = "无法识别的按键";

struct HotkeyReason {
    std::string_view warning;  // between "快捷键 {display} 注册失败，" and "请换一个组合。"
    std::string_view status;   // in the brackets after "快捷键 {display} 注册失败"
};

// Each warning fragment brings its own trailing comma, because the closing request follows it
// directly. The status fragment has none, as it stands inside brackets.
HotkeyReason hotkey_refusal_reason(platform::HotkeyResult result) {
    switch (result) {
        case platform::HotkeyResult::HeldElsewhere:
            return {"可能已被其它程序占用，", "可能被占用"};
        case platform::HotkeyResult::NoSuchKey:
            return {"这个键盘上没有该按键，", "没有该按键"};
        case platform::HotkeyResult::AlreadyRegistered:
            return {"该组合已被本程序注册，", "已被本程序注册"};
        case platform::HotkeyResult::Registered:
        case platform::HotkeyResult::Other:
            break;
    }
    return {};
}

}  // namespace

// Three outcomes have a whole sentence of their own and return early; the others share the failure
// sentence. strength_percent is read only for Limited: 80 gives "强度 80%".
std::string ramp_outcome_text(const std::string& device, platform::RampResult result, int strength_percent) {
    if (result == platform::RampResult::Applied) return "已应用  " + device;
    if (result == platform::RampResult::Limited)
        return "已应用（受系统限制，强度 " + std::to_string(strength_percent) + "%）  " + device;
    if (result == platform::RampResult::ColorManaged)
        return "未生效  " + device +
               "：HDR 或自动颜色管理开启时 Windows 不使用 Gamma 曲线（设置已保留，关闭后生效）";
    std::string text = "应用失败  " + device;
    const std::string_view reason = ramp_refusal_reason(result);
    // The colon is added together with the reason, so Other ends cleanly after the device name.
    if (!reason.empty()) text.append("：").append(reason);
    return text;
}

StatusLevel ramp_outcome_level(platform::RampResult result) {
    switch (result) {
        case platform::RampResult::Applied:
            return StatusLevel::Ok;
        case platform::RampResult::NotHonoured:   // said at start already: the way things are here
        case platform::RampResult::ColorManaged:  // the user's own choice of mode, marked in the list
        case platform::RampResult::Limited:       // in force, only weaker
            return StatusLevel::Warn;
        // Covers the named refusals and Other alike; a result added later shows as an error until
        // it gets a case.
        default:
            return StatusLevel::Error;
    }
}

std::string_view color_pipeline_mark(platform::ColorPipeline pipeline) {
    switch (pipeline) {
        case platform::ColorPipeline::Hdr:
            return "（HDR：Windows 不使用 Gamma 曲线）";
        case platform::ColorPipeline::WideColor:
            return "（自动颜色管理：Windows 不使用 Gamma 曲线）";
        case platform::ColorPipeline::Standard:
            break;
    }
    return {};
}

// Standard has a sentence here, unlike in color_pipeline_mark, because going back to it is news in
// the status line.
std::string_view color_pipeline_change(platform::ColorPipeline now) {
    switch (now) {
        case platform::ColorPipeline::Hdr:
            return "：已开启 HDR，Windows 不使用 Gamma 曲线，设置在关闭 HDR 后生效";
        case platform::ColorPipeline::WideColor:
            return "：已开启自动颜色管理，Windows 不使用 Gamma 曲线，设置在关闭后生效";
        case platform::ColorPipeline::Standard:
            break;
    }
    return "：已回到标准（SDR）颜色模式，Gamma 曲线重新生效";
}

// Only words the question; the registry write it describes is not done here.
std::string gamma_limit_offer_text(int strength_percent) {
    return "Windows 限制了很暗和很亮的 Gamma 曲线，这组设置超出了限制，现以 " +
           std::to_string(strength_percent) +
           "% 的强度应用。\n\n"
           "可以解除这个限制：程序会请求管理员权限，在注册表中写入 GdiIcmGammaRange = 256"
           "（HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM），"
           "重启 Windows 后生效。\n\n现在解除限制吗？";
}

// Both texts start from the same words. "Ctrl + F9" with NoSuchKey gives the status "快捷键 Ctrl + F9
// 注册失败（没有该按键）", and the warning puts its longer reason before "请换一个组合。".
HotkeyRefusalText hotkey_refusal_text(const std::string& display, platform::HotkeyResult result) {
    const HotkeyReason reason = hotkey_refusal_reason(result);
    const std::string failed = "快捷键 " + display + " 注册失败";
    HotkeyRefusalText text{failed + "，" + std::string(reason.warning) + "请换一个组合。", failed};
    if (!reason.status.empty()) text.status.append("（").append(reason.status).append("）");
    return text;
}

std::string hotkey_list_mark(platform::HotkeyResult result, bool parses) {
    // The view outlives the temporary HotkeyReason because it points at a string literal. When
    // `parses` is false, `result` is not looked at.
    const std::string_view reason = parses ? hotkey_refusal_reason(result).status : UNRECOGNISED_KEY;
    std::string mark = "（未生效";
    if (!reason.empty()) mark.append("：").append(reason);
    return mark + "）";
}

std::string unrecognised_hotkey_text(const std::string& display) {
    return std::string(UNRECOGNISED_KEY) + "：" + display;
}

namespace {

// path::string() would use the native narrow encoding on Windows, which may not hold every
// character. Copying through iterators also works where u8string() yields char8_t.
std::string utf8(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

// Damaged splits on whether a copy was kept, Unread on whether another program holds the file.
// Without a warning the reason line stays, with nothing after its colon.
std::optional<std::string> config_load_notice(const LoadResult& loaded, const std::filesystem::path& path) {
    const std::string reason = loaded.warning.value_or("");
    switch (loaded.outcome) {
        case LoadOutcome::Read:
        case LoadOutcome::NoFile:
            return std::nullopt;
        case LoadOutcome::Damaged:
            if (!loaded.kept_as.empty()) {
                return "配置文件 " + utf8(path.filename()) + " 已损坏，已原样另存为 " + utf8(loaded.kept_as) +
                       "。本次启动暂时没有以前的方案和快捷键，它们仍在那个文件里。\n原因：" + reason;
            }
            return "配置文件 " + utf8(path) +
                   " 已损坏，也无法另存为 .bad 文件。本次启动暂时没有以前的方案和快捷键；"
                   "为保护原文件，程序不会覆盖它，暂不保存。\n原因：" +
                   reason;
        case LoadOutcome::Unread:
            break;
    }
    // This text has no reason line, since the sentence already names the cause.
    if (loaded.held) {
        return "配置文件 " + utf8(path) +
               " 暂时无法读取（被其他程序占用）。本次启动暂时没有以前的方案和快捷键；"
               "为保护它们，程序暂不保存，文件可以读取后会自动载入。";
    }
    return "配置文件 " + utf8(path) +
           " 无法读取。本次启动暂时没有以前的方案和快捷键；为保护它们，程序不会覆盖这个文件，暂不保存，"
           "文件可以读取后会自动载入。\n原因：" +
           reason;
}

// Meant for a load that did fail: an outcome that is neither Damaged nor held gets the "无法读取"
// sentence, whatever it was.
std::string config_save_refusal(const LoadResult& found, const std::filesystem::path& path) {
    const std::string name = utf8(path.filename());
    if (found.outcome == LoadOutcome::Damaged) return name + " 已损坏且无法另存，为保护原文件，暂不保存";
    if (found.held) return name + " 暂时无法读取（被其他程序占用），为保护已有方案，暂不保存";
    return name + " 无法读取（" + found.warning.value_or("") + "），为保护已有方案，暂不保存";
}

std::string config_read_at_last(const std::filesystem::path& path, bool changes_lost) {
    std::string text = utf8(path.filename()) + " 现在可以读取了，已载入其中的方案和快捷键";
    // The added text begins with the full stop that closes the first sentence, which otherwise
    // ends without one.
    if (changes_lost) text += "。无法读取期间所做的更改没有保存，请重新操作。";
    return text;
}

}  // namespace lumivane
