/*
 * Implements the widgets on top of View. Each widget keeps its state as plain fields and calls
 * changed() after every change, so a backend content object, if there is one, can show the state
 * again. Each widget also draws itself with cairo. Controls send actions registered per event, and
 * TextFields share one first-responder slot. ImageView and ScrollView run RunLoop timers for frame
 * and offset animations. Touch methods such as tap, toggle, selectSegment and touch change state
 * and send actions without any toolkit, so the tree can be driven headless.
 */
#include "platform/ui/Widgets.h"

#include "platform/runtime/RunLoop.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/WidgetContent.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::ui {
namespace {

constexpr Color kPlaceholderGrey{0.7, 0.7, 0.7, 1};
constexpr Color kTrackGrey{0.72, 0.72, 0.72, 1};
constexpr Color kProgressBlue{0.0, 0.48, 1.0, 1};

// The bounds are the frame moved to the origin, because draw() works in the view's own
// coordinates.
Rect bounds(const View& view) { return {0, 0, view.frame().width, view.frame().height}; }

// One bullet per character, so a secure field never shows its text.
std::string bullets(const std::string& text) {
    std::string result;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so only ASCII and lead bytes add a
        // bullet: a five-letter word with one two-byte accented letter still shows five bullets.
        if ((c & 0xC0) != 0x80) result += "\u2022";
    }
    return result;
}

}  // namespace

// --- Widget

Widget::Widget(Rect frame, std::unique_ptr<WidgetContent> content)
    : View(frame, content ? content->createPeer() : nullptr), content_(std::move(content)) {}

Widget::~Widget() = default;

// Every setter ends here; a headless widget has no content, so only its fields change.
void Widget::changed() {
    if (content_) content_->refresh();
}

// --- Label

std::shared_ptr<Label> Label::create(Rect frame) { return std::make_shared<Label>(frame); }

// makeContent gets the label only as a reference, and the changed() at the end of the constructor
// refreshes the content once every field holds its initial value.
Label::Label(Rect frame) : Widget(frame, makeContent(*this)) { changed(); }

void Label::setText(const std::string& text) {
    text_ = text;
    changed();
}

void Label::setFont(double size, bool bold) {
    fontSize_ = size;
    bold_ = bold;
    changed();
}

void Label::setTextColor(Color color) {
    textColor_ = color;
    changed();
}

void Label::setAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void Label::setNumberOfLines(int lines) {
    numberOfLines_ = std::max(0, lines);
    changed();
}

void Label::draw(cairo_t* cr) const {
    drawText(cr, text_, bounds(*this), {fontSize_, bold_, textColor_, alignment_, numberOfLines_});
}

// --- ImageView

std::shared_ptr<ImageView> ImageView::create(Rect frame) { return std::make_shared<ImageView>(frame); }

ImageView::ImageView(Rect frame) : Widget(frame, makeContent(*this)) { changed(); }

// The frame timer calls back into this object, so it is cancelled here.
ImageView::~ImageView() { cancelFrameTimer(); }

void ImageView::setImage(const std::string& path) {
    image_ = path;
    changed();
}

void ImageView::setPicture(std::shared_ptr<const Image> picture) {
    picture_ = std::move(picture);
    changed();
}

void ImageView::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    changed();
}

void ImageView::setAnimationImages(std::vector<std::string> paths) {
    // Stopping first keeps frameIndex_ inside the new list; changing the images never starts an
    // animation.
    stopAnimating();
    animationImages_ = std::move(paths);
}

void ImageView::setAnimationDuration(double seconds) { animationDuration_ = std::max(0.0, seconds); }

void ImageView::setAnimationRepeatCount(int count) { animationRepeatCount_ = std::max(0, count); }

void ImageView::startAnimating() {
    // An empty list would leave displayedImage with no frame to index, so nothing starts.
    if (animationImages_.empty()) return;
    cancelFrameTimer();
    animating_ = true;
    frameIndex_ = 0;
    framesShown_ = 0;
    changed();
    scheduleNextFrame();
}

void ImageView::stopAnimating() {
    cancelFrameTimer();
    if (!animating_) return;
    animating_ = false;
    changed();
}

const std::string& ImageView::displayedImage() const {
    // While animating, frameIndex_ stays below the image count: it starts at 0 and advances modulo
    // the size.
    return animating_ ? animationImages_[frameIndex_] : image_;
}

