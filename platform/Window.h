#pragma once

#include "platform/View.h"

#include <memory>
#include <string>

namespace platform::ui {

// The one top-level window. Its root view always has the frame (0, 0, width, height).
class Window {
public:
    Window(const std::string& title, double width, double height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void setRootView(const std::shared_ptr<View>& view);
    std::shared_ptr<View> rootView() const { return rootView_; }
    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }
    double width() const { return width_; }
    double height() const { return height_; }
    void show();
    bool isVisible() const { return visible_; }

private:
    std::string title_;
    double width_;
    double height_;
    bool visible_ = false;
    std::shared_ptr<View> rootView_;
    // The GtkWindow on the GTK backend, else nullptr; kept opaque so this header stays GTK-free.
    void* gtkWindow_ = nullptr;
};

}  // namespace platform::ui
