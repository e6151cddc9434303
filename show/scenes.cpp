#include "show/scenes.h"

#include "effects/landscape.h"
#include "effects/smear.h"
#include "effects/starfield.h"
#include "effects/tunnel.h"
#include "objects/mesh.h"
#include "objects/objectscene.h"
#include "show/program.h"
#include "tables/mathtables.h"
#include "text/logo.h"
#include "text/screens.h"
#include "video/palette.h"

namespace {

// A logo strength that follows the song's rows: half a table sine.
int8_t rowSine(int index) { return static_cast<int8_t>(sinTable[index & 511] >> 1); }

// The stored meshes are loaded on the first frame of the scene that shows
// them, or again when another mesh has taken the arrays since.
void useStoredMesh(int n, uint8_t id) {
    if (meshId != id) {
        loadStoredMesh(n);
        meshId = id;
    }
}

uint8_t alternatingMask(int16_t sceneOffset) { return static_cast<uint8_t>(2 + (sceneOffset & 1)); }

// Order positions 1-4: the star field, then the two logos breathing with the rows.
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

// Order positions 13-16: the disc, its vertices moving every frame.
void disc(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    faceCount = 192;
    vertexCount = 98;
    if (meshId != 1) {
        meshId = 1;
        buildDiscMesh();
    }
    animateDiscMesh(sceneTime);
    smear(alternatingMask(sceneOffset));
    drawObjectScene(sceneTime, songRow);
    drawVertexDots(sceneTime);
    if (sceneOffset == 0) setBlendedPalette(static_cast<int16_t>(63 - songRow));
    if (sceneOffset == 2) setBlendedPalette(songRow);
}

// Order positions 9-12: the rolling landscape.
void landscape(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    smear(1);
    drawLandscape(sceneTime, depthTable, 0);
    if (sceneOffset == 1) setBlendedPalette(static_cast<int16_t>(64 + songRow));
    if (sceneOffset == 2) setBlendedPalette(static_cast<int16_t>(128 - songRow));
}

// Order positions 5-8: the ring.
void ring(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    faceCount = 192;
    vertexCount = 96;
    if (meshId != 0) {
        meshId = 0;
        buildRingMesh();
    }
    smear(alternatingMask(sceneOffset));
    drawObjectScene(sceneTime, songRow);
    drawVertexDots(sceneTime);
    if (sceneOffset == 1) setBlendedPalette(songRow);
}

// Order positions 17-20: the tunnel with the jet fighter; the tunnel smears
// and draws the object scene by itself.
void tunnel(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    useStoredMesh(1, 2);
    drawTunnel(sceneTime, songRow);
    if (sceneOffset == 2) setBlendedPalette(static_cast<int16_t>(64 + songRow));
}

// Order positions 21-24: the craft over the calm landscape, with the credits.
void craftAndCredits(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    useStoredMesh(2, 3);
    smear(1);
    drawLandscape(sceneTime, depthTable, 1);
    drawObjectScene(sceneTime, songRow);
    drawCredits(sceneTime);
    if (sceneOffset == 2) setBlendedPalette(static_cast<int16_t>(128 + songRow));
}

// Order position 25 to the end: the figure, with the greetings.
void figureAndGreetings(int16_t sceneTime, int16_t sceneOffset, int16_t songRow) {
    useStoredMesh(3, 4);
    smear(1);
    drawObjectScene(sceneTime, songRow);
    drawGreetings(sceneTime, sceneOffset, songRow);
}

}  // namespace

void runScene(uint8_t k, int16_t sceneTime, int16_t songPos, int16_t songRow, int16_t sceneStartPos) {
    const auto sceneOffset = static_cast<int16_t>(songPos - sceneStartPos);
    switch (k) {
        case 0: starsAndLogos(sceneTime, sceneOffset, songRow); break;
        case 1: disc(sceneTime, sceneOffset, songRow); break;
        case 2: landscape(sceneTime, sceneOffset, songRow); break;
        case 3: ring(sceneTime, sceneOffset, songRow); break;
        case 4: tunnel(sceneTime, sceneOffset, songRow); break;
        case 5: craftAndCredits(sceneTime, sceneOffset, songRow); break;
        case 6: figureAndGreetings(sceneTime, sceneOffset, songRow); break;
        default: break;
    }
}
