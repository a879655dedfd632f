#pragma once

#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform::ui {

class Image;
class WidgetContent;

enum class TextAlignment { Left, Center, Right };

// A view that shows content of its own. The state lives here; on GTK a toolkit widget
// mirrors it, and draw() paints the same content for snapshots of the headless tree.
class Widget : public View {
public:
    ~Widget() override;
    // Paints the content (not the background) into a context whose origin is the widget's corner.
    virtual void draw(cairo_t* cr) const = 0;

protected:
    Widget(Rect frame, std::unique_ptr<WidgetContent> content);
    // After every change of state: the toolkit widget shows it again.
    void changed();

private:
    std::unique_ptr<WidgetContent> content_;
};

class Label : public Widget {
public:
    static std::shared_ptr<Label> create(Rect frame = {});
    explicit Label(Rect frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    double fontSize() const { return fontSize_; }
    bool isBold() const { return bold_; }
    void setFont(double size, bool bold = false);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);
    // 0: as many lines as the text needs. Lines wrap at word boundaries.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);

    void draw(cairo_t* cr) const override;

private:
    std::string text_;
    double fontSize_ = 17;
    bool bold_ = false;
    Color textColor_{0, 0, 0, 1};
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
};

enum class ContentMode { ScaleToFill, AspectFit, Center, TopLeft };

// Shows an image file, or cycles through a list of them.
class ImageView : public Widget {
public:
    static std::shared_ptr<ImageView> create(Rect frame = {});
    explicit ImageView(Rect frame = {});
    ~ImageView() override;

    // The path of a PNG or JPEG file; empty for none. An unreadable file shows nothing.
    const std::string& image() const { return image_; }
    void setImage(const std::string& path);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    // A picture in memory, shown instead of the file while set; null for none.
    const std::shared_ptr<const Image>& picture() const { return picture_; }
    void setPicture(std::shared_ptr<const Image> picture);

    // Frame animation: the images in turn, the whole cycle taking `duration` seconds;
    // repeatCount 0 repeats forever. While animating the frames stand in for image().
    const std::vector<std::string>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<std::string> paths);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds);
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int count);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The image on screen now: the current frame while animating, else image().
    const std::string& displayedImage() const;

    void draw(cairo_t* cr) const override;

private:
    void scheduleNextFrame();
    void showNextFrame();
    void cancelFrameTimer();

    std::string image_;
    std::shared_ptr<const Image> picture_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::vector<std::string> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
    std::size_t frameIndex_ = 0;
    std::size_t framesShown_ = 0;
    std::uint64_t frameTimer_ = 0;  // the run loop timer of the frames, 0 when none
};

enum class ControlEvent { TouchDown, TouchUpInside, TouchUpOutside, TouchCancel, ValueChanged };
enum class ControlState { Normal, Highlighted, Disabled, Selected };

// A view the user acts on; actions run on the main thread, in the order they were added.
class Control : public Widget {
public:
    using Action = std::function<void()>;

    void addAction(ControlEvent event, Action action);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }

protected:
    using Widget::Widget;
    // False when a disabled or hidden control (or one in a hidden superview) cannot take the touch.
    bool acceptsTouches() const;
    void sendActions(ControlEvent event);
    void setHighlighted(bool highlighted);

private:
    std::multimap<ControlEvent, Action> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

// A custom button: per state a title and an image, falling back to the normal state's.
class Button : public Control {
public:
    static std::shared_ptr<Button> create(Rect frame = {});
    explicit Button(Rect frame = {});

    void setTitle(const std::string& title, ControlState state = ControlState::Normal);
    void setImage(const std::string& path, ControlState state = ControlState::Normal);
    // A picture in memory for the state, shown instead of that state's file; null for none
    // (the normal state's picture stands in).
    void setPicture(std::shared_ptr<const Image> picture, ControlState state = ControlState::Normal);
    void setTitleColor(Color color);
    Color titleColor() const { return titleColor_; }
    ControlState state() const;
    std::string currentTitle() const;
    std::string currentImage() const;
    std::shared_ptr<const Image> currentPicture() const;

    // The user's finger (or mouse): down highlights and sends TouchDown, up inside sends
    // TouchUpInside. tap() is both; each returns false when the button takes no touches.
    bool touchDown();
    bool touchUpInside();
    bool tap();
    // A touch that went down on the button ended outside it (TouchUpOutside), or the system
    // took it away (TouchCancel); nothing is sent without such a touch.
    void touchUpOutside();
    void touchCancel();

