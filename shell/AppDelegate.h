#pragma once

#include "core/VantoroDelegate.h"

// The container product's delegate: the developer test container.
class AppDelegate : public VantoroDelegate {
public:
    AppDelegate();
};
