#include "sendrel.h"
// Placeholder until the agent's entry point is built.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return 0; }