    void draw(cairo_t* cr) const override;

private:
    template <typename Value>
    Value forState(const std::map<ControlState, Value>& values) const;
    void endTouch(ControlEvent event);

    std::map<ControlState, std::string> titles_;
    std::map<ControlState, std::string> images_;
    std::map<ControlState, std::shared_ptr<const Image>> pictures_;
    Color titleColor_{1, 1, 1, 1};
};

class Switch : public Control {
public:
    static std::shared_ptr<Switch> create(Rect frame = {});
    explicit Switch(Rect frame = {});

    bool isOn() const { return on_; }
    // Set by code: no ValueChanged.
    void setOn(bool on);
    // The user flips it: ValueChanged follows. False when it takes no touches.
    bool toggle();

    void draw(cairo_t* cr) const override;

private:
    bool on_ = false;
};

// Segments side by side, one of them selected (or none).
class SegmentedControl : public Control {
public:
    static std::shared_ptr<SegmentedControl> create(std::vector<std::string> segments, Rect frame = {});
    SegmentedControl(std::vector<std::string> segments, Rect frame = {});

    const std::vector<std::string>& segments() const { return segments_; }
    // -1 when none is selected.
    int selectedSegmentIndex() const { return selected_; }
    // Set by code: no ValueChanged. An index that names no segment selects none.
    void setSelectedSegmentIndex(int index);
    // The user picks a segment: ValueChanged follows when the selection changed. False when
    // the control takes no touches or there is no such segment.
    bool selectSegment(int index);

