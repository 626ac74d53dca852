#pragma once

#include "app/bridge_message.hpp"
#include "app/navigation_policy.hpp"
#include "app/page_scripts.hpp"

#include "app/config/app_context.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

struct EmbeddedAssets;

enum class Automation { Off, On };

// How the window reaches the rest of the shell. Every callback runs on the GTK thread.
struct MainWindowHooks {
    std::function<void(BridgeCall)> on_call; // a call from our top frame's bridge
    // A call from our top frame that could not be read: to be rejected with `message`.
    std::function<void(CallAddress, std::string message)> on_refused_call;
    std::function<void(std::string uri)> on_open_link; // a link the user clicked (OpenExternally)
    std::function<void()> on_new_page; // a page load committed
    std::function<void(std::string name, std::string payload_json)> on_event; // for the page
    std::function<void()> on_close; // the user closed the window
};

struct MainWindowSetup {
    std::filesystem::path webview_data_dir; // persistent local storage and cache
    const EmbeddedAssets& assets;
    std::string config_script;
    Secret bridge_secret; // wiped when the window goes
    TestHooks test_hooks = TestHooks::Off;
    Automation automation = Automation::Off;
    WindowConfig window; // label, title, page, sizes
    std::span<const std::uint8_t> icon_rgba; // 32 × 32, four bytes a pixel
    std::string application_name; // what the automation session reports
    std::string web_extensions_dir; // test-hook builds: web process extensions to load, if any
};

// The window "main" (1200 × 800, at least 800 × 600) and its web view showing our page under
// app://localhost/.
// Lives on the GTK main thread, like every GTK object; other threads reach the page through
// PageScriptQueue, whose batches run_script() evaluates.
class MainWindow {
public:
    MainWindow(MainWindowSetup setup, MainWindowHooks hooks);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void show();
    // Raises the window and gives it the focus (another start on our data folder asked for it).
    void present();
    void run_script(const std::string& script);
    // Asks the page to store what is being typed; `done` runs once the page's answer is in (or its
    // script failed, or there is no page to ask). Never before this call returns.
    void store_page_then(std::function<void()> done);

    struct Widgets;

private:
    std::unique_ptr<Widgets> m_widgets;
};
