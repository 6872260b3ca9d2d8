// Clearing at start what replacements cut short by an earlier run left in this program's folders.
#pragma once

#include "framework/paths.h"

namespace app {

// Removes the stale temporaries of the files this program replaces whole: the window state and
// the sign-in cache in the app folder, log exports in the downloads folder. Runs at start, before
// any of them is written; the instance lock keeps every other instance from writing meanwhile.
void remove_stale_app_temporaries(const framework::Paths& paths);

}  // namespace app
