// A window manager stand-in for the end-to-end tests: it maps windows at once, but carries out a move
// or a resize only after a delay (the first argument, in ms), as a busy window manager does.
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { MAX_PENDING = 256 };

struct pending {
  Window window;
  unsigned int mask;
  XWindowChanges changes;
  long long due_ms;
};

static struct pending queue[MAX_PENDING];
static int head = 0, count = 0;
static int refused = 0;

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int on_error(Display* d, XErrorEvent* e) {
  // a window gone before its change was due; or, at start, another window manager
  if (e->request_code == 2 /* ChangeWindowAttributes */) refused = 1;
  return 0;
}

int main(int argc, char** argv) {
  long delay = argc > 1 ? atol(argv[1]) : 100;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "slow_wm: no display\n");
    return 1;
  }
  XSetErrorHandler(on_error);
  XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
  XSync(d, False);
  if (refused) {
    fprintf(stderr, "slow_wm: another window manager runs\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    while (count > 0 && queue[head].due_ms <= now_ms()) {
      struct pending* p = &queue[head];
      XConfigureWindow(d, p->window, p->mask, &p->changes);
      head = (head + 1) % MAX_PENDING;
      count--;
    }
    XFlush(d);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapRequest) {
        XMapWindow(d, e.xmaprequest.window);
      } else if (e.type == ConfigureRequest && count < MAX_PENDING) {
        XConfigureRequestEvent* r = &e.xconfigurerequest;
        struct pending* p = &queue[(head + count) % MAX_PENDING];
        p->window = r->window;
        p->mask = (unsigned int)r->value_mask;
        p->changes = (XWindowChanges){r->x, r->y, r->width, r->height, r->border_width, r->above, r->detail};
        p->due_ms = now_ms() + delay;
        count++;
      }
    }
    struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
    int wait = count > 0 ? (int)(queue[head].due_ms - now_ms()) : -1;
    poll(&fd, 1, wait < 0 && count > 0 ? 0 : wait);
  }
}
