// The agent's process-wide state, all zero at start.
#include "orvane.h"

sem_t* my_semaphore = NULL;
IONotificationPortRef gNotifyPort = NULL;
io_iterator_t gAddedIterKestrin = 0;
io_iterator_t gTerminateIterKestrin = 0;
io_iterator_t gAddedIterMorvale = 0;
io_iterator_t gTerminateIterMorvale = 0;
volatile sig_atomic_t gEndRequested = 0;

// Following the screen and sleep (--follow-screen only).
int gFollowScreen = 0;
int gDisplayCallbackRegistered = 0;
io_connect_t gRootPowerPort = MACH_PORT_NULL;
IONotificationPortRef gPowerNotifyPort = NULL;
io_object_t gPowerNotifier = 0;
uint8_t gFollowedWidth = 0;
uint8_t gFollowedHeight = 0;
