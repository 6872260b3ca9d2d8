// Loaded by the engine into the web process that every window shares. It samples the process's
// memory now and then and gives malloc's free pages back when the process has gone quiet (why
// and when: heap_trim.h).
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include <webkit2/webkit-web-extension.h>

#include "framework/heap_trim.h"

namespace {

constexpr guint kSampleSeconds = 5;

// Resident pages less the ones shared with files, from the kernel's one-line summary: reading
// the full memory map would stall the pages' thread for tens of milliseconds.
std::size_t own_resident() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0, shared = 0;
  int n = std::fscanf(f, "%lu %lu %lu", &size, &resident, &shared);
  std::fclose(f);
  if (n != 3 || shared > resident) return 0;
  return (resident - shared) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

gboolean sample(gpointer data) {
  auto* watch = static_cast<framework::HeapTrimWatch*>(data);
  struct mallinfo2 info = ::mallinfo2();
  if (watch->sample({own_resident(), info.fordblks})) {
    ::malloc_trim(0);
    watch->trimmed(own_resident());
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  static framework::HeapTrimWatch watch;
  g_timeout_add_seconds(kSampleSeconds, sample, &watch);
}
