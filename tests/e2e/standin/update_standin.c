// A stand-in release for the updater's end-to-end test: it reports that it started, as which process,
// with which arguments, and whether the instance lock was free for it, then exits.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static void put_text(FILE* f, const char* s) {
  fputc('"', f);
  for (; *s; ++s) {
    if (*s == '"' || *s == '\\') fputc('\\', f);
    if ((unsigned char)*s < 0x20)
      fprintf(f, "\\u%04x", (unsigned char)*s);
    else
      fputc(*s, f);
  }
  fputc('"', f);
}

int main(int argc, char** argv) {
  const char* home = getenv("HOME");
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!home || !runtime) return 2;
  char lock[4096], report[4096], temporary[4200];
  snprintf(lock, sizeof lock, "%s/cn.velqo.tidloapp/instance.lock", runtime);
  snprintf(report, sizeof report, "%s/update-standin.json", home);
  snprintf(temporary, sizeof temporary, "%s.tmp", report);
  int fd = open(lock, O_RDWR | O_CLOEXEC);
  int free_lock = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  FILE* f = fopen(temporary, "w");
  if (!f) return 3;
  fprintf(f, "{\"pid\":%d,\"lock\":\"%s\",\"args\":[", (int)getpid(), free_lock ? "free" : "held");
  for (int i = 0; i < argc; ++i) {
    if (i) fputc(',', f);
    put_text(f, argv[i]);
  }
  fputs("]}\n", f);
  if (fclose(f) != 0 || rename(temporary, report) != 0) return 4;
  return 0;
}
