#pragma once

#include "platform/ui/ViewPeer.h"

#include <memory>

namespace platform::ui {

class Label;
class ImageView;
class Button;
class Switch;
class SegmentedControl;
class ActivityIndicator;
class TextField;
class ScrollView;
class TableView;
class FrameView;
class ProgressView;
class PageControl;

// The toolkit side of a widget's own content: it makes the widget's peer around its
// toolkit widget, shows the widget's state again on refresh(), and passes the user's
// actions on the toolkit widget back to the widget.
class WidgetContent {
public:
    virtual ~WidgetContent() = default;
    // Called once, while the widget is being built.
    virtual std::unique_ptr<ViewPeer> createPeer() = 0;
    virtual void refresh() = 0;
};

// The content for the current backend: nullptr when headless.
std::unique_ptr<WidgetContent> makeContent(Label& owner);
std::unique_ptr<WidgetContent> makeContent(ImageView& owner);
std::unique_ptr<WidgetContent> makeContent(Button& owner);
std::unique_ptr<WidgetContent> makeContent(Switch& owner);
std::unique_ptr<WidgetContent> makeContent(SegmentedControl& owner);
std::unique_ptr<WidgetContent> makeContent(ActivityIndicator& owner);
std::unique_ptr<WidgetContent> makeContent(TextField& owner);
std::unique_ptr<WidgetContent> makeContent(ScrollView& owner);
std::unique_ptr<WidgetContent> makeContent(TableView& owner);
std::unique_ptr<WidgetContent> makeContent(FrameView& owner);
std::unique_ptr<WidgetContent> makeContent(ProgressView& owner);
std::unique_ptr<WidgetContent> makeContent(PageControl& owner);

}  // namespace platform::ui
