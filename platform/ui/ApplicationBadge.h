#pragma once

namespace platform::ui {

// The number on the application's icon. Docks that show counts (Unity, Plank, Dash to Dock,
// KDE's task manager) hear it, with the toolkit backend, as the "com.canonical.Unity.LauncherEntry" "Update" signal on
// the session bus, keyed by the application's desktop file; 0 hides the count. Any thread.
void setApplicationIconBadgeNumber(int count);
int applicationIconBadgeNumber();

}  // namespace platform::ui
