// The tray icon: the platform's icon on a thread of its own, and where the system has no menu
// or tooltip of its own (an XEmbed tray), a dark Tk menu and tooltip made on the UI thread.

#include "app/tray/tray_icon.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/tray/icon_file.h"
#include "app/texts.h"
#include "config/profile_store.h"
#include "gamma/displays.h"
#include "app/window/placement.h"
#include "app/window/window_frame.h"
#include "platform/autostart.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

// The plain picture when icon.ico cannot be read: the palette's "primary".
constexpr int FALLBACK_SIZE = 64;
constexpr std::uint8_t FALLBACK_RGB[3] = {90, 141, 238};
constexpr int TOOLTIP_DELAY_MS = 500;
// How long the tray thread waits for the UI thread to say what the menu holds now; the menu it
// had before stands in after that.
constexpr auto MENU_WAIT = std::chrono::milliseconds(1000);

// The menu and the tooltip on the UI thread. Its windows are children of the main window and go
// with it.
class TrayPopups {
public:
    TrayPopups(tk::Interp& tk, std::function<std::vector<platform::TrayMenuItem>()> items,
               std::string tooltip)
        : tk_(tk), items_(std::move(items)), tooltip_(std::move(tooltip)) {}
    ~TrayPopups() {
        hide_tooltip();
        drop_menu();
    }
    TrayPopups(const TrayPopups&) = delete;
    TrayPopups& operator=(const TrayPopups&) = delete;

    void show_menu(const platform::TrayPoint& at) {
        if (!tk_.main_window_exists()) return;
        hide_tooltip();
        // One still open is closed the way Tk closes it (its grab and focus given back) first.
        if (!menu_.empty() && tk_.exists(menu_) && tk_.call("winfo", "ismapped", menu_).to_bool())
            tk_.call("tk::MenuUnpost", menu_);
        // Made anew each time: the profiles, the one in force and the check items change.
        drop_menu();
        build_menu();
        tk_.update_idletasks();
        // Beside the icon, on its monitor: a menu over the icon would take the next click on the
        // icon for one of its items ("退出" comes last, nearest the icon at the bottom).
        const Area icon = icon_area(at);
        area_ = area_for(icon);
        const auto [x, y] =
            popup_beside(area_, icon, at.x, size("reqwidth", menu_), size("reqheight", menu_));
        try {
            tk_.call("tk_popup", menu_, x, y);
        } catch (const tk::TclError&) {
            // The grab was refused (another program holds the pointer): a menu without it would
            // not close on a click elsewhere.
            if (tk_.exists(menu_)) tk_.call(menu_, "unpost");
            throw;
        }
        // The menu's grab brings it the keys (Escape, the arrows, Return), but Tk hands a key
        // only to the window that has its focus, and tk_popup moves that focus only within an
        // application that has the keyboard already. Hidden in the tray, this one has not.
        tk_.call("focus", "-force", menu_);
    }

    void show_tooltip(const platform::TrayPoint& at) {
        hide_tooltip();
        tooltip_timer_ = tk_.after(TOOLTIP_DELAY_MS, [this, at] {
            tooltip_timer_.reset();
            open_tooltip(at);
        });
    }

    void hide_tooltip() {
        if (tooltip_timer_) tk_.after_cancel(*tooltip_timer_);
        tooltip_timer_.reset();
        if (!tooltip_window_.empty() && tk_.main_window_exists() && tk_.exists(tooltip_window_))
            tk_.call("destroy", tooltip_window_);
        tooltip_window_.clear();
    }

private:
    void drop_menu() {
        if (!menu_.empty() && tk_.main_window_exists() && tk_.exists(menu_)) tk_.call("destroy", menu_);
        menu_.clear();
        for (const auto& name : commands_) tk_.delete_command(name);
        commands_.clear();
        checks_.clear();
    }

    void build_menu() {
        menu_ = tk_.child_path(".", "traymenu");
        fill_menu(menu_, items_());
    }

    int size(const char* what, const std::string& path) {
        return static_cast<int>(tk_.call("winfo", what, path).to_int());
    }

    // The icon's rectangle, or the pointer alone where the tray cannot tell.
    static Area icon_area(const platform::TrayPoint& at) {
        if (at.icon_width > 0 && at.icon_height > 0)
            return {at.icon_x, at.icon_y, at.icon_width, at.icon_height};
        return {at.x, at.y, 1, 1};
    }