void ImageView::scheduleNextFrame() {
    // With 6 images and no duration the cycle is 0.2 s and each frame lasts 1/30 s; with a 3 s
    // duration each frame lasts 0.5 s.
    const double count = static_cast<double>(animationImages_.size());
    // Without a duration the frames run at 30 a second.
    const double cycle = animationDuration_ > 0 ? animationDuration_ : count / 30.0;
    // The destructor cancels the timer, so it never outlives the view.
    frameTimer_ = RunLoop::every(cycle / count, [this] { showNextFrame(); });
}

void ImageView::showNextFrame() {
    ++framesShown_;
    // A repeat count of 0 gives a total of 0, so the frames loop until stopAnimating. With 4
    // images and a count of 2 the total is 8: the first frame shows at start, seven ticks advance
    // it, and the eighth tick stops the animation and shows image_ again.
    const auto total = animationImages_.size() * static_cast<std::size_t>(animationRepeatCount_);
    if (total > 0 && framesShown_ >= total) {
        stopAnimating();
        return;
    }
    frameIndex_ = (frameIndex_ + 1) % animationImages_.size();
    changed();
}

void ImageView::cancelFrameTimer() {
    // A value of 0 marks that no timer runs, so repeated cancels skip RunLoop.
    if (frameTimer_ != 0) RunLoop::cancel(frameTimer_);
    frameTimer_ = 0;
}

void ImageView::draw(cairo_t* cr) const {
    cairo_save(cr);
    // Nothing is drawn when applyLayerTransform returns false; the save and restore keep the
    // transform out of the caller's context.
    if (applyLayerTransform(cr, *this)) {
        // A picture held in memory wins over the file path, but a running animation always draws
        // its file frames.
        if (!animating_ && picture_) {
            drawImage(cr, *picture_, bounds(*this), contentMode_);
        } else {
            drawImageFile(cr, displayedImage(), bounds(*this), contentMode_);
        }
    }
    cairo_restore(cr);
}

// --- Control

void Control::addAction(ControlEvent event, Action action) { actions_.emplace(event, std::move(action)); }

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A disabled control cannot stay highlighted, so a touch in progress loses its highlight.
    if (!enabled_) highlighted_ = false;
    changed();
}

void Control::setSelected(bool selected) {
    selected_ = selected;
    changed();
}

bool Control::acceptsTouches() const {
    if (!enabled_) return false;
    // Walks up to the root: a hidden ancestor hides the control too, so any hidden view on the way
    // blocks touches.
    for (const View* view = this; view; view = view->superview().get()) {
        if (view->isHidden()) return false;
    }
    return true;
}

void Control::sendActions(ControlEvent event) {
    // Copied: an action may add actions or drop the control.
    std::vector<Action> due;
    for (auto [it, end] = actions_.equal_range(event); it != end; ++it) due.push_back(it->second);
    // keep holds the control for the whole loop, so an action that removes it from its superview
    // does not destroy it while the remaining actions run.
    const auto keep = weak_from_this().lock();
    for (const auto& action : due) action();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    changed();
}

// --- Button

std::shared_ptr<Button> Button::create(Rect frame) { return std::make_shared<Button>(frame); }

Button::Button(Rect frame) : Control(frame, makeContent(*this)) { changed(); }

void Button::setTitle(const std::string& title, ControlState state) {
    titles_[state] = title;
    changed();
}

void Button::setImage(const std::string& path, ControlState state) {
    images_[state] = path;
    changed();
}

void Button::setPicture(std::shared_ptr<const Image> picture, ControlState state) {
    // A null picture removes the entry, so forState falls back to the Normal picture for this
    // state.
    if (picture) {
        pictures_[state] = std::move(picture);
    } else {
        pictures_.erase(state);
    }
    changed();
}

void Button::setTitleColor(Color color) {
    titleColor_ = color;
    changed();
}

// Precedence is Disabled, then Highlighted, then Selected, so a disabled selected button shows its
// Disabled values.
ControlState Button::state() const {
    if (!isEnabled()) return ControlState::Disabled;
    if (isHighlighted()) return ControlState::Highlighted;
    if (isSelected()) return ControlState::Selected;
    return ControlState::Normal;
}

