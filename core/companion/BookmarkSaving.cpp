/*
 * Saves the bookmark list and keeps two process-wide flags. One marks that the last save failed;
 * the other marks that the user was already alerted. A success clears both, so a later failure
 * alerts again.
 */
#include "core/companion/BookmarkSaving.h"

#include "core/companion/BookmarkConfig.h"
#include "core/config/AppCache.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/AlertView.h"

#include <atomic>

namespace BookmarkSaving {
namespace {

std::atomic<bool> failed{false};
// The flags are atomic because saves may run on any thread.
std::atomic<bool> told{false};

void tellTheUser() {
    // The alert is posted to the run loop, so a save made on a background thread does not touch
    // the UI directly.
    platform::RunLoop::post([] {
        platform::ui::AlertView::create(kAlertTitle,
                                        "Your bookmarks could not be saved; the disk may be full. They will be "
                                        "saved again with your next change and when the browser closes.",
                                        nullptr, "OK")
            ->show();
    });
}

}  // namespace

bool save(const std::vector<BookmarkPtr>& list) {
    if (BookmarkArchive::write(AppCache::documentsFolder() / BookmarkArchive::kFileName, list)) {
        failed = false;
        told = false;
        return true;
    }
    platform::logError("could not archive the bookmarks; they are saved again with the next change");
    failed = true;
    // exchange both reads and sets the flag in one step, so concurrent failures raise only one
    // alert.
    if (!told.exchange(true)) tellTheUser();
    return false;
}

bool pending() { return failed; }

}  // namespace BookmarkSaving
