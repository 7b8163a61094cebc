// One configuration of one hidraw node: open, the shared exchange over
// HIDIOCSFEATURE/HIDIOCGFEATURE, close. Writes one line about it: on stdout
// when the receiver confirmed every setting, else on stderr, naming what went
// wrong.
#pragma once

#include <cstdint>
#include <string>

void configureHidrawNode(const char* devnode, const std::string& idText, uint8_t mode, uint8_t width,
                         uint8_t height);
