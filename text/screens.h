#pragma once
#include <cstdint>

void drawStartupScreen();
void drawCredits(int16_t sceneTime);
void drawGreetings(int16_t sceneTime, int16_t sceneOffset, int16_t songRow);
