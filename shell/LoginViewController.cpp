/*
 * Builds and drives the developer login screen. loadView places the widgets at fixed positions,
 * and viewDidLoad fills them from the delegate's last application, release and package. "Log in"
 * stores the typed name and channel on the delegate and fetches the release list on a worker.
 * offerReleases either starts the download at once or shows a sheet whose choice returns through
 * didDismissWithButtonIndex. startDownload runs downloadApp on a detached thread, which posts
 * loginComplete or loginFailed back to the main loop; self() keeps the controller alive for every
 * such callback.
 */
#include "shell/LoginViewController.h"

#include "core/app/VantoroDelegate.h"
#include "core/config/AppDefaultsKey.h"
#include "core/config/DeviceTaggedURL.h"
#include "core/views/StartupOrientation.h"
#include "platform/io/Bundle.h"
#include "platform/io/Http.h"
#include "platform/io/UserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Threads.h"
#include "platform/ui/Window.h"
#include "shell/ReleaseAnswer.h"

#include <nlohmann/json.hpp>

using namespace platform::ui;
using platform::RunLoop;

namespace {

constexpr const char* kNoAnswer = "something is broke";
constexpr const char* kNoReleases = "Login failed, please check credentials and try again.";
constexpr const char* kDownloadFailed = "Unable to download the bundle. Please try restart the application.";

constexpr Color kBackground{0.11, 0.13, 0.18, 1};
constexpr Color kGrey{0.65, 0.68, 0.74, 1};
constexpr Color kButtonBlue{0.0, 0.42, 0.86, 1};
constexpr Color kFieldWhite{0.96, 0.96, 0.97, 1};

// The layout of a phone screen 375 points wide.
constexpr double kMargin = 40;
constexpr double kWidth = 295;
constexpr double kIndicatorSize = 48;

// Example: a space anywhere in the joined address, such as one in the services root, turns "a b"
// into "a%20b". The search resumes at the replaced position, which is safe because "%20" holds no
// space.
std::string releasesAddress(const std::string& app) {
    using platform::Http::percentEncode;
    std::string address = VantoroDelegate::globalServicesRoot() +
                          "/external/clientservices.aspx?feed=getreleases&app=" + percentEncode(app) +
                          "&pw=&platform=ios&deviceid=" + percentEncode(deviceIdentifier());
    for (auto blank = address.find(' '); blank != std::string::npos; blank = address.find(' ', blank)) {
        address.replace(blank, 1, "%20");
    }
    return address;
}

}  // namespace

LoginViewController::LoginViewController(VantoroDelegate& delegate) : delegate_(delegate) {}

LoginViewController::~LoginViewController() {
    // A sheet still shown must not answer to a controller that is gone.
    if (sheet_) sheet_->setDelegate(nullptr);
}

// Every button runs login, which tells the two buttons apart by their tag.
std::shared_ptr<Button> LoginViewController::addButton(View& root, int tag, const std::string& title, Rect frame) {
    auto button = Button::create(frame);
    button->setTag(tag);
    button->setTitle(title);
    button->setBackgroundColor(kButtonBlue);
    // The button is captured as a raw pointer because holding its shared_ptr inside its own action
    // would keep it alive forever.
    button->addAction(ControlEvent::TouchUpInside, [this, raw = button.get()] { login(*raw); });
    root.addSubview(button);
    return button;
}

// Labels default to size 15 in white.
std::shared_ptr<Label> LoginViewController::addLabel(View& root, const std::string& text, Rect frame, double size) {
    auto label = Label::create(frame);
    label->setText(text);
    label->setFont(size);
    label->setTextColor(kWhite);
    root.addSubview(label);
    return label;
}

// The controller must already be held by a shared_ptr, or shared_from_this cannot produce one.
std::shared_ptr<LoginViewController> LoginViewController::self() {
    return std::static_pointer_cast<LoginViewController>(shared_from_this());
}

