/*
 * Clears leftover temporaries from two folders, giving each sweep a test on the target's name so
 * that only leftovers of files this program writes are taken.
 */
#include "app/stale_temporaries.h"

#include <string_view>

#include "app/auth_cache.h"
#include "app/daily_logs.h"
#include "app/window_state.h"
#include "framework/atomic_file.h"

namespace app {

void remove_stale_app_temporaries(const framework::Paths& paths) {
  framework::remove_stale_temporaries(paths.app_data, [](std::string_view target) {
    return target == kWindowStateFileName || target == kAuthCacheFileName;
  });
  // The downloads folder may be unknown; its sweep is then skipped.
  if (paths.downloads) framework::remove_stale_temporaries(*paths.downloads, is_log_export_name);
}

}  // namespace app
