// The companion browser's web search: the search field, and speech search with its panel.
#include "core/views/VantoroViewController.h"

#include "core/bridge/VantoroWebView.h"
#include "core/companion/CompanionHost.h"
#include "core/views/CompanionShell.h"
#include "platform/io/Url.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"

using namespace platform::ui;

namespace {

// Length of the search field's slide, both opening and closing.
constexpr double kSlideSeconds = 0.4;
constexpr double kPanelAlpha = 0.86;
constexpr const char* kSearchPath = "/search?q=";
constexpr const char* kSpeechLanguage = "en_US";

// The platform's recognizer behind the shell's speech search.
class PlatformSpeechSearch : public CompanionShell::SpeechSearch {
public:
    // Short detection in the fixed en_US language; the delegate's callbacks go to the controller,
    // and the shell reaches the recognizer only through stopRecording and cancel.
    explicit PlatformSpeechSearch(speech::Recognizer::Delegate delegate)
        : recognizer_(speech::Recognizer::create(speech::Recognizer::Detection::Short, kSpeechLanguage,
                                                 std::move(delegate))) {}
    void stopRecording() override { recognizer_->stopRecording(); }
    void cancel() override { recognizer_->cancel(); }

private:
    std::shared_ptr<speech::Recognizer> recognizer_;
};

// The collapsed search field: one point wide at the address field's right end.
Rect collapsedSearchField(bool tablet) {
    // Same frames as the search field's starting frame in makeAddressBar, so closing slides the
    // field back to where opening began.
    return tablet ? Rect{453, 14, 1, 21} : Rect{284, 5, 1, 21};
}

}  // namespace

// --- the search field

void VantoroViewController::onOpenSearch() {
    if (!shell) return;
    auto& s = *shell;
    // The search button toggles: a press while searching closes the field.
    if (s.bSearching) {
        closeSearch();
        return;
    }
    s.topUrlField->resignFirstResponder();
    s.topOpenSearch->setImage(shellPicture("button_search_on.png"));
    s.topUrlField->setHidden(true);
    s.botFav->setHidden(true);
    s.botSpeak->setHidden(false);
    s.topSearchField->setText("");
    s.topSearchField->setHidden(false);
    s.bSearching = true;
    // The field grows from its collapsed one-point width to the address field's frame, which it
    // then covers.
    animateFrame(s.topSearchField, s.topUrlField->frame(), kSlideSeconds);
}

// The address field comes back once the search field has shrunk away.
void VantoroViewController::closeSearch() {
    // bSearching stays true until the closing animation ends, so presses during the slide come
    // back here.
    if (!shell || !shell->bSearching) return;
    auto& s = *shell;
    s.botFav->setHidden(false);
    s.botSpeak->setHidden(true);
    animateFrame(s.topSearchField, collapsedSearchField(tabletLayout), kSlideSeconds, [weak = weak_from_this()] {
        // The controller may be gone by the time the animation ends; the weak pointer then makes
        // this do nothing.
        const auto self = std::static_pointer_cast<VantoroViewController>(weak.lock());
        if (!self || !self->shell) return;
        auto& shown = *self->shell;
        shown.topSearchField->setHidden(true);
        shown.topUrlField->setHidden(false);
        shown.topOpenSearch->setImage(shellPicture("button_search.png"));
        shown.bSearching = false;
    });
}

// The engine's address is a setting: only a web address is opened.
void VantoroViewController::onDoSearch() {
    const CompanionHost* host = companionHost();
    if (!shell || !host) return;
    endFieldEditing();
    const std::string engine = host->searchHost();
    if (!platform::isWebAddress(engine)) {
        VTLog("onDoSearch: the search host is not a web address: %s", engine.c_str());
        return;
    }
    // Taken before showWeb changes the page; only a search made with no page loaded adds a new
    // empty tab.
    const bool hadRequest = webView && !webView->currentURL().empty();
    showWeb(engine + kSearchPath + host->urlencoded(shell->topSearchField->text()));
    if (!hadRequest) addNewEmptyTab();
}

// --- speech search

