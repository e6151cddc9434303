#pragma once
#include <cstdint>

// Fills face `face` of the current mesh, if it runs clockwise on the screen,
// through MixTables[layer] with level `shade`, into the phase at phaseOffset.
void fillTriangle(int16_t face, uint8_t shade, uint16_t phaseOffset, uint8_t layer);
