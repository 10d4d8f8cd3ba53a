// Numbers that the settings hold as text, read as the channels need them.
#pragma once

#include <cstdint>
#include <string_view>

namespace calvetor::capture {

// The character whose code the text holds ("2" is STX). Throws RuntimeError:
// type mismatch when the text is not a whole number, invalid procedure call
// when the code lies outside 0 to 255.
char CharacterOfCode(std::string_view code);

// The decimal code of a character, as traces write it.
unsigned CodeOf(char character);

// The text as a 16-bit number. Throws RuntimeError: type mismatch when it is
// not a whole number, overflow when it lies outside the 16-bit range.
std::int16_t Int16OfText(std::string_view text);

} // namespace calvetor::capture