    // The work area of the monitor that holds the icon, as the window's dialogs find theirs; the
    // whole screen where the system cannot tell.
    Area area_for(const Area& icon) {
        if (auto area = WindowFrame::dialog_area(tk_, icon.x, icon.y, icon.width, icon.height)) return *area;
        return {0, 0, size("screenwidth", "."), size("screenheight", ".")};
    }

    // A submenu as Tk posts it: right of its menu, kept on the screen but not on the monitor, so
    // that at the right edge of one it would open on the next, or below that one's bottom edge
    // where no monitor shows it. Moved, once mapped, beside its menu inside the menu's area.
    void place_submenu(const std::string& menu, int index, const std::string& sub) {
        if (!tk_.exists(menu) || !tk_.exists(sub)) return;
        const Area parent{size("rootx", menu), size("rooty", menu), size("width", menu),
                          size("height", menu)};
        const int entry_y = static_cast<int>(tk_.call(menu, "yposition", index).to_int());
        const auto [x, y] =
            submenu_beside(area_, parent, entry_y, size("reqwidth", sub), size("reqheight", sub));
        if (x != size("rootx", sub) || y != size("rooty", sub)) tk_.call(sub, "post", x, y);
    }

    void fill_menu(const std::string& menu, const std::vector<platform::TrayMenuItem>& items) {
        tk_.call("menu", menu, "-tearoff", 0, "-background", palette_color("card"), "-foreground",
                 palette_color("text"), "-activebackground", palette_color("primary_dim"),
                 "-activeforeground", palette_color("text_bright"), "-disabledforeground",
                 palette_color("text_dim"), "-selectcolor", palette_color("primary"), "-borderwidth", 1,
                 "-activeborderwidth", 0, "-relief", "flat", "-font", font(FONT_UI, 10));
        for (const auto& item : items) {
            // The default item is drawn bold, as the system's own tray menus mark it.
            const tk::Obj item_font = item.is_default ? font(FONT_UI, 10, "bold") : font(FONT_UI, 10);
            if (!item.submenu.empty()) {
                const std::string sub = tk_.child_path(menu, "sub");
                fill_menu(sub, item.submenu);
                tk_.call(menu, "add", "cascade", "-label", item.text, "-menu", sub, "-font", item_font);
                const int index = static_cast<int>(tk_.call(menu, "index", "end").to_int());
                commands_.push_back(tk_.bind(sub, "<Map>", "", [this, menu, index, sub](const tk::Args&) {
                    place_submenu(menu, index, sub);
                }));
                continue;
            }
            if (!item.action) {
                tk_.call(menu, "add", "command", "-label", item.text, "-state", "disabled", "-font",
                         item_font);
                continue;
            }
            // The menu item only runs the item's action, which posts the work.
            commands_.push_back(
                tk_.command([action = item.action](const tk::Args&) { action(); }, "trayitem"));
            if (item.checked) {
                checks_.push_back(std::make_unique<tk::BoolVar>(tk_, *item.checked));
                tk_.call(menu, "add", "checkbutton", "-label", item.text, "-command", commands_.back(),
                         "-variable", checks_.back()->name(), "-onvalue", 1, "-offvalue", 0, "-font",
                         item_font);
            } else {
                tk_.call(menu, "add", "command", "-label", item.text, "-command", commands_.back(), "-font",
                         item_font);
            }
        }
    }

    void open_tooltip(const platform::TrayPoint& at) {
        if (!tk_.main_window_exists()) return;
        tooltip_window_ = tk_.child_path(".", "traytip");
        tk_.call("toplevel", tooltip_window_, "-background", palette_color("border"), "-borderwidth", 0);
        // Placed while withdrawn, so it never shows at the corner of the screen first.
        tk_.call("wm", "withdraw", tooltip_window_);
        tk_.call("wm", "overrideredirect", tooltip_window_, 1);
        const std::string label = tooltip_window_ + ".text";
        tk_.call("label", label, "-text", tooltip_, "-background", palette_color("card"), "-foreground",
                 palette_color("text"), "-font", font(FONT_UI, 9), "-padx", 8, "-pady", 4);
        tk_.call("pack", label, "-padx", 1, "-pady", 1);
        tk_.update_idletasks();
        // Beside the icon on its monitor, like the menu.
        const Area icon = icon_area(at);
        const auto [tx, ty] = popup_beside(area_for(icon), icon, at.x, size("reqwidth", tooltip_window_),
                                           size("reqheight", tooltip_window_));
        // Built by appending: GCC 12's -Wrestrict misreads "+" + std::to_string(x) at -O2.
        std::string geometry = "+";
        geometry += std::to_string(tx);
        geometry += '+';
        geometry += std::to_string(ty);
        tk_.call("wm", "geometry", tooltip_window_, geometry);
        tk_.call("wm", "deiconify", tooltip_window_);
    }

