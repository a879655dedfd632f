#pragma once

#include "core/config/AppConfig.h"
#include "platform/io/XmlSax.h"

#include <memory>
#include <string>

// Fills an AppConfig from the start tags of an "appconfig.xml" (or another file of the same
// schema): each known element sets its properties again wherever and however often it appears;
// text, end tags and unknown elements and attributes are ignored. Run it with XmlSax::parse.
class AppConfigParser : public platform::XmlSax::Handler {
public:
    // The record that the next parse fills.
    void setConfigBeingParsed(std::shared_ptr<AppConfig> config);
    const std::shared_ptr<AppConfig>& configBeingParsed() const { return configBeingParsed_; }

    void startElement(const std::string& name, const platform::XmlSax::Attributes& attributes) override;
    void error(const std::string& message) override;

private:
    std::shared_ptr<AppConfig> configBeingParsed_;
};
