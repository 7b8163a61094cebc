// Watching the channel's services folder: inotify, reporting only the renames
// and removals by which services come and go.
#include "device_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

int deviceWatchOpen(const std::string& servicesFolder)
{
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    if (inotify_add_watch(fd, servicesFolder.c_str(), IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void deviceWatchDrain(int fd)
{
    alignas(struct inotify_event) char events[4096];
    while (read(fd, events, sizeof events) > 0) {
    }
}