    tk::Interp& tk_;
    std::function<std::vector<platform::TrayMenuItem>()> items_;
    std::string tooltip_;
    std::string menu_;
    Area area_;  // where the menu and its submenu lie
    std::vector<std::string> commands_;
    std::vector<std::unique_ptr<tk::BoolVar>> checks_;
    std::optional<std::uint64_t> tooltip_timer_;
    std::string tooltip_window_;
};

class SystemTrayIcon final : public TrayIcon {
public:
    SystemTrayIcon(std::unique_ptr<platform::TrayIcon> icon, std::shared_ptr<TrayPopups> popups)
        : icon_(std::move(icon)),
          popups_(std::move(popups)),
          thread_([icon = icon_.get()] { icon->run(); }) {}
    // The loop ends right after stop(); waiting for it keeps the icon from outliving its owner.
    ~SystemTrayIcon() override {
        icon_->stop();
        if (thread_.joinable()) thread_.join();
    }
    SystemTrayIcon(const SystemTrayIcon&) = delete;
    SystemTrayIcon& operator=(const SystemTrayIcon&) = delete;

    void stop() override { icon_->stop(); }
    bool available() const override { return icon_->docked(); }

private:
    std::unique_ptr<platform::TrayIcon> icon_;
    std::shared_ptr<TrayPopups> popups_;
    std::thread thread_;
};

// Runs `work` with the popups on the UI thread, if they are still there by then.
template <class F>
void post_to(const tk::Poster& poster, const std::weak_ptr<TrayPopups>& popups, F work) {
    poster.post([popups, work = std::move(work)] {
        if (auto p = popups.lock()) work(*p);
    });
}

// The UI thread's answer to the tray thread's question "what does the menu hold now".
struct MenuAnswer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::vector<platform::TrayMenuItem>> items;
};

}  // namespace

std::optional<std::string> profile_in_force(TrayHost& app) {
    if (app.displays().monitors().empty()) return std::nullopt;
    const std::string device = app._get_current_device_name();
    const MonitorSettings now = app.displays().settings(device);
    const ProfileStore& store = app.profiles();
    const auto holds = [&](const std::string& name) {
        const ProfileLookup found = store.find(name, device);
        return found.result == ProfileLookup::Result::Settings && found.settings == now;
    };
    // The profile applied last, when it went to this display and nothing moved since; else the
    // first whose values the display holds.
    if (const auto last = store.last_profile();
        last && store.contains(last->name) &&
        std::find(last->devices.begin(), last->devices.end(), device) != last->devices.end() &&
        holds(last->name))
        return last->name;
    for (const auto& name : store.names())
        if (holds(name)) return name;
    return std::nullopt;
}

namespace {

// What the session's entry runs: this program, started for the session.
const std::vector<std::string> AUTOSTART_ARGUMENTS = {"--autostart"};

}  // namespace

std::optional<std::string> toggle_autostart(TrayHost& app) {
    // Checked only when the entry starts this very program: a click on an entry that would start
    // nothing (or another copy) writes the one that does.
    const bool on = platform::autostart_enabled(platform::executable_path(), AUTOSTART_ARGUMENTS);
    const auto error = on ? platform::disable_autostart()
                          : platform::enable_autostart(platform::executable_path(), AUTOSTART_ARGUMENTS);
    if (error) {
        app._set_status("开机启动设置失败：" + *error, StatusLevel::Error);
    } else {
        app._set_status(on ? "已关闭开机启动" : "已开启开机启动：登录后在托盘中启动并应用上次的方案",
                        StatusLevel::Ok);
    }
    return error;
}

