#pragma once

// What the user reads when the system refuses something: the status line for a ramp, the
// warning and the status line for a hotkey. The one home of these sentences, so that every
// refusal of one kind reads alike (saving has its own in config/save_reasons.h).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/status_level.h"
#include "config/config.h"
#include "platform/platform.h"

namespace lumivane {

// The status line after a ramp's answer for `device`: "已应用  {device}" when it was taken,
// "已应用（受系统限制，强度 {strength_percent}%）  {device}" when a weaker version went in force
// (Limited), "未生效  {device}：..." while the display is in HDR or wide-colour mode (ColorManaged),
// "应用失败  {device}" followed by the reason where the system gave one.
std::string ramp_outcome_text(const std::string& device, platform::RampResult result, int strength_percent);
// How the status line shows that text: Ok for a ramp in force, Warn for a weaker one, where
// the platform never puts one in force or the display's mode does not use it, Error otherwise.
StatusLevel ramp_outcome_level(platform::RampResult result);

// Said once at start (a box and the status line) where the platform never puts ramps in force.
inline constexpr std::string_view GAMMA_NOT_HONOURED_NOTICE =
    "当前桌面（Wayland）不允许程序修改显示器的 Gamma 曲线：滑块和方案仍可调整、保存，"
    "但不会改变屏幕的显示。";

// Beside a display in the monitor drop-down while it is in the advanced-colour pipeline, where
// Windows does not use gamma ramps (empty for Standard).
std::string_view color_pipeline_mark(platform::ColorPipeline pipeline);
// The status line when a look finds a display gone into that pipeline or back out of it, after
// "{显示器 N: name}".
std::string_view color_pipeline_change(platform::ColorPipeline now);

// Beside a display in the monitor drop-down while another program's ramp is in force on it, so
// that its sliders, which keep the user's settings, are not taken for what the screen shows.
inline constexpr std::string_view OTHER_RAMP_MARK = "（当前显示其他程序的 Gamma 曲线）";
// The status line, once, when a look finds another program's ramp on a display (after
// "{显示器 N: name}"), and when that ramp has gone again without a write of ours.
inline constexpr std::string_view OTHER_RAMP_FOUND = "：当前显示其他程序的 Gamma 曲线";
inline constexpr std::string_view OTHER_RAMP_GONE = "：其他程序的 Gamma 曲线已撤下";

// The offer to lift the system's limit on ramps, after the settings went in force weaker than
// asked (a yes/no question), and what the status line says of the outcome.
std::string gamma_limit_offer_text(int strength_percent);
inline constexpr std::string_view GAMMA_LIMIT_LIFTED = "已解除 Windows 的 Gamma 限制，重启 Windows 后生效";
inline constexpr std::string_view GAMMA_LIMIT_CANCELLED = "未解除 Gamma 限制：没有得到管理员权限";
inline constexpr std::string_view GAMMA_LIMIT_FAILED = "解除 Gamma 限制失败";

// A hotkey the service could not register, `display` as shown to the user ("Ctrl + F9").
struct HotkeyRefusalText {
    std::string warning;  // the box
    std::string status;   // the status line
};
HotkeyRefusalText hotkey_refusal_text(const std::string& display, platform::HotkeyResult result);
// The mark after a listed binding that is not in force: "（未生效：{reason}）", the reason as the
// status line gives it ("（未生效）" where the system gave none); `parses` false: a string that
// names no key combination at all.
std::string hotkey_list_mark(platform::HotkeyResult result, bool parses = true);
// What the bind flow says of a string that names no key combination: "无法识别的按键：{display}".
std::string unrecognised_hotkey_text(const std::string& display);

// The box at start when config.json could not be used as it was (path: where it is looked for):
// what happened, where the old file is now, that the program goes on without its profiles for now,
// and the short technical reason on a line of its own. None when the file was read or absent.
std::optional<std::string> config_load_notice(const LoadResult& loaded, const std::filesystem::path& path);
// Why a save is refused while the file waits to be read (or kept aside), one line.
std::string config_save_refusal(const LoadResult& found, const std::filesystem::path& path);
// The file could be read at last and its profiles were taken in; `changes_lost`: a save was
// refused meanwhile, and what it would have written is gone.
std::string config_read_at_last(const std::filesystem::path& path, bool changes_lost);

}  // namespace lumivane
