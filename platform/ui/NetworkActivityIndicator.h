#pragma once

namespace platform::ui {

class Window;

// The sign that network work is running: the "progress" cursor over the key window while it is
// on. Any thread may switch it; the window follows on the main thread. Without a toolkit window
// only the state is kept, for tests to read.
void setNetworkActivityIndicatorVisible(bool visible);
bool isNetworkActivityIndicatorVisible();

// Shows the current state on a window that has just appeared (its cursor needs a realised window).
void showNetworkActivityIn(const Window& window);

}  // namespace platform::ui