void LoginViewController::loadView() {
    auto root = View::create(mainScreenBounds());
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->setBackgroundColor(kBackground);

    auto title = addLabel(*root, "tolbin test container", {kMargin, 48, kWidth, 30}, 22);
    title->setFont(22, true);
    title->setAlignment(TextAlignment::Center);
    testContainerLabel = addLabel(*root, "", {kMargin, 80, kWidth, 20}, 13);
    testContainerLabel->setTextColor(kGrey);
    testContainerLabel->setAlignment(TextAlignment::Center);

    appNameField = TextField::create({kMargin, 128, kWidth, 36});
    appNameField->setPlaceholder("Application name");
    appNameField->setBackgroundColor(kFieldWhite);
    root->addSubview(appNameField);

    environmentSwitch = SegmentedControl::create({"QA", "PRODUCTION"}, {kMargin, 176, kWidth, 32});
    environmentSwitch->setSelectedSegmentIndex(0);
    environmentSwitch->setBackgroundColor(kFieldWhite);
    root->addSubview(environmentSwitch);

    loginButton = addButton(*root, kLoginTag, "Log in", {kMargin, 224, kWidth, 44});
    // Centred on the 375-point width: (375 - 48) / 2 = 163.5.
    loginIndicator = ActivityIndicator::create(ActivityIndicatorStyle::WhiteLarge,
                                               {(375 - kIndicatorSize) / 2, 280, kIndicatorSize, kIndicatorSize});
    loginIndicator->setHidden(true);
    root->addSubview(loginIndicator);

    orLabel = addLabel(*root, "or", {kMargin, 336, kWidth, 24});
    orLabel->setAlignment(TextAlignment::Center);
    useExistingButton = addButton(*root, kUseExistingTag, "Use existing", {kMargin, 368, kWidth, 44});

    // Rows sit 28 points apart: 428, 456 and 484. Values start 105 points right of the captions
    // and are 190 points wide.
    const auto row = [](int index) { return 428.0 + index * 28; };
    appCaptionLabel = addLabel(*root, "Application", {kMargin, row(0), 100, 24});
    relCaptionLabel = addLabel(*root, "Release", {kMargin, row(1), 100, 24});
    pkgCaptionLabel = addLabel(*root, "Package", {kMargin, row(2), 100, 24});
    currentAppNameLabel = addLabel(*root, "", {kMargin + 105, row(0), kWidth - 105, 24});
    currentRelNameLabel = addLabel(*root, "", {kMargin + 105, row(1), kWidth - 105, 24});
    currentPkgNameLabel = addLabel(*root, "", {kMargin + 105, row(2), kWidth - 105, 24});
    setView(root);
}

void LoginViewController::viewDidLoad() {
    const auto version = platform::Bundle::main().objectForInfoDictionaryKey("VantoroVersion");
    // A missing or non-text VantoroVersion leaves the label empty.
    testContainerLabel->setText(version.is_string() ? version.get<std::string>() : std::string());
    appNameField->setText(delegate_.lastApp);
    currentAppNameLabel->setText(delegate_.lastApp);
    currentRelNameLabel->setText(delegate_.lastRel);
    currentPkgNameLabel->setText(delegate_.lastPkg);
    // Only when a configuration is installed do "Use existing" and the last-choice rows stay
    // visible.
    if (haveConfig) return;
    for (const std::shared_ptr<View>& view : std::vector<std::shared_ptr<View>>{
             useExistingButton, orLabel, appCaptionLabel, relCaptionLabel, pkgCaptionLabel, currentAppNameLabel,
             currentRelNameLabel, currentPkgNameLabel}) {
        view->setHidden(true);
    }
}

bool LoginViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return StartupOrientation::allows(orientation);
}

void LoginViewController::login(Button& button) {
    VTLog("login: button %d", button.tag());
    if (button.tag() == kLoginTag) {
        spinIndicator();
        delegate_.appName = appNameField->text();
        // Segment 0 gives "QA" and any other index gives "PRODUCTION".
        delegate_.pkgName = environmentSwitch->selectedSegmentIndex() == 0 ? "QA" : "PRODUCTION";
        requestReleases();
    } else if (button.tag() == kUseExistingTag) {
        delegate_.appName = delegate_.lastApp;
        delegate_.relName = delegate_.lastRel;
        delegate_.pkgName = delegate_.lastPkg;
        // loginComplete runs on a later pass of the main loop, after this action returns. The
        // update worker starts before that.
        RunLoop::post([self = self()] { self->loginComplete(); });
        delegate_.startUpdateWorker();
    }
}