// Covers the whole screen and takes its touches while it is shown.
void VantoroViewController::makeSpeechPanel() {
    // Expects shell to be built already; buildShell calls this last, so the panel lies above every
    // other view.
    auto& s = *shell;
    const Rect bounds = view()->frame();
    auto panel = TouchView::create({0, 0, bounds.width, bounds.height});
    panel->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    panel->setBackgroundColor({0, 0, 0, 1});
    panel->setAlpha(kPanelAlpha);
    panel->setHidden(true);
    view()->addSubview(panel);
    s.speakView = panel;
    s.speakLogo = ImageView::create({95, 70, 130, 230});
    s.speakLogo->setImage(shellPicture("speak_icon.png"));
    panel->addSubview(s.speakLogo);
    s.speakDone = shellButton(*panel, {70, 310, 84, 48}, "button_done.png", &VantoroViewController::onDoneSpeech);
    s.speakCancel = shellButton(*panel, {166, 310, 84, 48}, "button_cancel.png", &VantoroViewController::onCancelSpeech);
    // The factory is kept in the shell so startRecognizer can build a fresh recognizer for each
    // attempt, retries included.
    s.makeRecognizer = [](speech::Recognizer::Delegate delegate) {
        return std::make_shared<PlatformSpeechSearch>(std::move(delegate));
    };
}

void VantoroViewController::onSpeech() {
    // bRecording blocks a second start while the panel is up; only hideSpeechPanel clears it.
    if (!shell || shell->bRecording) return;
    auto& s = *shell;
    s.bRecording = true;
    s.bRecCancel = false;
    s.speakLogo->setImage(shellPicture("speak_icon.png"));
    s.speakDone->setHidden(false);
    s.speakCancel->setHidden(false);
    s.speakView->setHidden(false);
    // The recognizer starts on a later run-loop turn, after the panel is shown; the weak pointer
    // skips it if the controller is gone.
    platform::RunLoop::after(0, [weak = weak_from_this()] {
        if (const auto self = std::static_pointer_cast<VantoroViewController>(weak.lock())) self->startRecognizer();
    });
}

void VantoroViewController::startRecognizer() {
    if (!shell) return;
    // Both callbacks hold the controller weakly, so a recognizer kept in the shell does not keep
    // its controller alive.
    const auto weak = std::weak_ptr<VantoroViewController>(std::static_pointer_cast<VantoroViewController>(shared_from_this()));
    speech::Recognizer::Delegate delegate;
    delegate.didFinishRecording = [weak] {
        if (const auto self = weak.lock()) self->recognizerDidFinishRecording();
    };
    delegate.didFinish = [weak](const std::vector<speech::Hypothesis>& results, const std::string& suggestion,
                                const std::string& error) {
        std::vector<std::string> texts;
        // Only each hypothesis's text is passed on, in the recognizer's order.
        for (const auto& result : results) texts.push_back(result.text);
        if (const auto self = weak.lock()) self->recognizerDidFinish(texts, suggestion, error);
    };
    // Assigning replaces any recognizer from an earlier attempt.
    shell->recognizer = shell->makeRecognizer(std::move(delegate));
}

void VantoroViewController::onDoneSpeech() {
    if (!shell || !shell->recognizer) return;
    // Done and Cancel are hidden so the recording is stopped once; recognizerDidFinishRecording
    // hides them as well.
    shell->speakDone->setHidden(true);
    shell->speakCancel->setHidden(true);
    shell->recognizer->stopRecording();
}

void VantoroViewController::onCancelSpeech() {
    if (!shell || !shell->recognizer) return;
    // bRecCancel records that the user cancelled before the recognizer is told to.
    shell->bRecCancel = true;
    shell->recognizer->cancel();
}

void VantoroViewController::recognizerDidFinishRecording() {
    if (!shell) return;
    shell->speakLogo->setImage(shellPicture("speak_processing_icon.png"));
    shell->speakDone->setHidden(true);
    shell->speakCancel->setHidden(true);
}

void VantoroViewController::hideSpeechPanel() {
    // Callers check shell first; this dereferences it unchecked.
    shell->bRecording = false;
    shell->speakView->setHidden(true);
}

// Nothing heard: the user may try again with a new recognizer, or cancel.
void VantoroViewController::recognizerDidFinish(const std::vector<std::string>& results, const std::string& suggestion,
                                                const std::string& error) {
    if (!shell) return;
    // Any error closes the panel without searching.
    if (!error.empty()) {
        VTLog("didFinishWithError -- %s", error.c_str());
        hideSpeechPanel();
        return;
    }
    if (results.empty()) {
        // The panel stays up with bRecording still true: Cancel comes back, a new recognizer
        // starts listening, and the alert shows the recognizer's suggestion.
        shell->speakCancel->setHidden(false);
        startRecognizer();
        AlertView::create("Speech Recognition Error", suggestion, nullptr, "OK")->show();
        return;
    }
    std::string logged;
    // Results a and b are logged as a, b.
    for (const auto& result : results) logged += (logged.empty() ? "" : ", ") + result;
    VTLog("didFinishWithResults -- %s", logged.c_str());
    hideSpeechPanel();
    // The first result is taken as the query and searched as if typed into the search field.
    shell->topSearchField->setText(results.front());
    onDoSearch();
}
