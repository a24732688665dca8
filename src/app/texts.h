#pragma once

// The program's fixed texts and names, shared by the window and the parts below it.

#include <string_view>

namespace lumivane {

inline constexpr std::string_view APP_TITLE = "Korvath专用显示器滤镜-支持多显示器";
inline constexpr std::string_view NOTICE_TITLE = "Tobrin提示";
inline constexpr std::string_view ERROR_TITLE = "错误";
inline constexpr std::string_view SINGLE_INSTANCE_NAME = "Lumivane_SingleInstance_v1";
inline constexpr std::string_view VERSION_TEXT = "V 1.5 Tobrin";
inline constexpr std::string_view FIRST_STATUS_TEXT = "桌面右下角右键托盘图标可退出软件哦";

}  // namespace lumivane
