#include "sendrel.h"
// Placeholder until the output-mode selection is built.
int getOSClass() { return 0; }
void selectOutputMode() {}
