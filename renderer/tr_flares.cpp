// Lens flares: map flare points record themselves while the view's surfaces are tessellated;
// after the view is drawn each one's depth is read back to see whether something hides it, its
// brightness fades towards visible or hidden over time, and the visible ones are drawn as
// screen-aligned quads. A flare lives across frames while it keeps being added.
#include "tr_local.h"

#include <math.h>
#include <string.h>

// One record per surface, scene and portal state. The same surface seen directly and through a
// portal therefore has two records, each with its own fade. A record is on either the active or
// the inactive list, through the same link.
typedef struct lensFlare_s {
    struct lensFlare_s *next;
    int lastAddedFrame;  // view frame number when last added
    int portalView;
    int sceneNumber;
    const void *surface;  // the flare's identity
    int fogNum;
    int fadeStart;  // ms
    // Result of the last depth test; a change restarts the fade.
    int visible;
    float brightness;  // 0..1
    // Pixel in the window, with the view's own offset included, as the depth read-back needs it.
    int windowX, windowY;
    float eyeZ;  // view-space depth, negative in front
    vec3_t origin;
    vec3_t color;
} lensFlare_t;

static lensFlare_t r_flareStructs[MAX_FLARES];
static lensFlare_t *r_activeFlares, *r_inactiveFlares;
// Whole-number copy of the console variable; 0 means it has not been read yet.
static int flareCoeff;

// Forgets all flares and puts every record on the inactive list. Before the first call both lists
// are empty, so RB_RecordFlare can store nothing.
void R_ResetFlares(void) {
    memset(r_flareStructs, 0, sizeof(r_flareStructs));
    r_activeFlares = NULL;
    r_inactiveFlares = NULL;
    for (int i = 0; i < MAX_FLARES; i++) {
        r_flareStructs[i].next = r_inactiveFlares;
        r_inactiveFlares = &r_flareStructs[i];
    }
}

// Finds or creates the record of a flare that lies inside the view. Without a normal, or with a
// zero one, it shines equally in all directions; otherwise its colour is dimmed by the cosine of
// the viewing angle.
void RB_RecordFlare(const void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal) {
    backEnd.pc.c_flareAdds++;
    float d = 1;
    if (normal && (normal[0] || normal[1] || normal[2])) {
        vec3_t local;
        VectorSubtract(backEnd.viewParms.viewer.origin, point, local);
        float lengthSq = DotProduct(local, local);
        // A viewer exactly at the flare has no direction to normalize; the cosine is then 0 and
        // the flare black.
        if (lengthSq > 0) VectorScale(local, V_rsqrt(lengthSq), local);
        d = DotProduct(local, normal);
        if (d < 0) return;  // seen from behind
    }

    float eye[4], clip[4], normalized[3], window[3];
    R_PointToClip(point, backEnd.orient.modelView, backEnd.viewParms.projection, eye, clip);
    // This also rejects every point whose w is zero or negative, so what goes on to the window
    // conversion has a positive w.
    for (int i = 0; i < 3; i++)
        if (clip[i] >= clip[3] || clip[i] <= -clip[3]) return;
    R_ClipToWindow(clip, &backEnd.viewParms, normalized, window);
    if (window[0] < 0 || window[0] >= backEnd.viewParms.viewWidth || window[1] < 0 ||
        window[1] >= backEnd.viewParms.viewHeight)
        return;

    lensFlare_t *f;
    // All three parts of the identity must match, or views would overwrite each other's fades.
    for (f = r_activeFlares; f; f = f->next)
        if (f->surface == surface && f->sceneNumber == backEnd.viewParms.frameSceneNum &&
            f->portalView == backEnd.viewParms.throughPortal)
            break;
    if (!f) {
        if (!r_inactiveFlares) return;  // all in use
        f = r_inactiveFlares;
        // The inactive list's head must move on before the record's link is reused for the active
        // list.
        r_inactiveFlares = f->next;
        f->next = r_activeFlares;
        r_activeFlares = f;
        f->surface = surface;
        f->sceneNumber = backEnd.viewParms.frameSceneNum;
        f->portalView = backEnd.viewParms.throughPortal;
        f->lastAddedFrame = -1;
    }
    // one not seen in the last frame comes into view fully faded
    if (f->lastAddedFrame != backEnd.viewParms.frameNumber - 1) {
        f->visible = 0;
        // Two seconds back, a hidden flare's fade has run out: at a fade rate of 7 it is 1 - 14,
        // clamped to 0.
        f->fadeStart = backEnd.refdef.time - 2000;
    }
    f->lastAddedFrame = backEnd.viewParms.frameNumber;
    f->fogNum = fogNum;
    VectorCopy(point, f->origin);
    VectorScale(color, d, f->color);
    f->windowX = backEnd.viewParms.viewX + (int)window[0];
    f->windowY = backEnd.viewParms.viewY + (int)window[1];
    f->eyeZ = eye[2];
}

