#pragma once

#include "core/bridge/PageInitScript.h"

struct AppConfig;

// A part of the state each page receives after it loads. The web view asks the container host
// and the commands that keep page state (found by class name, like the remote-block policy);
// `config` is the configuration of the page's application, or null.
class PageInitContributor {
public:
    virtual ~PageInitContributor() = default;
    virtual void contributePageInit(PageInitScript::State& state, const AppConfig* config) = 0;
};
