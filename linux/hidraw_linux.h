// One configuration of one hidraw node: open, the shared exchange over
// HIDIOCSFEATURE/HIDIOCGFEATURE, close. Writes what happened on stdout
// (success) or stderr (every diagnostic and failure).
#pragma once

#include <cstdint>
#include <string>

void configureHidrawNode(const char* devnode, const std::string& idText, uint8_t mode, uint8_t width,
                         uint8_t height);