// Compares the flare's depth with what was drawn at its pixel and sets the brightness from the
// time since the last change.
static void RB_FlareVisibility(lensFlare_t *f) {
    backEnd.pc.c_flareTests++;
    glState.finishCalled = 1;  // the read-back waits for the drawing as a finish would
    float depth = 1;
    kglReadPixels(f->windowX, f->windowY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    const float *p = backEnd.viewParms.projection;
    // Undoes the projection to get view-space depth, negative in front like the flare's own.
    float screenZ = p[14] / ((2 * depth - 1) * p[11] - p[10]);
    // Up to 24 units of cover are allowed: with the flare at -110, a surface at -100 leaves it
    // visible and one at -80 hides it.
    int visible = screenZ - f->eyeZ < 24;
    int t = backEnd.refdef.time;
    float fade;
    if (visible) {
        if (!f->visible) {
            f->visible = 1;
            // Starting one millisecond back makes the first brightness just above 0. At exactly 0,
            // RB_RenderFlares would drop the record and the fade could never build up.
            f->fadeStart = t - 1;
        }
        // At a rate of 7 a flare reaches 0.7 after 100 ms.
        fade = (t - f->fadeStart) / 1000.0f * r_flareFade->value;
    } else {
        if (f->visible) {
            f->visible = 0;
            f->fadeStart = t - 1;
        }
        fade = 1.0f - (t - f->fadeStart) / 1000.0f * r_flareFade->value;
    }
    f->brightness = fade < 0 ? 0 : fade > 1 ? 1 : fade;
}

static void RB_DrawFlare(const lensFlare_t *f) {
    backEnd.pc.c_flareRenders++;
    // Held to at least 1, so that the size stays bounded close to the eye.
    float distance = f->eyeZ > -1 ? 1 : -f->eyeZ;
    // Half the quad's side in pixels. A view 640 wide, a flare size of 40 and a distance of 100
    // give 640 * (0.0625 + 0.08), about 91.
    float size = backEnd.viewParms.viewWidth * (r_flareSize->value / 640.0f + 8 / distance);
    float factor = distance + size * sqrtf((float)flareCoeff);
    // Falls off with distance but stays below 1: with the numbers above and a coefficient of 150
    // it is about 0.84.
    float intensity = flareCoeff * size * size / (factor * factor);
    vec3_t color;
    VectorScale(f->color, f->brightness * intensity, color);
    // a flare in a fog volume shows what the fog lets through of its origin
    byte fogFactors[4] = {255, 255, 255, 255};
    if (tr.world && f->fogNum > 0 && f->fogNum < tr.world->numfogs) {
        // The batch is borrowed for a single vertex to compute the fog, so this has to come before
        // the flare's own surface begins.
        tess.numVertexes = 1;
        VectorCopy(f->origin, tess.xyz[0]);
        tess.fogNum = f->fogNum;
        RB_CalcModulateColorsByFog(fogFactors);
        if (!(fogFactors[0] || fogFactors[1] || fogFactors[2])) return;
    }
    byte iColor[4];
    // The factors also bring the colour from the range 0..1 to bytes; without fog they are 255.
    for (int i = 0; i < 3; i++) iColor[i] = (byte)(color[i] * fogFactors[i]);
    iColor[3] = 255;

    RB_BeginSurface(tr.flareShader, f->fogNum);
    static const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    static const float st[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; i++) {
        tess.xyz[i][0] = f->windowX + corners[i][0] * size;
        tess.xyz[i][1] = f->windowY + corners[i][1] * size;
        tess.xyz[i][2] = 0;
        tess.texCoords[i][0][0] = st[i][0];
        tess.texCoords[i][0][1] = st[i][1];
        for (int j = 0; j < 4; j++) tess.vertexColors[i][j] = iColor[j];
    }
    tess.numVertexes = 4;
    static const int indexes[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++) tess.indexes[i] = indexes[i];
    tess.numIndexes = 6;
    RB_EndSurface();
}

// First tests and prunes the active flares, then draws those left for this view, so all depths are
// read before the first flare is drawn.
void RB_RenderFlares(void) {
    if (!r_flares->integer) return;
    if (r_flareCoeff->modified || !flareCoeff) {
        flareCoeff = r_flareCoeff->value == 0 ? 150 : (int)r_flareCoeff->value;
        r_flareCoeff->modified = false;
    }
    backEnd.currentEntity = &backEnd.worldEntity;
    backEnd.orient = backEnd.viewParms.worldView;

    bool draw = false;
    // Walking by the address of the link lets a record be taken out without remembering the one
    // before it.
    lensFlare_t **prev = &r_activeFlares;
    lensFlare_t *f;
    while ((f = *prev) != NULL) {
        bool keep = f->lastAddedFrame >= backEnd.viewParms.frameNumber - 1;
        if (keep) {
            f->brightness = 0;
            // Flares of other scenes or portal views stay listed with brightness 0, so their own
            // view can test them.
            if (f->sceneNumber == backEnd.viewParms.frameSceneNum && f->portalView == backEnd.viewParms.throughPortal) {
                RB_FlareVisibility(f);
                if (f->brightness)
                    draw = true;
                else
                    keep = false;
            }
        }
        if (keep) {
            prev = &f->next;
            continue;
        }
        *prev = f->next;
        f->next = r_inactiveFlares;
        r_inactiveFlares = f;
    }
    if (!draw) return;

    // The portal's clip plane would cut the screen-aligned quads.
    if (backEnd.viewParms.throughPortal) kglDisable(GL_CLIP_PLANE0);
    // Expects the modelview matrix to be the current one. The pops below run in reverse order and
    // leave it current again.
    kglPushMatrix();
    kglLoadIdentity();
    kglMatrixMode(GL_PROJECTION);
    kglPushMatrix();
    kglLoadIdentity();
    const trViewParms_t *v = &backEnd.viewParms;
    // One unit is one pixel, so the recorded window positions serve directly as vertex
    // coordinates.
    kglOrtho(v->viewX, v->viewX + v->viewWidth, v->viewY, v->viewY + v->viewHeight, -99999, 99999);
    for (f = r_activeFlares; f; f = f->next)
        if (f->sceneNumber == v->frameSceneNum && f->portalView == v->throughPortal && f->brightness) RB_DrawFlare(f);
    kglPopMatrix();
    kglMatrixMode(GL_MODELVIEW);
    kglPopMatrix();
}