    void draw(cairo_t* cr) const override;

private:
    std::vector<std::string> segments_;
    int selected_ = -1;
};

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public Widget {
public:
    static std::shared_ptr<ActivityIndicator> create(ActivityIndicatorStyle style, Rect frame = {});
    explicit ActivityIndicator(ActivityIndicatorStyle style, Rect frame = {});

    ActivityIndicatorStyle style() const { return style_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    void draw(cairo_t* cr) const override;

private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
};

class TextField : public Widget {
public:
    static std::shared_ptr<TextField> create(Rect frame = {});
    explicit TextField(Rect frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    bool isSecure() const { return secure_; }
    void setSecure(bool secure);
    void setFont(double size, bool bold = false);
    double fontSize() const { return fontSize_; }
    bool isBold() const { return bold_; }
    void setTextColor(Color color);
    Color textColor() const { return textColor_; }
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);

    // A clear button shows at the right end while the field is being edited.
    bool hasClearButtonWhileEditing() const { return clearButtonWhileEditing_; }
    void setClearButtonWhileEditing(bool shown);
    // The title of the keyboard's return key; the desktop's keyboard has none to show it on.
    const std::string& returnKeyTitle() const { return returnKeyTitle_; }
    void setReturnKeyTitle(const std::string& title) { returnKeyTitle_ = title; }

    // The user's side: typing replaces the text and calls onChange; return calls onReturn.
    std::function<void(TextField&)> onChange;
    std::function<void(TextField&)> onReturn;
    void typeText(const std::string& text);
    void pressReturn();

    // Editing. One field of the process edits at a time: the first responder. Editing begins
    // when the user touches the field or code asks; shouldBeginEditing may refuse it.
    // didEndEditing hears every end, whether the field resigned or another field took over.
    std::function<bool(TextField&)> shouldBeginEditing;
    std::function<void(TextField&)> didEndEditing;
    bool becomeFirstResponder();
    void resignFirstResponder();
    bool isFirstResponder() const { return editing_; }
    // The user's touch on the clear button: the text empties (onChange hears it).
    void pressClearButton();

    void draw(cairo_t* cr) const override;

private:
    std::string text_;
    std::string placeholder_;
    bool secure_ = false;
    double fontSize_ = 17;
    bool bold_ = false;
    Color textColor_{0, 0, 0, 1};
    TextAlignment alignment_ = TextAlignment::Left;
    bool clearButtonWhileEditing_ = false;
    std::string returnKeyTitle_;
    bool editing_ = false;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Its subviews lie on a content area of contentSize, seen from contentOffset.
class ScrollView : public Widget {
public:
    static std::shared_ptr<ScrollView> create(Rect frame = {});
    explicit ScrollView(Rect frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return contentOffset_; }
    // Kept within the content (0 when the content is smaller than the view).
    void setContentOffset(Point offset);

    // A named animation of the offset from where it is to `to`, each way taking `duration`
    // seconds on the run loop's clock; autoreversing runs back after each way out. It repeats
    // `repeatCount` times, then the offset returns to where it was. A new animation of the same
    // name replaces the old one.
    void addOffsetAnimation(const std::string& name, Point to, double duration, bool autoreverses, int repeatCount);
    // Stops every animation; the offset returns to where it was before them.
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    ~ScrollView() override;

    void draw(cairo_t* cr) const override;

private:
    struct OffsetAnimation;
    void stepAnimations();

    Size contentSize_;
    Point contentOffset_;
    std::vector<std::shared_ptr<OffsetAnimation>> animations_;
    std::uint64_t animationTimer_ = 0;  // 0 while nothing animates
};

enum class ProgressViewStyle { Default, Bar };

// A bar that fills from the left by its progress (0 to 1).
class ProgressView : public Widget {
public:
    static std::shared_ptr<ProgressView> create(ProgressViewStyle style, Rect frame = {});
    explicit ProgressView(ProgressViewStyle style, Rect frame = {});

    ProgressViewStyle style() const { return style_; }
    double progress() const { return progress_; }
    // Kept within 0 and 1.
    void setProgress(double progress);

    void draw(cairo_t* cr) const override;

private:
    ProgressViewStyle style_;
    double progress_ = 0;
};

// A row of dots, one per page, the current one lit.
class PageControl : public Widget {
public:
    static std::shared_ptr<PageControl> create(Rect frame = {});
    explicit PageControl(Rect frame = {});

    int numberOfPages() const { return numberOfPages_; }
    // Not below 0; the current page stays within the pages.
    void setNumberOfPages(int pages);
    int currentPage() const { return currentPage_; }
    // Kept within the pages (0 when there are none).
    void setCurrentPage(int page);

    void draw(cairo_t* cr) const override;

private:
    int numberOfPages_ = 0;
    int currentPage_ = 0;
};

// One row of a table: a title, a smaller subtitle under it when there is one, and its colours.
struct TableRow {
    std::string title;
    std::string subtitle;
    Color titleColor{0, 0, 0, 1};
    Color subtitleColor{0.5, 0.5, 0.5, 1};
    Color backgroundColor{1, 1, 1, 1};
    bool operator==(const TableRow&) const = default;
};

// Rows of text, one selectable at a time. With a delete handler the rows can be deleted: edit
// mode shows a delete button on every row, and a swipe across a row shows one on that row.
class TableView : public Widget {
public:
    // How far a drag must go sideways to swipe a row.
    static constexpr double kSwipeDistance = 50;
    static constexpr double kDeleteButtonWidth = 72;

    static std::shared_ptr<TableView> create(Rect frame = {});
    explicit TableView(Rect frame = {});

    // Rows of a title alone, in the default colours.
    static std::vector<TableRow> plainRows(const std::vector<std::string>& titles);

    const std::vector<TableRow>& rows() const { return rows_; }
    std::vector<std::string> titles() const;
    // Clears the selection and the swipe.
    void setRows(std::vector<TableRow> rows);
    // -1 when none.
    int selectedRow() const { return selectedRow_; }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);

    // The user picks a row: it becomes selected and onSelect hears its index. False when
    // there is no such row.
    std::function<void(TableView&, int row)> onSelect;
    bool selectRow(int row);

    // The user presses a row's delete button: onDelete hears the row, which stays until the
    // rows are set again. Without onDelete no row shows the button.
    std::function<void(TableView&, int row)> onDelete;
    bool isEditing() const { return editing_; }
    // Entering or leaving edit mode ends a swipe.
    void setEditing(bool editing);
    // -1 when none.
    int swipedRow() const { return swipedRow_; }
    // The user's swipe across a row shows its delete button. False when there is no such row
    // or the rows cannot be deleted.
    bool swipeRow(int row);
    bool showsDeleteButton(int row) const;
    // False when the row shows no delete button.
    bool pressDeleteButton(int row);

    // The mouse, pressed at one point and released at another (in the table's content): a drag
    // across a row swipes it, a click on a shown delete button presses it, a click while a
    // row is swiped only ends the swipe, and any other click selects the row under it.
    void touch(Point down, Point up);

    void draw(cairo_t* cr) const override;

private:
    int rowAt(double y) const;
    bool isRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    Rect deleteButtonRect(int row) const;
    void drawRow(cairo_t* cr, int index) const;

    std::vector<TableRow> rows_;
    int selectedRow_ = -1;
    int swipedRow_ = -1;
    bool editing_ = false;
    double rowHeight_ = 44;
};

}  // namespace platform::ui
