#include "Framework/Sendrel/sendrel.h"
// Placeholder until the screen query is built.
AspectRatioPair getSmallestScreenAspectRatio() { return aspectRatioFromScreenSize(0, 0); }
