// What the stand-in frameworks can say about the objects a program made with
// them. Tests only: the agent itself never calls these.
//
// A CoreFoundation object, plug-in or device interface that is still alive, an
// io_object_t the program still holds a reference to (a service, an iterator,
// a power notifier or connection), a notification port not destroyed, a
// display reconfiguration callback not removed, a power message that waited
// for an answer and got none, every release of an object that had no
// reference left and every use of an iterator no longer alive are findings. At process exit the report is written to the file named by
// ORVANE_STANDIN_CHECK when that variable is set ("clean" when there is none).
#pragma once

#include <string>

// One line per finding; empty when there is none.
std::string standinObjectReport();
// Forgets the over-releases seen so far (live objects stay live).
void standinForgetMisuse();
// Stops reporting the objects alive now (they are not freed).
void standinForgetLiveObjects();
