#include "show/scenes.h"

#include <algorithm>
#include <iterator>

#include "effects/landscape.h"
#include "effects/smear.h"
#include "effects/starfield.h"
#include "effects/tunnel.h"
#include "objects/objectscene.h"
#include "show/meshscenes.h"
#include "show/program.h"
#include "tables/mathtables.h"
#include "text/logo.h"
#include "text/screens.h"
#include "video/palette.h"

namespace {

// A logo strength that follows the song's rows: half a table sine.
int8_t rowSine(int index) { return static_cast<int8_t>(sinTable[index & 511] >> 1); }

// One frame of a mesh scene's object, with the look of its record.
void drawMesh(uint8_t id, int16_t sceneTime, int16_t songRow) {
    drawObjectScene(kMeshScenes[id].look, sceneTime, songRow);
}

uint8_t alternatingMask(int16_t sceneOffset) { return static_cast<uint8_t>(2 + (sceneOffset & 1)); }

// The star field, then the two logos breathing with the rows.
void starsAndLogos(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    drawIntroStars(sceneTime, sceneOffset);
    if (sceneOffset == 1) {
        drawLogo(32, 50, logoA, rowSine(2 * songRow), 1);
        drawLogo(32, 50, logoA, rowSine(4 * songRow), 0);
    }
    if (sceneOffset == 2) {
        drawLogo(32, 118, logoB, rowSine(2 * songRow), 0);
        drawLogo(32, 118, logoB, rowSine(4 * songRow), 1);
    }
}

// The disc, its vertices moving every frame.
void disc(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    useMeshScene(kMeshScenes[kMeshDisc], sceneTime);
    smear(alternatingMask(sceneOffset));
    drawMesh(kMeshDisc, sceneTime, songRow);
    drawVertexDots(sceneTime);
    if (sceneOffset == 0) setBlendedPalette(static_cast<int16_t>(63 - songRow));
    if (sceneOffset == 2) setBlendedPalette(songRow);
}

// The rolling landscape.
void landscape(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    smear(1);
    drawLandscape(sceneTime, depthTable, 0);
    if (sceneOffset == 1) setBlendedPalette(static_cast<int16_t>(64 + songRow));
    if (sceneOffset == 2) setBlendedPalette(static_cast<int16_t>(128 - songRow));
}

// The ring.
void ring(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    useMeshScene(kMeshScenes[kMeshRing], sceneTime);
    smear(alternatingMask(sceneOffset));
    drawMesh(kMeshRing, sceneTime, songRow);
    drawVertexDots(sceneTime);
    if (sceneOffset == 1) setBlendedPalette(songRow);
}

// The tunnel, which smears by itself, with the jet fighter over it.
void tunnel(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    useMeshScene(kMeshScenes[kMeshJet], sceneTime);
    drawTunnel(sceneTime);
    drawMesh(kMeshJet, sceneTime, songRow);
    if (sceneOffset == 2) setBlendedPalette(static_cast<int16_t>(64 + songRow));
}

// The craft over the calm landscape, with the credits.
void craftAndCredits(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    useMeshScene(kMeshScenes[kMeshCraft], sceneTime);
    smear(1);
    drawLandscape(sceneTime, depthTable, 1);
    drawMesh(kMeshCraft, sceneTime, songRow);
    drawCredits(sceneTime);
    if (sceneOffset == 2) setBlendedPalette(static_cast<int16_t>(128 + songRow));
}

// The figure, with the greetings.
void figureAndGreetings(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    useMeshScene(kMeshScenes[kMeshFigure], sceneTime);
    smear(1);
    drawMesh(kMeshFigure, sceneTime, songRow);
    drawGreetings(sceneTime, sceneOffset, songRow);
}

}  // namespace

// Each scene runs from its start order to the next scene's: four orders each,
// the last one to the end of the show.
const Scene kScenes[kSceneCount] = {
    {1, starsAndLogos, "star field and logos"},         // scene 0, orders 1-4
    {13, disc, "disc"},                                 // scene 1, orders 13-16
    {9, landscape, "landscape"},                        // scene 2, orders 9-12
    {5, ring, "ring"},                                  // scene 3, orders 5-8
    {17, tunnel, "tunnel"},                             // scene 4, orders 17-20
    {21, craftAndCredits, "craft and credits"},         // scene 5, orders 21-24
    {25, figureAndGreetings, "figure and greetings"},   // scene 6, orders 25 to the end
};

uint8_t sceneOfPart(int part) {
    uint8_t order[kSceneCount];
    for (uint8_t k = 0; k < kSceneCount; ++k) order[k] = k;
    std::sort(std::begin(order), std::end(order),
              [](uint8_t a, uint8_t b) { return kScenes[a].startOrder < kScenes[b].startOrder; });
    return part >= 1 && part <= kSceneCount ? order[part - 1] : 0;
}

void runScene(uint8_t k, int16_t sceneTime, int16_t songPos, int16_t songRow, int16_t sceneStartPos) {
    if (k >= kSceneCount) return;
    kScenes[k].script(sceneTime, static_cast<int16_t>(songPos - sceneStartPos), songRow);
}
