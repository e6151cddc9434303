#pragma once
// The lights behind each of the show's objects, drawn under the object from
// its pose, its own time t and the song row.
#include <cstdint>

#include "objects/objectscene.h"

// 100 approaching stars and one light circling the centre, its glow and flare
// pulsing with the song row.
void drawRingBackground(const ObjectPose& pose, int16_t t, int16_t row);
// 95 approaching stars and the five flare stars.
void drawDiscBackground(const ObjectPose& pose, int16_t t, int16_t row);
// Ten lights streaming from the nozzle along the jet's long axis.
void drawJetTrail(const ObjectPose& pose, int16_t t, int16_t row);
// A beacon on every arm tip of the craft, each blinking at its own rate.
void drawCraftBeacons(const ObjectPose& pose, int16_t t, int16_t row);
// The stars as particles drifting sideways and through depth around the figure.
void drawFigureParticles(const ObjectPose& pose, int16_t t, int16_t row);
