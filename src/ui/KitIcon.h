#pragma once
// Small pictures drawn from text, for image controls and button icons.
#include <string>
#include <utility>
#include <vector>

#include "ui/Kit.h"

// A picture of 20 x 20 pixels drawn from text, one character a pixel (a row
// shorter than 20, or a missing row, is white there), written as a 24-bit
// BMP. A character without a colour is white.
std::string KitIconBmp(const std::vector<std::string>& art,
                       const std::vector<std::pair<char, kit::Color>>& colors);

// Shows the picture (BMP, PNG, JPEG bytes) as the icon of a button; false
// when the control is no button or the bytes are no picture.
bool KitButtonIcon(kit::Window& w, const std::string& button, const std::string& bytes);
