#pragma once

#include "core/companion/Bookmark.h"
#include "platform/runtime/RunLoop.h"
#include "platform/speech/Recognizer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TouchView.h"
#include "platform/ui/Widgets.h"
#include "platform/web/WebView.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CompanionHost;
class CompanionScreens;
class VantoroViewController;
class VantoroWebView;

// The companion browser's shell: the views and state the master view controller keeps in
// that mode (main thread).
struct CompanionShell {
    using ImageViewPtr = std::shared_ptr<platform::ui::ImageView>;
    using ButtonPtr = std::shared_ptr<platform::ui::Button>;
    using ViewPtr = std::shared_ptr<platform::ui::View>;

    // Where the shell hears how its tabs load; page loads come through the delegate instead.
    struct TabLoads : platform::WebViewDelegate {
        explicit TabLoads(VantoroViewController& controller) : controller(controller) {}
        void didFailLoad(platform::WebView& webView, const std::string& error) override;
        VantoroViewController& controller;
    };

    // Hears the answer to the question whether to delete a bookmark.
    struct DeletePrompt : platform::ui::AlertViewDelegate {
        explicit DeletePrompt(VantoroViewController& controller) : controller(controller) {}
        void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;
        void didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) override;
        VantoroViewController& controller;
    };

    // The speech recognizer as the shell drives it; tests put a double in its place.
    struct SpeechSearch {
        virtual ~SpeechSearch() = default;
        virtual void stopRecording() = 0;
        virtual void cancel() = 0;
    };
    using SpeechSearchMaker = std::function<std::shared_ptr<SpeechSearch>(speech::Recognizer::Delegate)>;

    // The tags of slot 0 of the grid and of the tab bar; slot i adds i.
    static constexpr int kIconTag = 998877;
    static constexpr int kTitleTag = 995544;
    static constexpr int kBubbleTag = 993366;
    static constexpr int kDeleteTag = 998855;
    static constexpr int kTabPictureTag = 997766;
    static constexpr int kTabDeleteTag = 997755;

    explicit CompanionShell(VantoroViewController& controller) : deletePrompt(controller), tabLoads(controller) {}
    // The tabs may outlive the shell in the tree: they stop telling it about their loads.
    ~CompanionShell();
    CompanionShell(const CompanionShell&) = delete;
    CompanionShell& operator=(const CompanionShell&) = delete;

    // The home grid.
    ViewPtr homeView;
    ImageViewPtr homeBkgBar;
    std::shared_ptr<platform::ui::PageControl> homePages;
    // Takes the grid's swipes and taps: above the icons and titles, below the buttons.
    std::shared_ptr<platform::ui::TouchView> homeTouches;
    std::vector<ImageViewPtr> homePics;
    std::vector<std::shared_ptr<platform::ui::Label>> homeNames;
    std::vector<ButtonPtr> homeBubbles;
    std::vector<ButtonPtr> homeDels;
    std::shared_ptr<platform::ui::ProgressView> appInstall;
    double bookmarkMax = 9;
    int bookmarkCols = 3;
    int bookmarkRows = 3;
    int startIndex = 0;
    // The first list index of the grid page that shows the bookmark at `index`.
    int pageStartOf(std::size_t index) const {
        const int perPage = static_cast<int>(bookmarkMax);
        return static_cast<int>(index) / perPage * perPage;
    }
    ViewPtr homeStartView;
    // The shell's list: the delegate's, rebuilt on every refresh.
    std::vector<BookmarkPtr> arAllBookmarks;
    BookmarkPtr delBookmark;
    DeletePrompt deletePrompt;
    // Hides the delete buttons a while after a long press showed them.
    platform::RunLoop::TimerId deleteButtonsTimer = 0;
    // Makes a long press of the touch on the grid; 0 while no touch waits for one.
    platform::RunLoop::TimerId longPressTimer = 0;
    // A title being edited and the field in its place; null while none is.
    std::shared_ptr<platform::ui::Label> labelBeingEdited;
    std::shared_ptr<platform::ui::TextField> textBeingEdited;
    // The favourite whose title is edited: the grid may move before the edit ends.
    BookmarkPtr bookmarkBeingEdited;

    // The address bar.
    ImageViewPtr topUrlBkg;
    std::shared_ptr<platform::ui::TextField> topUrlField;
    std::shared_ptr<platform::ui::TextField> topSearchField;
    ButtonPtr topOpenSearch;
    ButtonPtr botFav;
    ButtonPtr botSpeak;
    bool bSearching = false;
    std::string lastURL;

    // The bottom bar and its two groups.
    ViewPtr botWebBar;
    ButtonPtr botHome;
    ButtonPtr botTab;
    ViewPtr botAppView;
    ButtonPtr botGallery;
    ButtonPtr botPay;
    ButtonPtr botSettings;
    ViewPtr botWebView;
    ButtonPtr botBack;
    ButtonPtr botReload;
    ButtonPtr botCancel;
    ButtonPtr botFwd;

    // Pages and tabs; the last tab is always an empty one.
    ViewPtr midWebBar;
    std::shared_ptr<platform::ui::ActivityIndicator> midWebSpinner;
    std::vector<std::shared_ptr<VantoroWebView>> arTabs;
    int curTab = 0;
    int tabIndex = 0;
    double tabMax = 4;
    ViewPtr botTabBlk;
    ViewPtr botTabBar;
    ImageViewPtr botTabBkg;
    ImageViewPtr botTabSel;
    ImageViewPtr botTabWin;
    std::shared_ptr<platform::ui::PageControl> tabPages;
    // Takes the tab bar's swipes and taps: above the pictures, below the delete buttons.
    std::shared_ptr<platform::ui::TouchView> tabTouches;
    std::vector<ImageViewPtr> tabPics;
    std::vector<ButtonPtr> tabDels;
    ViewPtr tabStartView;
    std::vector<std::string> arTabSpinner;
    // Each tab's picture, taken once its page has loaded.
    std::map<const VantoroWebView*, std::shared_ptr<const platform::ui::Image>> tabImages;
    TabLoads tabLoads;

    // The settings page and the application panel, which later screens fill.
    ViewPtr settingsView;
    ImageViewPtr settingsHeader;
    std::shared_ptr<platform::ui::ScrollView> settingsScrollView;
    std::vector<ImageViewPtr> settingsBkgs;
    std::vector<std::shared_ptr<platform::ui::Label>> settingsNames;
    std::vector<std::shared_ptr<platform::ui::Switch>> settingsSwitches;
    // The bookmark each row's switch acts on, as the page was made: a switch is tagged with its row.
    std::vector<BookmarkPtr> settingsBookmarks;
    int pushCount = 0;
    ViewPtr appView;

    // The speech panel and its recognizer.
    ViewPtr speakView;
    ImageViewPtr speakLogo;
    ButtonPtr speakDone;
    ButtonPtr speakCancel;
    std::shared_ptr<SpeechSearch> recognizer;
    SpeechSearchMaker makeRecognizer;
    bool bRecording = false;
    bool bRecCancel = false;

    bool bAllShown = true;
    bool bTabShown = false;
    bool bSetShown = false;
    bool bInstalling = false;
    platform::ui::Point dragStart{-1, -1};

    // Button pictures by device.
    std::string orvineOnImage;
    std::string orvineOffImage;
    std::string tabOnImage;
    std::string tabOffImage;
    std::string setOnImage;
    std::string setOffImage;

    // What the application delegate asks of the screens.
    std::shared_ptr<CompanionScreens> screens;
};

inline bool contains(const platform::ui::Rect& frame, platform::ui::Point point) {
    return point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y && point.y < frame.y + frame.height;
}

// The visible view of the list under the point, or null.
template <typename ViewPtr>
std::shared_ptr<platform::ui::View> visibleViewAt(const std::vector<ViewPtr>& views, platform::ui::Point point) {
    for (const auto& view : views) {
        if (!view->isHidden() && contains(view->frame(), point)) return view;
    }
    return nullptr;
}

// The application delegate in the companion mode; null in the container mode.
CompanionHost* companionHost();

// The bundle's picture of that file name; empty when the bundle has none (the view stays empty).
std::string shellPicture(const std::string& fileName);

// The screens' answers for the delegate, backed by the controller's shell.
std::shared_ptr<CompanionScreens> makeCompanionScreens(const std::shared_ptr<VantoroViewController>& controller);