// On a worker, so that the spinning screen and the window go on meanwhile; the answer comes back
// to the main thread.
void LoginViewController::requestReleases() {
    platform::HttpRequest request;
    request.url = releasesAddress(delegate_.appName);
    VTLog("login -- %s", request.url.c_str());
    platform::Http::sendInBackground(
        std::move(request),
        [self = self()](const platform::HttpResponse& reply) {
            if (!reply.ok()) VTLog("login: no release list: %ld %s", reply.status, reply.error.c_str());
            // A failed reply is passed on as an empty answer, which offerReleases reports as
            // kNoAnswer.
            self->offerReleases(reply.ok() ? reply.body : std::string());
        },
        "login releases");
}

// Example: ` app="Foo" data="1.0|1.1|" />` renames the application to Foo and offers two releases
// in a sheet. A single release skips the sheet and starts downloading on the next loop pass. No
// releases ends in kNoReleases.
void LoginViewController::offerReleases(const std::string& answer) {
    if (answer.empty()) {
        loginFailed(kNoAnswer);
        return;
    }
    const ReleaseAnswer parsed = ReleaseAnswer::parse(answer);
    if (parsed.appName) delegate_.appName = *parsed.appName;
    releases = parsed.releases;
    if (releases.empty()) {
        loginFailed(kNoReleases);
        return;
    }
    if (releases.size() == 1) {
        delegate_.relName = releases.front();
        RunLoop::after(0, [self = self()] { self->startDownload(); });
        return;
    }
    // The old sheet is detached first, so its dismissal cannot pick from the new release list.
    if (sheet_) sheet_->setDelegate(nullptr);
    // The sheet holds this controller as a raw delegate; the destructor clears that link.
    sheet_ = ActionSheet::create("Choose Release", this);
    for (const auto& release : releases) sheet_->addButton(release);
    sheet_->show();
}

void LoginViewController::didDismissWithButtonIndex(AlertView& /*sheet*/, int index) {
    // Sheet buttons were added in the order of releases, so a valid index maps directly to a
    // release. A cancel or any other out-of-range index just restores the screen.
    if (index < 0 || index >= static_cast<int>(releases.size())) {
        VTLog("login: no release chosen");
        endWork();
        return;
    }
    delegate_.relName = releases[static_cast<std::size_t>(index)];
    RunLoop::after(0, [self = self()] { self->startDownload(); });
}

void LoginViewController::startDownload() {
    const auto self = this->self();
    platform::Threads::detach(
        [self, app = delegate_.appName, rel = delegate_.relName, pkg = delegate_.pkgName] {
            self->downloadApp(app, rel, pkg);
        },
        "loginDownload");
    spinIndicator();
    // Both buttons stay disabled until endWork or until the view is removed.
    loginButton->setEnabled(false);
    useExistingButton->setEnabled(false);
}

void LoginViewController::downloadApp(const std::string& app, const std::string& rel, const std::string& pkg) {
    const auto self = this->self();
    // This runs on the worker, so all screen work is posted to the main loop. The last choice is
    // saved to user defaults only after a successful download.
    if (!delegate_.downloadInitialApp(app, rel, pkg)) {
        RunLoop::post([self] { self->loginFailed(kDownloadFailed); });
        return;
    }
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString(AppDefaultsKey::lastApp, app);
    defaults.setString(AppDefaultsKey::lastRel, rel);
    defaults.setString(AppDefaultsKey::lastPkg, pkg);
    RunLoop::post([self] { self->loginComplete(); });
    delegate_.startUpdateWorker();
}

void LoginViewController::loginComplete() {
    // Removes the screen only if its view was loaded.
    if (isViewLoaded()) view()->removeFromSuperview();
}

// Shows an alert without a delegate, then makes the screen usable again.
void LoginViewController::loginFailed(const std::string& message) {
    AlertView::create("Error", message, nullptr, "OK")->show();
    endWork();
}

void LoginViewController::spinIndicator() {
    loginIndicator->setHidden(false);
    loginIndicator->startAnimating();
}

// Reverses both spinIndicator and the buttons disabled by startDownload.
void LoginViewController::endWork() {
    loginIndicator->stopAnimating();
    loginIndicator->setHidden(true);
    loginButton->setEnabled(true);
    useExistingButton->setEnabled(true);
}
