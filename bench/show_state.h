#pragma once
// The start-up blocks, every table, the stars and the depth table, built once
// in the program's order, for the benchmarks that draw.
void prepareShowState();