template <typename Value>
Value Button::forState(const std::map<ControlState, Value>& values) const {
    // The lookup tries the current state, then Normal, then a default value, which is an empty
    // string or a null picture. For example, a button with only a Normal title shows that title
    // while highlighted.
    if (auto found = values.find(state()); found != values.end()) return found->second;
    if (auto normal = values.find(ControlState::Normal); normal != values.end()) return normal->second;
    return {};
}

std::string Button::currentTitle() const { return forState(titles_); }

std::string Button::currentImage() const { return forState(images_); }

std::shared_ptr<const Image> Button::currentPicture() const { return forState(pictures_); }

bool Button::touchDown() {
    if (!acceptsTouches()) return false;
    setHighlighted(true);
    sendActions(ControlEvent::TouchDown);
    return true;
}

bool Button::touchUpInside() {
    if (!acceptsTouches()) return false;
    setHighlighted(false);
    sendActions(ControlEvent::TouchUpInside);
    return true;
}

void Button::touchUpOutside() { endTouch(ControlEvent::TouchUpOutside); }

void Button::touchCancel() { endTouch(ControlEvent::TouchCancel); }

void Button::endTouch(ControlEvent event) {
    // Only a touch whose touchDown was accepted ends with an event; otherwise nothing is sent.
    if (!isHighlighted()) return;
    setHighlighted(false);
    sendActions(event);
}

// touchUpInside runs only when touchDown succeeded, so a disabled or hidden button sends neither
// event.
bool Button::tap() { return touchDown() && touchUpInside(); }

void Button::draw(cairo_t* cr) const {
    const Rect box = bounds(*this);
    if (const auto picture = currentPicture()) {
        drawImage(cr, *picture, box, ContentMode::AspectFit);
    } else {
        drawImageFile(cr, currentImage(), box, ContentMode::AspectFit);
    }
    drawText(cr, currentTitle(), box, {15, false, titleColor_, TextAlignment::Center, 1});
}

// --- Switch

std::shared_ptr<Switch> Switch::create(Rect frame) { return std::make_shared<Switch>(frame); }

Switch::Switch(Rect frame) : Control(frame, makeContent(*this)) { changed(); }

void Switch::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    changed();
}

bool Switch::toggle() {
    if (!acceptsTouches()) return false;
    on_ = !on_;
    changed();
    sendActions(ControlEvent::ValueChanged);
    return true;
}

void Switch::draw(cairo_t* cr) const {
    const Rect box = bounds(*this);
    const double radius = box.height / 2;
    cairo_new_path(cr);
    // Two half circles of radius height/2 joined by straight edges make a capsule; for a 51×31
    // switch the ends are centred at x 15.5 and 35.5.
    cairo_arc(cr, box.x + radius, box.y + radius, radius, M_PI / 2, 3 * M_PI / 2);
    cairo_arc(cr, box.x + box.width - radius, box.y + radius, radius, 3 * M_PI / 2, M_PI / 2);
    cairo_close_path(cr);
    setSource(cr, on_ ? Color{0.3, 0.85, 0.4, 1} : Color{0.85, 0.85, 0.85, 1});
    cairo_fill(cr);
    // The knob is 2 points smaller in radius than the track ends and sits over the right end when
    // on.
    const double knobX = on_ ? box.x + box.width - radius : box.x + radius;
    cairo_arc(cr, knobX, box.y + radius, radius - 2, 0, 2 * M_PI);
    setSource(cr, kWhite);
    cairo_fill(cr);
}

// --- SegmentedControl

std::shared_ptr<SegmentedControl> SegmentedControl::create(std::vector<std::string> segments, Rect frame) {
    return std::make_shared<SegmentedControl>(std::move(segments), frame);
}

SegmentedControl::SegmentedControl(std::vector<std::string> segments, Rect frame)
    : Control(frame, makeContent(*this)), segments_(std::move(segments)) {
    changed();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // Any index outside the segments, including -1, stores -1, meaning no selection.
    selected_ = index >= 0 && index < static_cast<int>(segments_.size()) ? index : -1;
    changed();
}

bool SegmentedControl::selectSegment(int index) {
    if (!acceptsTouches() || index < 0 || index >= static_cast<int>(segments_.size())) return false;
    // Choosing the selected segment again succeeds without sending ValueChanged.
    if (index == selected_) return true;
    selected_ = index;
    changed();
    sendActions(ControlEvent::ValueChanged);
    return true;
}

