#include "driver/standard_streams.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

void protectStandardStreams() {
#if !defined(_WIN32)
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number: this one, as those below are open
    // by now. Without /dev/null the number stays free; nothing else would
    // do better.
    open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  signal(SIGPIPE, SIG_IGN);
#endif
}
