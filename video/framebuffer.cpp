/*
 * Holds the buffer pointer and the frame count, whose wrap at 256 keeps the four-phase cycle
 * unbroken.
 */
#include "video/framebuffer.h"

uint8_t* FrameBuffer = nullptr;
uint8_t frameCounter = 0;
