/*
 * Builds a navigation bar: a view of the given width and 44 high in the bar colour, holding a
 * bold, centred 17-point title label.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/ui/Widgets.h"

namespace platform::ui {

std::shared_ptr<View> makeNavigationBar(double width, const std::string& title) {
    auto bar = View::create({0, 0, width, kNavigationBarHeight});
    bar->setBackgroundColor(kNavigationBarColor);
    bar->setAutoresizingMask(FlexibleWidth);
    // The label spans the middle half, from width/4 to 3·width/4. For a 320-wide bar it has x 80
    // and width 160, leaving 80 at each side.
    auto label = Label::create({width / 4, 0, width / 2, kNavigationBarHeight});
    label->setText(title);
    label->setFont(17, true);
    label->setAlignment(TextAlignment::Center);
    // Both views stretch with their superview's width, so the title stays centred when the width
    // changes.
    label->setAutoresizingMask(FlexibleWidth);
    bar->addSubview(label);
    return bar;
}

}  // namespace platform::ui
