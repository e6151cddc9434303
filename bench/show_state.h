#pragma once
// The start-up blocks and everything the scenes draw with (buildShowState),
// built once, for the benchmarks that draw.
void prepareShowState();
