#ifndef DRIVER_STANDARD_STREAMS_H_
#define DRIVER_STANDARD_STREAMS_H_

// Makes whatever the standard streams are connected to harmless to the run;
// called first in main, before any file is opened. A descriptor 0, 1 or 2
// that is closed is opened on /dev/null, so no file the run opens takes a
// standard stream's number (the count would go into zandrel.csv). SIGPIPE is
// ignored, so a write to a pipe whose reader has gone fails like any other
// write to a standard stream (ignored) instead of killing the run halfway.
// Nothing to do on Windows: its C library keeps descriptors 0 to 2 taken
// even for a process started without them, and there is no SIGPIPE.
void protectStandardStreams();

#endif  // DRIVER_STANDARD_STREAMS_H_