void SegmentedControl::draw(cairo_t* cr) const {
    const Rect box = bounds(*this);
    constexpr Color kTint{0.0, 0.48, 1.0, 1};
    // The segments share the width equally: 300 points and 3 segments give 100 each. Without
    // segments only the border is drawn.
    const double width = segments_.empty() ? box.width : box.width / static_cast<double>(segments_.size());
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Rect segment{static_cast<double>(i) * width, 0, width, box.height};
        const bool selected = static_cast<int>(i) == selected_;
        if (selected) fillRect(cr, segment, kTint);
        drawText(cr, segments_[i], segment, {13, false, selected ? kWhite : kTint, TextAlignment::Center, 1});
    }
    setSource(cr, kTint);
    cairo_set_line_width(cr, 1);
    // The half-point offset puts the 1-point line on whole pixels.
    cairo_rectangle(cr, 0.5, 0.5, box.width - 1, box.height - 1);
    cairo_stroke(cr);
}

// --- ActivityIndicator

std::shared_ptr<ActivityIndicator> ActivityIndicator::create(ActivityIndicatorStyle style, Rect frame) {
    return std::make_shared<ActivityIndicator>(style, frame);
}

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style, Rect frame)
    : Widget(frame, makeContent(*this)), style_(style) {
    changed();
}

void ActivityIndicator::startAnimating() {
    animating_ = true;
    changed();
}

void ActivityIndicator::stopAnimating() {
    animating_ = false;
    changed();
}

// A stopped indicator shows nothing.
void ActivityIndicator::draw(cairo_t* cr) const {
    if (!animating_) return;
    const Rect box = bounds(*this);
    const double radius = std::min(box.width, box.height) / 2;
    const Color colour = style_ == ActivityIndicatorStyle::Gray ? Color{0.5, 0.5, 0.5, 1} : kWhite;
    cairo_save(cr);
    cairo_translate(cr, box.width / 2, box.height / 2);
    // The stroke width is a fifth of the radius but at least 1: a 20-point box gives radius 10 and
    // a width of 2.
    cairo_set_line_width(cr, std::max(1.0, radius / 5));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Twelve spokes 30 degrees apart run from half the radius to 95% of it; alpha rises from 0.25
    // on the first spoke to 1.0 on the last, giving the fading tail.
    for (int spoke = 0; spoke < 12; ++spoke) {
        setSource(cr, {colour.r, colour.g, colour.b, 0.25 + 0.75 * spoke / 11.0});
        cairo_move_to(cr, 0, -radius / 2);
        cairo_line_to(cr, 0, -radius * 0.95);
        cairo_stroke(cr);
        cairo_rotate(cr, M_PI / 6);
    }
    cairo_restore(cr);
}

// --- TextField

std::shared_ptr<TextField> TextField::create(Rect frame) { return std::make_shared<TextField>(frame); }

TextField::TextField(Rect frame) : Widget(frame, makeContent(*this)) { changed(); }

void TextField::setText(const std::string& text) {
    text_ = text;
    changed();
}

void TextField::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    changed();
}

void TextField::setSecure(bool secure) {
    secure_ = secure;
    changed();
}

void TextField::setFont(double size, bool bold) {
    fontSize_ = size;
    bold_ = bold;
    changed();
}

void TextField::setAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void TextField::setTextColor(Color color) {
    textColor_ = color;
    changed();
}

void TextField::setClearButtonWhileEditing(bool shown) {
    clearButtonWhileEditing_ = shown;
    changed();
}

namespace {
// The field being edited (main thread).
std::weak_ptr<View> firstResponder;
}  // namespace

bool TextField::becomeFirstResponder() {
    // A field that is already editing returns true without asking shouldBeginEditing again.
    if (editing_) return true;
    if (shouldBeginEditing && !shouldBeginEditing(*this)) return false;
    // Only one field edits at a time: the previous one resigns and runs its didEndEditing before
    // this field takes the slot.
    if (const auto previous = std::static_pointer_cast<TextField>(firstResponder.lock())) previous->resignFirstResponder();
    firstResponder = weak_from_this();
    editing_ = true;
    changed();
    return true;
}

void TextField::resignFirstResponder() {
    if (!editing_) return;
    // The slot is cleared before didEndEditing, so the handler can make another field first
    // responder.
    editing_ = false;
    firstResponder.reset();
    changed();
    if (didEndEditing) didEndEditing(*this);
}

