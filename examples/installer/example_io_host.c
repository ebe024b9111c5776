/* The example installer's system on the host. The destination is
 * $KEVRA_INSTALL_DIR, or INSTALL in the current directory. */
#define _POSIX_C_SOURCE 200809L /* O_CLOEXEC under -std=c99 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "example_io.h"

const char PathSeparator = '/';

void Print(const char* text) {
    size_t length = strlen(text);
    while (length != 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= (size_t)n;
    }
}

const char* DestinationDirectory(void) {
    const char* d = getenv("KEVRA_INSTALL_DIR");
    return d && *d ? d : "INSTALL";
}

int MakeDirectory(const char* path) { return mkdir(path, 0777) == 0 || errno == EEXIST ? 0 : -1; }

int CreateOutputFile(const char* path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

void CloseOutputFile(int handle) { close(handle); }
