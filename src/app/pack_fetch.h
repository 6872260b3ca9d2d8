// The pet pack's downloads over HTTP(S): one request per call, no redirects followed.
#pragma once

#include "app/pack_install.h"

namespace app {

// A Fetch with a total time-out per request, from sending until the whole body has arrived.
Fetch http_fetch(long timeout_seconds = 180);

}  // namespace app