std::vector<platform::TrayMenuItem> tray_menu(TrayHost& app) {
    const tk::Poster poster = app.tk().poster();
    TrayHost* window = &app;
    // Each action only posts its work to the UI thread; nothing opens a window over a game.
    const auto posting = [poster, window](std::function<void(TrayHost&)> work) {
        return [poster, window, work = std::move(work)] { poster.post([window, work] { work(*window); }); };
    };
    std::vector<platform::TrayMenuItem> profiles;
    const std::optional<std::string> in_force = profile_in_force(app);
    for (const auto& name : app.profiles().names()) {
        // As a hotkey: to the selected monitor; a profile deleted meanwhile does nothing.
        profiles.push_back({name,
                            false,
                            posting([name](TrayHost& a) {
                                if (a.profiles().contains(name))
                                    a._apply_profile_to(name, {a._get_current_device_name()});
                            }),
                            in_force == name,
                            {}});
    }
    if (profiles.empty()) profiles.push_back({"（没有方案）", false, {}, std::nullopt, {}});
    std::vector<platform::TrayMenuItem> menu;
    menu.push_back({"显示", true, posting([](TrayHost& a) { a.show_window(); }), std::nullopt, {}});
    menu.push_back({"方案", false, {}, std::nullopt, std::move(profiles)});
    menu.push_back({"全部重置", false, posting([](TrayHost& a) { a._reset_all(); }), std::nullopt, {}});
    menu.push_back({"开机启动",
                    false,
                    posting([](TrayHost& a) { toggle_autostart(a); }),
                    platform::autostart_enabled(platform::executable_path(), AUTOSTART_ARGUMENTS),
                    {}});
    menu.push_back({"退出", false, posting([](TrayHost& a) { a._quit_app(); }), std::nullopt, {}});
    return menu;
}

std::unique_ptr<TrayIcon> try_add_tray_icon(TrayHost& app) {
    const tk::Poster poster = app.tk().poster();
    platform::TrayIconSetup setup;
    setup.identifier = std::string(APP_TITLE);
    setup.tooltip = std::string(APP_TITLE);
    std::optional<platform::TrayImage> image = read_icon_image(app._get_icon_path());
    setup.image =
        image ? std::move(*image)
              : filled_image(FALLBACK_SIZE, FALLBACK_SIZE, FALLBACK_RGB[0], FALLBACK_RGB[1], FALLBACK_RGB[2]);
    TrayHost* window = &app;
    setup.menu = tray_menu(app);
    // Where the system draws the menu, the tray thread asks the UI thread for it as it opens.
    setup.menu_now = [poster, window]() -> std::vector<platform::TrayMenuItem> {
        auto answer = std::make_shared<MenuAnswer>();
        const bool posted = poster.post([window, answer] {
            auto items = tray_menu(*window);
            std::lock_guard lock(answer->mutex);
            answer->items = std::move(items);
            answer->ready.notify_all();
        });
        std::unique_lock lock(answer->mutex);
        if (posted) answer->ready.wait_for(lock, MENU_WAIT, [&] { return answer->items.has_value(); });
        return answer->items ? std::move(*answer->items) : std::vector<platform::TrayMenuItem>{};
    };
    auto popups = std::make_shared<TrayPopups>(
        app.tk(), [window] { return tray_menu(*window); }, setup.tooltip);
    const std::weak_ptr<TrayPopups> weak = popups;
    setup.show_menu = [poster, weak](const platform::TrayPoint& at) {
        post_to(poster, weak, [at](TrayPopups& p) { p.show_menu(at); });
    };
    setup.show_tooltip = [poster, weak](const platform::TrayPoint& at) {
        post_to(poster, weak, [at](TrayPopups& p) { p.show_tooltip(at); });
    };
    setup.hide_tooltip = [poster, weak] { post_to(poster, weak, [](TrayPopups& p) { p.hide_tooltip(); }); };
    setup.tray_presence = [poster, window](bool present) {
        poster.post([window, present] { window->_on_tray_presence(present); });
    };

    auto icon = app.platform().create_tray_icon(std::move(setup));
    if (!icon) return nullptr;
    return std::make_unique<SystemTrayIcon>(std::move(icon), std::move(popups));
}

}  // namespace lumivane