void TextField::pressClearButton() {
    // Clearing goes through typeText, so onChange fires as it would for typed text, and only while
    // the clear button is shown.
    if (editing_ && clearButtonWhileEditing_) typeText("");
}

void TextField::typeText(const std::string& text) {
    // The same text returns before changed() and onChange, so handlers only hear real edits.
    if (text == text_) return;
    text_ = text;
    changed();
    if (onChange) onChange(*this);
}

void TextField::pressReturn() {
    if (onReturn) onReturn(*this);
}

void TextField::draw(cairo_t* cr) const {
    // A 4-point inset on each side keeps the text off the field's edges.
    const Rect box{4, 0, frame().width - 8, frame().height};
    // An empty field shows the placeholder in grey and plain weight, whatever the secure flag is.
    if (text_.empty()) {
        drawText(cr, placeholder_, box, {fontSize_, false, kPlaceholderGrey});
        return;
    }
    drawText(cr, secure_ ? bullets(text_) : text_, box, {fontSize_, bold_, textColor_, alignment_});
}

// --- ScrollView

std::shared_ptr<ScrollView> ScrollView::create(Rect frame) { return std::make_shared<ScrollView>(frame); }

ScrollView::ScrollView(Rect frame) : Widget(frame, makeContent(*this)) { changed(); }

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
    // Applies the current offset again so it is clamped to the new content size.
    setContentOffset(contentOffset_);
}

void ScrollView::setContentOffset(Point offset) {
    const double maxX = std::max(0.0, contentSize_.width - frame().width);
    const double maxY = std::max(0.0, contentSize_.height - frame().height);
    // Offsets stay between 0 and the content size minus the frame size. Content 500 high in a
    // 300-high frame allows y from 0 to 200, so 250 becomes 200; content smaller than the frame
    // pins the offset at 0.
    contentOffset_ = {std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)};
    changed();
}

ScrollView::~ScrollView() { RunLoop::cancel(animationTimer_); }

struct ScrollView::OffsetAnimation {
    std::string name;
    Point from;
    Point to;
    double duration;
    bool autoreverses;
    int repeatCount;
    double start;
};

void ScrollView::addOffsetAnimation(const std::string& name, Point to, double duration, bool autoreverses,
                                    int repeatCount) {
    // An animation with the same name replaces the old one; the new one starts from the current
    // offset.
    std::erase_if(animations_, [&](const auto& animation) { return animation->name == name; });
    animations_.push_back(std::make_shared<OffsetAnimation>(
        OffsetAnimation{name, contentOffset_, to, std::max(duration, 0.0), autoreverses, std::max(repeatCount, 1), RunLoop::now()}));
    // One timer at 30 ticks a second serves all animations, and it starts only with the first.
    if (animationTimer_ != 0) return;
    // The timer holds a weak pointer, so a tick after the view is gone does nothing.
    std::weak_ptr<View> self = weak_from_this();
    animationTimer_ = RunLoop::every(1.0 / 30, [self] {
        if (auto view = std::static_pointer_cast<ScrollView>(self.lock())) view->stepAnimations();
    });
}

// The latest animation decides the offset; finished ones leave it where they found it.
void ScrollView::stepAnimations() {
    const double now = RunLoop::now();
    std::optional<Point> shown;
    std::erase_if(animations_, [&](const auto& animation) {
        const double way = animation->duration;
        // An autoreversing animation takes twice its duration per repeat: there and back.
        const double cycle = way * (animation->autoreverses ? 2 : 1);
        const double elapsed = now - animation->start;
        // An animation with zero duration, or one past all its repeats, is removed and puts the
        // offset back where it started.
        if (cycle <= 0 || elapsed >= cycle * animation->repeatCount) {
            shown = animation->from;
            return true;
        }
        double fraction = std::fmod(elapsed, cycle) / way;
        // Past the turning point of an autoreversing cycle the fraction runs back: duration 1 and
        // elapsed 1.5 give 1.5, which folds to 0.5.
        if (fraction > 1) fraction = 2 - fraction;
        const Point& a = animation->from;
        const Point& b = animation->to;
        shown = Point{a.x + (b.x - a.x) * fraction, a.y + (b.y - a.y) * fraction};
        return false;
    });
    // Each animation overwrites shown, so the last one in the list sets the offset.
    if (shown) setContentOffset(*shown);
    if (animations_.empty()) {
        RunLoop::cancel(animationTimer_);
        animationTimer_ = 0;
    }
}

