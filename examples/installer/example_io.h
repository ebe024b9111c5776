/* What the example installer needs from its system, so that one installer
 * source serves both editions: example_io_host.c (POSIX) and
 * example_io_dos.c (DOS, no C library). */
#ifndef EXAMPLE_IO_H
#define EXAMPLE_IO_H

#include <stdint.h>

/* The installer proper: `letters` are the four letters its self-extracting
 * file passed. Returns the program's exit code. */
int RunInstaller(const char* letters);

void Print(const char* text);
const char* DestinationDirectory(void);
extern const char PathSeparator;
int MakeDirectory(const char* path);      /* 0 on success or when it exists */
int CreateOutputFile(const char* path);   /* a handle, or -1 */
void CloseOutputFile(int handle);

#endif
