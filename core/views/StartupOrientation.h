#pragma once

// The orientations the bundle asks for while the container starts: both landscapes when its
// "UIInterfaceOrientation" names a landscape orientation, else portrait.
namespace StartupOrientation {

bool wantsLandscape();
// The platform mask: both landscapes, or portrait only.
int supportedMask();
// Both landscapes, or portrait and upside-down portrait.
bool allows(int orientation);

}  // namespace StartupOrientation