void ScrollView::removeAllAnimations() {
    if (animations_.empty()) return;
    // The oldest animation's starting offset is where the view goes back to.
    const Point from = animations_.front()->from;
    animations_.clear();
    RunLoop::cancel(animationTimer_);
    animationTimer_ = 0;
    setContentOffset(from);
}

std::vector<std::string> ScrollView::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& animation : animations_) keys.push_back(animation->name);
    return keys;
}

// The subviews are the content; the snapshot draws them shifted by the offset.
void ScrollView::draw(cairo_t*) const {}

// --- ProgressView

std::shared_ptr<ProgressView> ProgressView::create(ProgressViewStyle style, Rect frame) {
    return std::make_shared<ProgressView>(style, frame);
}

ProgressView::ProgressView(ProgressViewStyle style, Rect frame) : Widget(frame, makeContent(*this)), style_(style) {
    changed();
}

void ProgressView::setProgress(double progress) {
    // The clamp keeps the value between 0 and 1, so the blue fill never passes the end of the grey
    // track.
    progress_ = std::clamp(progress, 0.0, 1.0);
    changed();
}

void ProgressView::draw(cairo_t* cr) const {
    const Rect box = bounds(*this);
    fillRect(cr, box, kTrackGrey);
    fillRect(cr, {0, 0, box.width * progress_, box.height}, kProgressBlue);
}

// --- PageControl

std::shared_ptr<PageControl> PageControl::create(Rect frame) { return std::make_shared<PageControl>(frame); }

PageControl::PageControl(Rect frame) : Widget(frame, makeContent(*this)) { changed(); }

void PageControl::setNumberOfPages(int pages) {
    numberOfPages_ = std::max(0, pages);
    // Keeps the current page valid; with 0 pages it becomes 0.
    currentPage_ = std::clamp(currentPage_, 0, std::max(0, numberOfPages_ - 1));
    changed();
}

void PageControl::setCurrentPage(int page) {
    currentPage_ = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
    changed();
}

