#pragma once

#include "core/views/PlayerScreenControls.h"
#include "platform/runtime/GuardedShared.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewPeer.h"
#include "platform/ui/Widgets.h"
#include "platform/web/WebView.h"
#include "player/ads/BusyView.h"
#include "player/engine/PlayerScreen.h"
#include "player/screen/SkyProgressView.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct AppConfig;
class XMLNode;
struct PlayingTrack;
class XMLTrack;
class XMLTracklist;
class Player;
class Version;
struct AdReply;
struct CachedAd;
namespace audio {
class AudioPlayer;
class AudioPlayerDelegate;
}
namespace platform::media {
class Video;
}
namespace platform::ui {
class AlertView;
}

// The full-screen player the master view shows over the page: three covers of the current
// tracklist with their reflections, a scrolling metadata line, the progress bar with the play
// mark, the live marker and a row of buttons. It draws on the main thread only: refresh()
// every second, repaint() on every engine event. Web views it hosts may load anything; their
// notices are of no interest (the web view delegate's defaults).
class PlayingView : public platform::ui::View,
                    public PlayerScreenControls,
                    public platform::WebViewDelegate,
                    public PlayerScreen,
                    public platform::ui::AlertViewDelegate,
                    public AdScreen {
public:
    using Color = platform::ui::Color;
    using Image = platform::ui::Image;
    using Rect = platform::ui::Rect;
    using ImagePointer = std::shared_ptr<const Image>;

    // What the screen learns from outside; each unset member takes the running container's.
    struct Environment {
        std::optional<bool> tablet;           // a tablet lays the screen out at its own positions
        std::function<int()> orientation;     // the master view's interface orientation
        // The width and height a text takes on one line in the bold system font of a size.
        std::function<platform::ui::Size(const std::string& text, double size)> measureBoldText;
    };

    // The values every service request of the player is built from, set by the first screen.
    struct ServiceValues {
        std::string strBase;     // the Documents folder
        std::string strUID;      // the listener id
        std::string strServer;   // the radio service host
        std::string strCommand;  // the service path
        std::string strWhite;    // the white label query pair
        std::string strSpeed;
        std::string strVers;
    };

    static std::shared_ptr<PlayingView> init();
    static std::shared_ptr<PlayingView> init(Environment environment);
    // The first screen made in this process; null before.
    static std::shared_ptr<PlayingView> currentPlayingView();
    static ServiceValues serviceValues();
    // Forgets the first screen and the service values, so a test starts as a new process.
    static void resetForTests();

    explicit PlayingView(Environment environment);
    ~PlayingView() override;

    // The images of the screen (each loaded once): the application's "_vantoro/<name>.png"
    // when it ships one, else the bundle's.
    void getBackgrounds(const AppConfig* config);
    void createViews();
    void resetView() override;
    void viewWillAppear();
    void setOrientation() override;
    void didRotateFromInterfaceOrientation();
    static bool shouldAutorotateToInterfaceOrientation(int orientation);
    // Tablets only: the screen's places in both orientations.
    void setPositionsPortrait(double portraitX, double portraitY, double landscapeX, double landscapeY);

    // "#RRGGBB" (white space around it allowed, any case); anything else is black.
    static Color makeColor(const std::string& text);
    // Each non-empty text colours the bar: back, fill, done, play mark.
    void setBackColor(const std::string& back, const std::string& fill, const std::string& done,
                      const std::string& play);

    void refresh();
    void repaint() override;
    void resetMirror();
    // The bottom rows of the picture upside down, fading out away from it.
    static ImagePointer getMirrorImage(const ImagePointer& image, int height);
    // The title, with the track's playing time after it once the track is cached.
    static std::string addTimeline(const XMLTrack& track);
    // The metadata line of a track; nullopt leaves the label as it is.
    static std::optional<std::string> metadataText(const XMLTrack& track);
    // The track as the pages learn it.
    static PlayingTrack publishedTrack(const XMLTrack& track);

    // PlayerScreenControls.
    std::shared_ptr<platform::ui::View> screenView() override { return shared_from_this(); }
    void onPlay() override;
    void onStop() override;
    void onNext() override;
    void onPrev() override;
    bool isPlaying() const override;
    void stopCurrentPlayer() override;
    bool isPaused() const override;
    std::string lastPlaying() const override;
    void getAllCovers() override;

    // The images of getBackgrounds.
    struct Images {
        ImagePointer myLiveImage, myBackPort, myBackLand, myLoading, myUnknown, myUnavailable, mySkyBack,
            mySkyLive, myPauseImage, myPrevImage, myNextImage, myPlayImage, myStopImage, mySleepImage,
            myCurrentImage, myBackImage, mySleepOnImage;
    } images;

    // The views, in the order they lie on the screen (createViews).
    std::shared_ptr<platform::ui::ImageView> myBackground;
    std::shared_ptr<platform::ui::ScrollView> myScroller;
    std::shared_ptr<platform::ui::Label> myMetadata;
    std::shared_ptr<platform::ui::ImageView> myCoverLeftMirror;
    std::shared_ptr<platform::ui::ImageView> myCoverLeft;
    std::shared_ptr<platform::ui::ImageView> myCoverRightMirror;
    std::shared_ptr<platform::ui::ImageView> myCoverRight;
    std::shared_ptr<platform::ui::ImageView> myCoverMirror;
    std::shared_ptr<platform::ui::Button> myCoverCenter;
    std::shared_ptr<platform::ui::ImageView> myLive;
    std::shared_ptr<platform::ui::Button> myCoverCurrent;
    std::shared_ptr<platform::ui::Button> myPrev;
    std::shared_ptr<platform::ui::Button> myPlay;
    std::shared_ptr<platform::ui::Button> myStop;
    std::shared_ptr<platform::ui::Button> myNext;
    std::shared_ptr<platform::ui::Button> mySleep;
    std::shared_ptr<platform::ui::Button> myBack;
    std::shared_ptr<SkyProgressView> myProgress;

    // What the screen shows (main thread).
    std::shared_ptr<XMLTracklist> currentTracklist;
    int currentIndex = 0;
    bool bOffline = false;
    bool bRotated = false;
    platform::ui::Point portraitPosition;
    platform::ui::Point landscapePosition;
    platform::ui::Point dragStart{-1, -1};
    // The first-use hints still to give.
    bool bWarnClick = false;
    bool bWarnSkip = false;
    float fVolume = 0.7f;
    double myStartupTimeout = 30.0;
    bool loopingOn = false;
    int loopingIndex = -1;
    int adindex = 0;

    // Read by the player command from its own calls.
    platform::GuardedShared<audio::AudioPlayer> adPlayer;
    std::atomic<bool> bStarting{false};

    // Saved tracklists: what a stop in resume mode keeps for the next start (main thread).
    std::vector<std::shared_ptr<XMLTracklist>> allTracklists;
    int mCurSeconds = 0;  // seconds of cached audio
    void handleStop(const std::shared_ptr<XMLTracklist>& list);
    // The list kept, or null.
    std::shared_ptr<XMLTracklist> persistTracklist(const std::shared_ptr<XMLTracklist>& list);
    void saveTracklists();
    void readTracklists();
    void takeResumeFromSavedStation();
    void deleteTracklist(const std::shared_ptr<XMLTracklist>& list);
    void deleteTrack(const std::shared_ptr<XMLTrack>& track);
    bool verifyTrack(const XMLTrack& track) const;
    // The saved tracklists and the one on screen: whatever may still play from its files.
    std::vector<std::shared_ptr<XMLTracklist>> keptTracklists() const;
    bool fileInUse(const XMLTrack& track) const;
    void removeStationFolder(const XMLTracklist& list) const;
    void addNewTrack(const XMLTrack& track);
    // -1, 0 or 1 as the first list is older than, as old as or newer than the second.
    static int tracklistsorta(const XMLTracklist& first, const XMLTracklist& second);

    // Starting stations: a start request (node) is queued, resolved into a tracklist and a new
    // engine, which takes over from the playing one once it is ready (main thread).
    void queueNextNode(std::shared_ptr<XMLNode> node);
    void resolveNextNode();
    void clearResume();
    // The stream addresses of a ".pls" text, "File1=" on, in order.
    static std::vector<std::string> parsePlaylist(const std::string& text);
    // The "BITRATE=" an address names; 128 without one.
    static int getBitrate(const std::string& address);
    // How far a saved tracklist taken up again is behind its station, by the time its newest
    // track came: fresh, behind (a go-live placeholder follows it) or too old (the listener is
    // asked to go live).
    enum class ResumeAge { Fresh, BehindLive, TooOld };
    static ResumeAge resumeAge(const XMLTracklist& list, double now, bool offline);
    void setLastPlaying(const std::string& text) { lastPlaying_ = text; }
    std::deque<std::shared_ptr<XMLNode>> myNodeQueue;
    // A start is running; a flag, since the start waits by pumping the main loop it runs on.
    bool myLock = false;
    std::shared_ptr<XMLNode> currentNode;
    std::shared_ptr<XMLTracklist> oldTracklist;
    int iResume = 0;
    bool bResumeMode = false;
    bool bJunk = false;
    bool bAsking = false;
    bool bRecording = false;
    bool bPlaying = false;
    bool bPopup = false;
    bool bInter = false;
    std::string closeURL;
    std::shared_ptr<CachedAd> audioad;
    // rand() in 0 .. 2147483647; tests make it predictable.
    std::function<int()> randomNumber;

    // Sound pool and background sound, for the player command and the canvas (main thread).
    // Paths are relative to the application folder; pool sounds may also be web addresses.
    void loadSound(const std::string& path) override;
    void loadSoundWithPolyphony(const std::string& path, int polyphony) override;
    void preloadPlayersIntoPool(const std::string& path, int count);
    std::shared_ptr<audio::AudioPlayer> getPlayerFromPool(const std::string& path);
    void playSound(const std::string& path) override;
    void unloadSound(const std::string& path) override;
    void unloadAllSounds() override;
    void startAudio(const std::string& path, bool looping) override;
    void stopAudio() override;
    void toggleAudio() override;
    void pauseAudio();
    void resumeAudio();
    void setAudioCurrentTime(float seconds);
    void setAudioVolume(float volume);
    float getAudioCurrentTime() const;
    float getAudioCurrentLength() const;
    void soundComplete();
    std::map<std::string, std::vector<std::shared_ptr<audio::AudioPlayer>>> mySoundPool;
    std::string soundName;
    float audioCurrentTime = 0.0f;
    float audioCurrentVolume = 1.0f;

    // Cover art: fetched on worker threads and kept as "<track file>.x" beside the track files.
    static constexpr int kCoverSize = 160;
    static constexpr int kIconSize = 60;
    // Starts coverWorker on a thread of its own and returns at once; any thread.
    void startCoverWorker(std::shared_ptr<XMLTrack> track);
    // Worker thread: the track's cover from its file, else from its address.
    static void coverWorker(std::weak_ptr<PlayingView> screen, const std::shared_ptr<XMLTrack>& track);
    // Main thread: a cover of another size is drawn as it is for 10 s, then scaled once.
    void predelayScaler(const std::shared_ptr<XMLTrack>& track);
    void delayScaler(const std::shared_ptr<XMLTrack>& track);
    std::shared_ptr<Image> scaleImage(const Image& image);
    std::shared_ptr<Image> scaleIcon(const Image& image);
    // What a cover position shows for the track (main thread); null for no track.
    ImagePointer getImageForTrack(const std::shared_ptr<XMLTrack>& track) const;
    // Worker thread: fetches the address and drops the reply.
    static void imageWorker(const std::string& url);

    // Engine events, alerts, page events and podcast video.
    // Any thread: the work goes to the main loop whole, in the order the events came.
    void processEvent(PlayerEvent event, int index) override;
    // Any thread: the caching thread asks.
    bool isHiding() override { return hiding_; }
    void hiddenChanged(bool hidden) override { hiding_ = hidden; }
    void onBuffered() override;
    void onStarving() override;
    void onCantConnect() override;
    void onUnsupported() override;
    void onFail(const std::string& message) override;
    void onSkipDone() override;
    void stationComplete() override;
    void shoutcastComplete() override;
    // Closes the buffering alert.
    void onWarning();
    void onMute();
    // Fires a fieldless player event into the pages, from the main thread.
    static void firePlayerEvent(const std::string& name);
    void showBusy(bool show, std::shared_ptr<CachedAd> ad) override;
    std::shared_ptr<BusyView> busyView() override;
    void interDone(std::shared_ptr<CachedAd> ad) override;
    // A podcast's video, unless a station, the background sound or another video plays.
    void playVideo(const std::string& address);
    void videoFinishedCallback();
    // The last path element of the address up to its first "."; empty when it has none.
    void getPodcastName(const std::string& address);
    std::shared_ptr<platform::ui::AlertView> warning;
    bool bWarnBuffering = false;
    platform::GuardedShared<platform::media::Video> videoPlayer;
    std::string podcastName;

    // Time-shift: back to a track the station played before, and back to live (main thread).
    void onCenter();
    void onSkyLive();
    void onGoLive();
    // Appends the go-live track to the current tracklist.
    void addGoLive();
    // "Go Live Now?", which closes itself after a while.
    void onTooLong();
    void onAsking();
    void didDismissWithButtonIndex(platform::ui::AlertView& alert, int index) override;
    std::shared_ptr<platform::ui::AlertView> asking;

    // Ads: pop-ups and interstitials asked for on timers while a station plays, their media
    // cached under the Documents folder (main thread).
    // The timers' checks: each does nothing once a stop or a new start raised adindex.
    void checkPopup(const Version& version);
    void checkInterstitial(const Version& version);
    void popupDone(std::shared_ptr<CachedAd> ad) override;
    // Worker thread: fetches the ad's media into their files; the screen takes them on the main loop.
    static void adcacheWorker(std::weak_ptr<PlayingView> screen, std::shared_ptr<CachedAd> ad);
    static void fillAdZones(XMLTracklist& list, const XMLNode& node);
    // The start's timers, for the zones of the current tracklist when ads are shown.
    void startAdTimers();
    void removeUnheldAdMedia() const;
    // The folder the ad media are kept in.
    static std::string adFolder();
    std::vector<std::shared_ptr<CachedAd>> arrAdCache;

    // Screen controls: the buttons, swipes over the covers, the sleep timer and sharing (main thread).
    // A whole percentage, limited to 0 .. 100; nothing without a player.
    void adjustVolume(int percent);
    void onClick();
    void onCancel();
    void onCurrent();
    // A finger (the mouse's first button) on the screen, in window coordinates.
    void touchesBegan(platform::ui::Point point);
    void touchesMoved(platform::ui::Point point);
    void touchesEnded(platform::ui::Point point);
    void onBack();
    void onSleep();
    void onTimer();
    void onEmail();
    // The radio service's share request for the track.
    static std::string dedicateAddress(const XMLTrack& track);
    void mailComposeControllerDidFinish();
    bool bDoubleTap = false;
    bool bSleeping = false;
    int sleeptimer = 0;  // minutes left
    std::shared_ptr<platform::ui::AlertView> sleepAlert;

private:
    // On the main run loop, after what is queued there now.
    void runSoon(void (PlayingView::*operation)());
    platform::RunLoop::TimerId runAfter(double seconds, void (PlayingView::*operation)());
    bool isPortrait() const;
    bool isInBackground() const;
    // The track at the index of the current tracklist; null outside it.
    std::shared_ptr<XMLTrack> trackAt(int index) const;
    void showMetadata(const std::optional<std::string>& text);
    void fitMetadata(double size);
    void showCover(platform::ui::ImageView& cover, const std::shared_ptr<XMLTrack>& track);
    void showCover(platform::ui::Button& cover, const std::shared_ptr<XMLTrack>& track);
    void showMirror(platform::ui::ImageView& mirror, const std::shared_ptr<XMLTrack>& track, int height);

    // Engine events, alerts and podcast video.
    void handleEvent(PlayerEvent event, int index);
    void showStationAlert(const std::string& title, const std::string& message);
    void enableTransport(bool enabled);
    void closeVideo();
    std::atomic<bool> hiding_{false};

    Environment environment_;
    std::mutex uiLock;
    // One scaling at a time.
    std::mutex iconLock;
    platform::RunLoop::TimerId refreshTimer_ = 0;

    // Starting stations.
    struct Start;
    std::shared_ptr<XMLTracklist> buildTracklist(Start& start);
    std::shared_ptr<XMLTracklist> savedTracklist(Start& start);
    std::shared_ptr<XMLTracklist> shoutcastTracklist(Start& start);
    std::shared_ptr<XMLTracklist> stationTracklist(Start& start);
    std::shared_ptr<XMLTracklist> podcastTracklist(Start& start);
    std::shared_ptr<XMLTracklist> singleStreamTracklist(const Start& start);
    std::shared_ptr<XMLTrack> streamTrack(const Start& start, const std::string& address);
    void handOver(Start& start);
    bool stopRequested(Start& start) const;
    bool waitWhile(Start& start, const std::function<bool()>& waiting);
    void endStart(Start& start);
    struct CleanUp {
        bool engineStopped = false;  // an engine of the start had to be stopped
        bool ranOut = false;         // one of them did not stop in time
    };
    CleanUp stopStartEngines(Start& start);
    void abandonStart(Start& start);
    void failStart(Start& start);
    void resetStartControls();
    void resumeOrForget(XMLNode& node);
    void deleteAllTracklists();
    std::string lastPlaying_;

    // Time-shift.
    void goBackTo(XMLTracklist& list, XMLTrack& track);
    void switchToCentredTrack();
    void playTrackVideo(const XMLTrack& track);
    // The movie player for the address, playing, its end told to videoFinishedCallback; false
    // when it cannot play.
    bool startVideo(const std::string& address);
    // The station's live nodes from the directory's FEED=PLAY reply; none when it fails or
    // `abandon` ends the wait for it.
    static std::vector<std::shared_ptr<XMLNode>> feedPlayNodes(const std::string& stationId,
                                                              const std::function<bool()>& abandon = nullptr);
    // The nodes of the directory the address answers with; none when it fails.
    static std::vector<std::shared_ptr<XMLNode>> directoryNodes(const std::string& address,
                                                               const std::function<bool()>& abandon = nullptr);

    // Screen controls.
    void wireControls();
    void handleTouch(platform::ui::TouchPhase phase, double x, double y);
    void skipInTrack(int seconds);
    void selectTrack(int index);
    void sleepDismissed(int index);
    void clearControls();
    void stopPlayer();
    platform::RunLoop::TimerId cancelTapTimer_ = 0;
    platform::RunLoop::TimerId sleepTimer_ = 0;
    // A stop (the page's, the listener's, the sleep timer's) came during a start: the start ends
    // at once and the stop follows.
    bool stopWhenStarted_ = false;
    // Starts and stops wait in the main loop, where another may be asked for; none begins inside
    // another's wait, which would return into what it changed. A start runs once the one under
    // way has ended, and a start asked during a stop once the stop has.
    bool resolving_ = false;
    bool stopping_ = false;
    std::vector<std::shared_ptr<XMLNode>> startsAfterStop_;

    // Ads.
    void armPopupCheck(unsigned number);
    void armInterstitialCheck(unsigned number);
    void armAdCheck(const std::string& frequency, unsigned number, void (PlayingView::*check)(const Version&));
    // The ad the zone of the current tracklist names now; null for none, and when the start
    // counter moved on from `number` meanwhile.
    std::shared_ptr<CachedAd> askZone(bool interstitial, unsigned number);
    // The ad a reply names, from the cache when its media are there; null for none.
    std::shared_ptr<CachedAd> adOfReply(const AdReply& reply, bool interstitial);
    // What adcacheWorker fetched, taken on the main loop.
    struct AdMedia;
    void adMediaCached(const std::shared_ptr<CachedAd>& ad, AdMedia media);
    void queueInterstitial(const std::shared_ptr<CachedAd>& ad);
    // An interstitial whose media are still coming; the engine gets it once they are there.
    std::shared_ptr<CachedAd> pendingInterstitial_;
    std::shared_ptr<BusyView> busyView_;

    // Sound pool and background sound.
    class BackgroundSoundListener;
    std::shared_ptr<audio::AudioPlayerDelegate> backgroundSoundListener_;
};
