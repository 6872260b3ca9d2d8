// Second starts handing over their arguments, read on the main loop.
#include <glib-unix.h>
#include <unistd.h>

#include <string>

#include "app.gtk.h"

namespace framework::gtk {

namespace {

// One second start talking to us: read its hand-over, answer, close.
struct HandoverPeer {
  // Not owned: close() deletes the peer but leaves the app alone.
  GtkApp* app;
  int fd;
  std::string buf;
  // Source ids, 0 when there is nothing for close() to remove. A callback zeroes its own id before
  // calling close(), because its G_SOURCE_REMOVE return already ends that source.
  guint watch = 0;
  guint timer = 0;

  void close() {
    if (watch) g_source_remove(watch);
    if (timer) g_source_remove(timer);
    ::close(fd);
    // Ends the object, so callers must not touch the peer afterwards.
    delete this;
  }

  static gboolean on_timeout(gpointer data) {
    auto* p = static_cast<HandoverPeer*>(data);
    p->timer = 0;
    p->close();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* p = static_cast<HandoverPeer*>(data);
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) p->buf.append(chunk, static_cast<std::size_t>(n));
    // Stays 0 until the length can be read, so a message split over several reads keeps collecting
    // in buf.
    std::size_t need = handover_size(p->buf);
    bool oversized = need > kHandoverLimit || p->buf.size() > kHandoverLimit;
    bool complete = need != 0 && p->buf.size() >= need;
    // End of stream or a read error falls through and closes, even with half a message.
    if (n > 0 && !complete && !oversized) return G_SOURCE_CONTINUE;
    if (complete && !oversized) {
      // Bytes after the announced length are cut off, not decoded.
      if (auto h = decode_handover(std::string_view(p->buf).substr(0, need), kHandoverLimit)) {
        p->app->second_instance(h->args, h->cwd);
        acknowledge_handover(fd);
      }
    }
    p->watch = 0;
    p->close();
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

void GtkApp::watch_second_instances() {
  if (lock_.listen_fd() < 0) return;
  g_unix_fd_add(
      lock_.listen_fd(), G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        auto* app = static_cast<GtkApp*>(self);
        int fd = app->lock_.accept_peer();
        if (fd < 0) return G_SOURCE_CONTINUE;
        auto* peer = new HandoverPeer{app, fd, {}};
        // Two seconds for the whole exchange; reads don't restart it.
        peer->timer = g_timeout_add_seconds(2, &HandoverPeer::on_timeout, peer);
        peer->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                    &HandoverPeer::on_readable, peer);
        return G_SOURCE_CONTINUE;
      },
      this);
}

}  // namespace framework::gtk