void PageControl::draw(cairo_t* cr) const {
    constexpr double kDot = 7;
    constexpr double kPitch = 16;
    const Rect box = bounds(*this);
    // The dots are centred: n dots span n pitches minus one final gap. With 3 pages in 100 points
    // the row spans 39 points from x 30.5, giving dot centres at 34, 50 and 66.
    const double left = (box.width - (numberOfPages_ * kPitch - (kPitch - kDot))) / 2;
    for (int page = 0; page < numberOfPages_; ++page) {
        // The current page is opaque white; the others are drawn at 35% alpha.
        setSource(cr, {1, 1, 1, page == currentPage_ ? 1.0 : 0.35});
        cairo_arc(cr, left + page * kPitch + kDot / 2, box.height / 2, kDot / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// --- TableView

namespace {

constexpr Color kSelectedRow{0.2, 0.45, 0.9, 1};
constexpr Color kSeparatorGrey{0.8, 0.8, 0.8, 1};
constexpr Color kDeleteRed{0.9, 0.15, 0.15, 1};
constexpr double kRowInset = 15;
constexpr double kDeleteButtonMargin = 6;

bool inside(const Rect& box, Point point) {
    return point.x >= box.x && point.x < box.x + box.width && point.y >= box.y && point.y < box.y + box.height;
}

}  // namespace

std::shared_ptr<TableView> TableView::create(Rect frame) { return std::make_shared<TableView>(frame); }

TableView::TableView(Rect frame) : Widget(frame, makeContent(*this)) { changed(); }

std::vector<TableRow> TableView::plainRows(const std::vector<std::string>& titles) {
    std::vector<TableRow> rows(titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) rows[i].title = titles[i];
    return rows;
}

std::vector<std::string> TableView::titles() const {
    std::vector<std::string> titles;
    for (const auto& row : rows_) titles.push_back(row.title);
    return titles;
}

void TableView::setRows(std::vector<TableRow> rows) {
    rows_ = std::move(rows);
    // New rows invalidate any stored index, so the selection and the swipe are cleared.
    selectedRow_ = -1;
    swipedRow_ = -1;
    changed();
}

void TableView::setRowHeight(double height) {
    // The height is at least 1 point, so rowAt never divides by zero.
    rowHeight_ = std::max(1.0, height);
    changed();
}

bool TableView::selectRow(int row) {
    if (!isRow(row)) return false;
    selectedRow_ = row;
    changed();
    if (onSelect) onSelect(*this, row);
    return true;
}

void TableView::setEditing(bool editing) {
    editing_ = editing;
    swipedRow_ = -1;
    changed();
}

bool TableView::swipeRow(int row) {
    // Without an onDelete handler a row cannot be swiped, since there would be no delete button to
    // show.
    if (!isRow(row) || !onDelete) return false;
    swipedRow_ = row;
    changed();
    return true;
}

bool TableView::showsDeleteButton(int row) const {
    // Editing mode shows the button on every row; otherwise only the swiped row shows it.
    return isRow(row) && onDelete && (editing_ || row == swipedRow_);
}

bool TableView::pressDeleteButton(int row) {
    if (!showsDeleteButton(row)) return false;
    // The swipe is cleared before the handler runs, so the button is gone even if the handler
    // keeps the row.
    swipedRow_ = -1;
    changed();
    // A copy: the handler may replace itself or the rows.
    const auto handler = onDelete;
    handler(*this, row);
    return true;
}

void TableView::touch(Point down, Point up) {
    const int row = rowAt(down.y);
    if (!isRow(row)) return;
    // A horizontal move of at least kSwipeDistance that ends in the same row counts as a swipe,
    // checked before the delete button and selection.
    if (std::abs(up.x - down.x) >= kSwipeDistance && rowAt(up.y) == row) {
        swipeRow(row);
        return;
    }
    if (showsDeleteButton(row) && inside(deleteButtonRect(row), up)) {
        pressDeleteButton(row);
        return;
    }
    // As on the phone, a touch elsewhere only puts a swiped row back.
    if (swipedRow_ >= 0) {
        swipedRow_ = -1;
        changed();
        return;
    }
    // A touch that ends in another row selects nothing.
    if (rowAt(up.y) == row) selectRow(row);
}

// Rows are rowHeight_ tall from y 0: with 44-point rows, y 100 is row 2, and a negative y is no
// row.
int TableView::rowAt(double y) const { return y < 0 ? -1 : static_cast<int>(y / rowHeight_); }

Rect TableView::deleteButtonRect(int row) const {
    // The button sits at the right edge, inset by the margin at top, bottom and right, so a
    // 44-point row gives a button 32 points high.
    return {frame().width - kDeleteButtonWidth, row * rowHeight_ + kDeleteButtonMargin,
            kDeleteButtonWidth - kDeleteButtonMargin, rowHeight_ - 2 * kDeleteButtonMargin};
}

void TableView::drawRow(cairo_t* cr, int index) const {
    const TableRow& content = rows_[index];
    const double width = frame().width;
    const Rect row{0, index * rowHeight_, width, rowHeight_};
    fillRect(cr, row, index == selectedRow_ ? kSelectedRow : content.backgroundColor);
    fillRect(cr, {kRowInset, row.y + row.height - 1, width - kRowInset, 1}, kSeparatorGrey);
    const bool deletable = showsDeleteButton(index);
    // The text leaves the inset on both sides and, when the delete button shows, the button's
    // width too.
    const double textWidth = width - 2 * kRowInset - (deletable ? kDeleteButtonWidth : 0);
    // A subtitle takes the lower part of the row; a title alone stays in the middle.
    const double titleHeight = content.subtitle.empty() ? row.height : row.height * 0.55;
    drawText(cr, content.title, {kRowInset, row.y, textWidth, titleHeight}, {17, false, content.titleColor});
    if (!content.subtitle.empty()) {
        drawText(cr, content.subtitle, {kRowInset, row.y + titleHeight, textWidth, row.height - titleHeight},
                 {13, false, content.subtitleColor});
    }
    if (deletable) {
        const Rect button = deleteButtonRect(index);
        fillRect(cr, button, kDeleteRed);
        drawText(cr, "Delete", button, {15, true, kWhite, TextAlignment::Center});
    }
}

void TableView::draw(cairo_t* cr) const {
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) drawRow(cr, i);
}

}  // namespace platform::ui
