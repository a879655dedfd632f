#include "shell/AppDelegate.h"

AppDelegate::AppDelegate() {
    isTestContainer = false;
}
