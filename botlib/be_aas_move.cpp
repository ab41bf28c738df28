// The library's own copy of the player physics: the settings from library variables, the ground,
// swim and ladder tests, acceleration and friction, and the frame-by-frame prediction of a box's
// movement through the navigation areas with its stop events, which the reachability computation,
// the movement code and the game module use to learn where a move ends without running the game.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"

#include <math.h>
#include <string.h>

// Moves a player-sized box through the world one frame at a time and reports where and why it
// stopped. AAS_InitSettings has to fill the shared aassettings first, because the ground test, the
// prediction and the jump formulas take their limits from it. Two public entry points feed
// PredictMovement, which applies gravity, friction and the wished acceleration, traces the
// displacement, slides or steps at surfaces, then looks for liquids, ground and gaps. Stops are
// written to the caller's aas_clientmove_t, mostly by Predict_Stop. The jump helpers at the end
// solve the arc directly or run a short prediction.
aas_settings_t aassettings;

#define PREDICT_MAX_TRACES 20  // per frame: more means the box is wedged between surfaces
#define PREDICT_MAX_AREAS 20   // areas crossed by one frame's move that are looked at

// The functions below read these stored fields and not the library variables, so a changed
// variable has no effect until the fields are filled again.
void AAS_InitSettings(void) {
    aas_settings_t *s = &aassettings;
    s->phys_friction = LibVarCreateValue("phys_friction", "6");
    s->phys_stopspeed = LibVarCreateValue("phys_stopspeed", "100");
    s->phys_gravity = LibVarCreateValue("phys_gravity", "800");
    s->phys_waterfriction = LibVarCreateValue("phys_waterfriction", "1");
    s->phys_watergravity = LibVarCreateValue("phys_watergravity", "400");
    s->phys_maxvelocity = LibVarCreateValue("phys_maxvelocity", "320");
    s->phys_maxwalkvelocity = LibVarCreateValue("phys_maxwalkvelocity", "320");
    s->phys_maxcrouchvelocity = LibVarCreateValue("phys_maxcrouchvelocity", "100");
    s->phys_maxswimvelocity = LibVarCreateValue("phys_maxswimvelocity", "150");
    s->phys_walkaccelerate = LibVarCreateValue("phys_walkaccelerate", "10");
    s->phys_airaccelerate = LibVarCreateValue("phys_airaccelerate", "1");
    s->phys_swimaccelerate = LibVarCreateValue("phys_swimaccelerate", "4");
    s->phys_maxstep = LibVarCreateValue("phys_maxstep", "19");
    // Compared with the z of a surface's unit normal, the cosine of its slope: 0.7 accepts floors
    // up to about 45 degrees.
    s->phys_maxsteepness = LibVarCreateValue("phys_maxsteepness", "0.7");
    s->phys_maxwaterjump = LibVarCreateValue("phys_maxwaterjump", "18");
    s->phys_maxbarrier = LibVarCreateValue("phys_maxbarrier", "33");
    s->phys_jumpvel = LibVarCreateValue("phys_jumpvel", "270");
    s->phys_falldelta5 = LibVarCreateValue("phys_falldelta5", "40");
    s->phys_falldelta10 = LibVarCreateValue("phys_falldelta10", "60");
    s->rs_waterjump = LibVarCreateValue("rs_waterjump", "400");
    s->rs_teleport = LibVarCreateValue("rs_teleport", "50");
    s->rs_barrierjump = LibVarCreateValue("rs_barrierjump", "100");
    s->rs_startcrouch = LibVarCreateValue("rs_startcrouch", "300");
    s->rs_startgrapple = LibVarCreateValue("rs_startgrapple", "500");
    s->rs_startwalkoffledge = LibVarCreateValue("rs_startwalkoffledge", "70");
    s->rs_startjump = LibVarCreateValue("rs_startjump", "300");
    s->rs_rocketjump = LibVarCreateValue("rs_rocketjump", "500");
    s->rs_hvxjump = LibVarCreateValue("rs_hvxjump", "500");
    s->rs_jumppad = LibVarCreateValue("rs_jumppad", "250");
    s->rs_aircontrolledjumppad = LibVarCreateValue("rs_aircontrolledjumppad", "300");
    s->rs_funcbob = LibVarCreateValue("rs_funcbob", "300");
    s->rs_startelevator = LibVarCreateValue("rs_startelevator", "50");
    s->rs_falldamage5 = LibVarCreateValue("rs_falldamage5", "300");
    s->rs_falldamage10 = LibVarCreateValue("rs_falldamage10", "500");
    s->rs_maxfallheight = LibVarCreateValue("rs_maxfallheight", "0");
    s->rs_maxjumpfallheight = LibVarCreateValue("rs_maxjumpfallheight", "450");
}

// == ground, liquids and ladders

int AAS_Swimming(vec3_t origin) {
    vec3_t test;
    VectorCopy(origin, test);
    test[2] -= 2;
    return (AAS_PointContents(test) & (CONTENTS_LAVA | CONTENTS_SLIME | CONTENTS_WATER)) != 0;
}

// Ground is a walkable surface met within 10 units below the box. Starting in solid, meeting
// nothing or resting on too steep a slope gives 0.
int AAS_StandsOnGround(vec3_t origin, int presencetype, int passent) {
    vec3_t end;
    VectorCopy(origin, end);
    end[2] -= 10;
    aas_boxtrace_t trace = AAS_TraceBoundingBox(origin, end, presencetype, passent);
    if (trace.startsolid || trace.fraction >= 1) return 0;
    if (origin[2] - trace.endpos[2] > 10) return 0;
    const aas_plane_t *plane = AAS_PlaneByNum(trace.planenum);
    return plane && plane->normal[2] >= aassettings.phys_maxsteepness;
}

int AAS_TouchingLadder(vec3_t origin) {
    static const float nudges[4][2] = {{1, 0}, {0, 1}, {-2, 0}, {0, -2}};  // cumulative
    vec3_t org;
    VectorCopy(origin, org);
    int areanum = AAS_PointAreaNum(org);
    // A point on a boundary may get area 0, so the lookup is retried at offsets (1,0), (1,1),
    // (-1,1) and (-1,-1) until an area is found. The face test below still uses the unmoved
    // origin.
    for (int i = 0; i < 4 && !areanum; i++) {
        org[0] += nudges[i][0];
        org[1] += nudges[i][1];
        areanum = AAS_PointAreaNum(org);
    }
    if (!areanum) return 0;
    const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
    if (!(settings->areaflags & AF_LADDER) || !(settings->presencetype & PT_NORMAL)) return 0;
    const aas_area_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = aasworld.faceindex[area->firstface + i];
        const aas_face_t *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
        if (!facenum || !(face->faceflags & FF_LADDER)) continue;
        // A negative face number means the area lies on the face's other side. Planes are stored
        // in opposite pairs, so flipping the lowest bit picks the one facing this area, 7 for 6.
        const aas_plane_t *plane = &aasworld.planes[face->planenum ^ (facenum < 0)];
        float dist = DotProduct(plane->normal, origin) - plane->dist;
        if (fabsf(dist) < 3 && AAS_PointInFace(facenum < 0 ? -facenum : facenum, origin, 0.1f)) return 1;
    }
    return 0;
}

// Lowers the point by at most 100 units. With no floor in that range it ends 100 lower and 1 is
// still returned; a start in solid returns 0 and leaves it unchanged.
int AAS_DropPointToFloor(vec3_t point, vec3_t mins, vec3_t maxs) {
    vec3_t end;
    VectorCopy(point, end);
    end[2] -= 100;
    bot_trace_t trace;
    AAS_WorldTrace(&trace, point, mins, maxs, end, -1, CONTENTS_SOLID);
    if (trace.startsolid) return 0;
    VectorCopy(trace.endpos, point);
    return 1;
}

// == acceleration, friction and contact with a fixed box

void AAS_AccelerateVelocity(vec3_t velocity, float frametime, vec3_t wishdir, float wishspeed, float accel) {
    // The speed along wishdir is what counts, so wishdir must have length 1. Being faster than
    // wished adds nothing and does not brake.
    float add = wishspeed - DotProduct(velocity, wishdir);
    if (add <= 0) return;
    // With wishspeed 320, accel 10 and 0.1 seconds this is 320, so a box at rest reaches full
    // speed in one frame; the air value 1 gives 32. The cap stops the gain at wishspeed.
    float accelspeed = accel * frametime * wishspeed;
    if (accelspeed > add) accelspeed = add;
    VectorMA(velocity, accelspeed, wishdir, velocity);
}

void AAS_SlowByFriction(vec3_t velocity, float friction, float stopspeed, float frametime) {
    float speed = sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
    if (!speed) return;
    // Below stopspeed the loss stops shrinking, which brings the box to a real halt. With friction
    // 6, stopspeed 100 and 0.1 seconds, speed 200 loses 120 and is scaled by 0.4, while speed 50
    // would lose 60 and is clamped to 0.
    float control = speed < stopspeed ? stopspeed : speed;
    float newspeed = speed - frametime * control * friction;
    if (newspeed < 0) newspeed = 0;
    newspeed /= speed;
    velocity[0] *= newspeed;
    velocity[1] *= newspeed;
}

int AAS_ClipMoveToBox(aas_boxtrace_t *trace, vec3_t start, vec3_t end, int presencetype, vec3_t mins, vec3_t maxs) {
    vec3_t boxmins, boxmaxs, absmins, absmaxs, dir;
    AAS_PresenceTypeBoundingBox(presencetype, boxmins, boxmaxs);
    // Growing the fixed box by the mover's extents reduces the test to a line against a box. The
    // extents swap sides because the mover touches the low side with its own maxs.
    VectorSubtract(mins, boxmaxs, absmins);
    VectorSubtract(maxs, boxmins, absmaxs);
    VectorCopy(end, trace->endpos);
    trace->fraction = 1;
    for (int i = 0; i < 3; i++) {
        // A move wholly outside on one axis cannot touch. The inverted box passed when none is
        // wanted also leaves here, as its low side lies above any position.
        if (start[i] < absmins[i] && end[i] < absmins[i]) return 0;
        if (start[i] > absmaxs[i] && end[i] > absmaxs[i]) return 0;
    }
    VectorSubtract(end, start, dir);
    for (int i = 0; i < 3; i++) {
        // an axis the move does not cross gives no contact, and a contact behind the start or
        // past the end is no contact of this move
        if (!dir[i]) continue;
        float plane = dir[i] > 0 ? absmins[i] : absmaxs[i];
        float front = start[i] - plane, back = end[i] - plane;
        // front and back are the signed distances of both ends from the plane. Moving from 0 to
        // 100 with the plane at 40 gives -40 and 60, so frac is -40 / -100 = 0.4.
        float frac = front / (front - back);
        if (!(frac >= 0 && frac <= 1)) continue;
        int j = (i + 1) % 3, k = (i + 2) % 3;
        float pj = start[j] + dir[j] * frac, pk = start[k] + dir[k] * frac;
        if (pj > absmins[j] && pj < absmaxs[j] && pk > absmins[k] && pk < absmaxs[k]) {
            trace->startsolid = 0;
            trace->fraction = frac;
            trace->ent = 0;
            trace->planenum = 0;
            trace->area = 0;
            trace->lastarea = 0;
            VectorMA(start, frac, dir, trace->endpos);
            return 1;
        }
    }
    return 0;
}

// == prediction

// The area contents bits of a point's area as stop events of the liquids.
static int Predict_LiquidEvents(int pointcontents, int areanum) {
    // Point contents and area contents are merged, so either source is enough, and several bits
    // may be set at once.
    int event = 0;
    if (pointcontents & CONTENTS_LAVA) event |= STOPEVENT_ENTER_LAVA;
    if (pointcontents & CONTENTS_SLIME) event |= STOPEVENT_ENTER_SLIME;
    if (pointcontents & CONTENTS_WATER) event |= STOPEVENT_ENTER_WATER;
    if (areanum > 0 && areanum < aasworld.numareas) {
        int contents = aasworld.areasettings[areanum].contents;
        if (contents & AC_LAVA) event |= STOPEVENT_ENTER_LAVA;
        if (contents & AC_SLIME) event |= STOPEVENT_ENTER_SLIME;
        if (contents & AC_WATER) event |= STOPEVENT_ENTER_WATER;
    }
    return event;
}

// The stop event the area raises, 0 for none.
static int Predict_AreaEvent(int areanum, int frame, int stopevent, int stopareanum) {
    if ((stopevent & STOPEVENT_ENTER_AREA) && areanum == stopareanum) return STOPEVENT_ENTER_AREA;
    if (areanum <= 0 || areanum >= aasworld.numareas) return 0;
    int contents = aasworld.areasettings[areanum].contents;
    // Frame 0 is left out so that a move beginning on a jump pad is not stopped before it has
    // started.
    if ((stopevent & STOPEVENT_TOUCH_JUMPPAD) && frame > 0 && (contents & AC_JUMPPAD)) return STOPEVENT_TOUCH_JUMPPAD;
    if ((stopevent & STOPEVENT_TOUCH_TELEPORTER) && (contents & AC_TELEPORTER)) return STOPEVENT_TOUCH_TELEPORTER;
    if ((stopevent & STOPEVENT_TOUCH_CLUSTER_PORTAL) && (contents & AC_CLUSTERPORTAL))
        return STOPEVENT_TOUCH_CLUSTER_PORTAL;
    return 0;
}

// Fills a stop's record: the end point and area as given, what the frame loop knows of the rest.
static int Predict_Stop(aas_clientmove_t *move, const vec3_t endpos, int endarea, int event, const aas_boxtrace_t *trace,
                        int presencetype, const vec3_t displacement, int frame, float frametime) {
    VectorCopy(endpos, move->endpos);
    move->endarea = endarea;
    if (trace) move->trace = *trace;
    else memset(&move->trace, 0, sizeof(move->trace));
    move->stopevent = event;
    move->presencetype = presencetype;
    move->endcontents = 0;
    move->frames = frame;
    // frame counts the frames finished before the stop: one in the first frame has time 0, one in
    // the fourth 0.3 at 0.1 seconds.
    move->time = frame * frametime;
    VectorScale(displacement, 1 / frametime, move->velocity);
    return 1;
}

// Returns 1 with the result in move, or 0 with move cleared when the box is wedged. cmdmove drives
// the box for the first cmdframes frames, after which it coasts. The caller's onground holds until
// the first floor contact or the end of frame 0. If several events fit one frame, the order of the
// tests decides which is reported.
static int PredictMovement(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                           vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                           int stopevent, int stopareanum, vec3_t mins, vec3_t maxs, int visualize) {
    if (frametime <= 0) frametime = 0.1f;
    const aas_settings_t s = aassettings;
    memset(move, 0, sizeof(*move));
    aas_boxtrace_t trace;
    memset(&trace, 0, sizeof(trace));
    vec3_t org, v, lastorg, wishdir, vel, r, end, start;
    VectorCopy(origin, org);
    org[2] += 0.25f;
    VectorScale(velocity, frametime, v);  // the displacement of one frame
    int jumpframe = -1;
    int n;
    for (n = 0; n < maxframes; n++) {
        int swimming = AAS_Swimming(org);
        float gravity = swimming ? s.phys_watergravity : s.phys_gravity;
        // At gravity 800 and 0.1 seconds this is 8 units of displacement, or 80 units per second.
        // It applies on the ground too, where the floor contact in the trace loop takes it out
        // again.
        v[2] -= gravity * 0.1f * frametime;
        // The velocity the caller gives is the one the move starts with, and a jump leaves the
        // ground before friction could act: otherwise a jump or a run off a ledge loses its
        // launch speed in its first frame and never reaches the far side.
        int jumping = onground && n < cmdframes && !swimming && cmdmove[2] > 1;
        float friction = swimming ? s.phys_waterfriction : onground && n > 0 && !jumping ? s.phys_friction : 0;
        if (friction) {
            VectorScale(v, 1 / frametime, vel);
            AAS_SlowByFriction(vel, friction, s.phys_stopspeed, frametime);
            VectorScale(vel, frametime, v);
        }
        int crouch = 0;
        if (n < cmdframes) {
            float maxvel = s.phys_maxwalkvelocity, accelerate = s.phys_airaccelerate;
            VectorCopy(cmdmove, wishdir);
            if (onground) {
                if (cmdmove[2] < -300) {
                    maxvel = s.phys_maxcrouchvelocity;
                    crouch = 1;
                }
                if (!swimming && cmdmove[2] > 1) {
                    // The jump replaces the vertical displacement instead of adding to it: with
                    // the defaults and 0.1 seconds, 27 - 8 + 5 = 24 units upward. accelerate keeps
                    // the air value.
                    v[2] = s.phys_jumpvel * frametime - gravity * 0.1f * frametime + 5;
                    jumpframe = n;
                } else {
                    accelerate = s.phys_walkaccelerate;
                }
            }
            if (swimming) {
                maxvel = s.phys_maxswimvelocity;
                accelerate = s.phys_swimaccelerate;
            } else {
                // On land the z of cmdmove is a jump or crouch command, so it must not steer
                // upward or lengthen the vector that gives wishspeed.
                wishdir[2] = 0;
            }
            float wishspeed = VectorNormalize(wishdir);
            if (wishspeed > maxvel) wishspeed = maxvel;
            VectorScale(v, 1 / frametime, vel);
            AAS_AccelerateVelocity(vel, frametime, wishdir, wishspeed, accelerate);
            VectorScale(vel, frametime, v);
        }
        // crouch starts at 0 in each frame, so the box stands up when the command ends, provided
        // the area has room for it.
        if (crouch) presencetype = PT_CROUCH;
        else if (presencetype == PT_CROUCH && (AAS_PointPresenceType(org) & PT_NORMAL)) presencetype = PT_NORMAL;

        VectorCopy(org, lastorg);
        // r is the displacement still to trace in this frame, v the one carried into the next
        // frame and reported as velocity. Surfaces clip both.
        VectorCopy(v, r);
        int traces = 0;
        do {
            VectorAdd(org, r, end);
            trace = AAS_TraceBoundingBox(org, end, presencetype, entnum);
            if (visualize) {
                if (trace.startsolid) botimport.Print(PL_MESSAGE, "PredictMovement: start solid\n");
                AAS_ShowDebugLine(org, trace.endpos, LINECOLOR_RED);
            }
            if (stopevent & (STOPEVENT_ENTER_AREA | STOPEVENT_TOUCH_JUMPPAD | STOPEVENT_TOUCH_TELEPORTER |
                             STOPEVENT_TOUCH_CLUSTER_PORTAL)) {
                int areas[PREDICT_MAX_AREAS];
                vec3_t points[PREDICT_MAX_AREAS];
                int numareas = AAS_TraceAreas(org, trace.endpos, areas, points, PREDICT_MAX_AREAS);
                for (int i = 0; i < numareas; i++) {
                    int event = Predict_AreaEvent(areas[i], n, stopevent, stopareanum);
                    if (event) return Predict_Stop(move, points[i], areas[i], event, &trace, presencetype, v, n, frametime);
                }
            }
            if (stopevent & STOPEVENT_HIT_BOUNDING_BOX) {
                // The clip works on a copy and only as far as the world trace got, so a fixed box
                // behind a wall is not reached.
                aas_boxtrace_t clipped = trace;
                if (AAS_ClipMoveToBox(&clipped, org, trace.endpos, presencetype, mins, maxs))
                    return Predict_Stop(move, clipped.endpos, AAS_PointAreaNum(clipped.endpos), STOPEVENT_HIT_BOUNDING_BOX,
                                        &clipped, presencetype, v, n, frametime);
            }
            VectorCopy(trace.endpos, org);
            const aas_plane_t *plane = trace.fraction < 1 ? AAS_PlaneByNum(trace.planenum) : nullptr;
            if (plane) {
                if ((stopevent & STOPEVENT_HIT_GROUND_AREA) && plane->normal[2] > s.phys_maxsteepness) {
                    VectorCopy(org, start);
                    // A point exactly on the floor may be assigned to either side, so the lookup
                    // uses one slightly above it.
                    start[2] += 0.5f;
                    if (AAS_PointAreaNum(start) == stopareanum)
                        return Predict_Stop(move, start, stopareanum, STOPEVENT_HIT_GROUND_AREA, &trace, presencetype, v, n,
                                            frametime);
                }
                int stepped = 0;
                // Stepping zeroes the vertical displacement and would cut off a jump near a wall.
                // After a jump in frame 0 it is therefore blocked until frame 3.
                if (plane->normal[2] == 0 && (jumpframe < 0 || n - jumpframe > 2)) {
                    // a vertical wall: try the move again from a step's height above
                    vec3_t stepend;
                    // The normal points away from the wall, so this goes a quarter unit into it.
                    // Tracing down there from phys_maxstep higher finds the top of a low ledge; a
                    // higher wall makes the trace start solid.
                    VectorMA(org, -0.25f, plane->normal, start);
                    VectorCopy(start, stepend);
                    start[2] += s.phys_maxstep;
                    aas_boxtrace_t steptrace = AAS_TraceBoundingBox(start, stepend, presencetype, entnum);
                    const aas_plane_t *stepplane = steptrace.fraction < 1 ? AAS_PlaneByNum(steptrace.planenum) : nullptr;
                    if (!steptrace.startsolid && stepplane && stepplane->normal[2] > s.phys_maxsteepness) {
                        // r becomes the horizontal rest of the way to end. Only the height is
                        // taken from the step trace, not its quarter unit sideways.
                        VectorSubtract(end, steptrace.endpos, r);
                        r[2] = 0;
                        v[2] = 0;
                        if (visualize && steptrace.endpos[2] - org[2] > 0.125f) {
                            vec3_t up = {org[0], org[1], steptrace.endpos[2]};
                            AAS_ShowDebugLine(org, up, LINECOLOR_BLUE);
                        }
                        org[2] = steptrace.endpos[2];
                        stepped = 1;
                    }
                }
                if (!stepped) {
                    // Removing the part that points into the surface makes the box slide: (20, 0,
                    // -8) on a level floor becomes (20, 0, 0).
                    VectorMA(r, -DotProduct(r, plane->normal), plane->normal, r);
                    float oldz = v[2];
                    VectorMA(v, -DotProduct(v, plane->normal), plane->normal, v);
                    if (plane->normal[2] > s.phys_maxsteepness) onground = 1;
                    if (stopevent & STOPEVENT_HIT_GROUND_DAMAGE) {
                        float delta = 0;
                        // On a surface too steep to stand on the whole falling displacement
                        // counts, on ground only the change made by the contact.
                        if (oldz < 0 && v[2] > oldz && !onground) delta = oldz;
                        else if (onground) delta = v[2] - oldz;
                        if (delta) {
                            // A fall of 64 units per frame stopped dead gives 640 * 640 * 0.0001 =
                            // 40.96 and passes the limit of 40; 63 gives 39.69 and does not.
                            delta = delta * 10;
                            delta = delta * delta * 0.0001f;
                            if (!swimming && delta > 40) {
                                // the record keeps the frame's displacement as it is
                                VectorCopy(org, move->endpos);
                                move->endarea = AAS_PointAreaNum(org);
                                VectorCopy(v, move->velocity);
                                move->trace = trace;
                                move->stopevent = STOPEVENT_HIT_GROUND_DAMAGE;
                                move->presencetype = presencetype;
                                move->endcontents = 0;
                                move->time = n * frametime;
                                move->frames = n;
                                return 1;
                            }
                        }
                    }
                }
            }
            // Clipping in a corner can send the move back and forth without end, so the loop gives
            // up after the 21st trace.
            if (++traces > PREDICT_MAX_TRACES) {
                memset(move, 0, sizeof(*move));
                return 0;
            }
        } while (trace.fraction < 1);

        // A box rising fast is not tested for liquids. With the defaults a jump rises 24, 16, then
        // 8 units per frame, so testing begins in its third frame.
        if (v[2] <= 10) {
            vec3_t feet;
            VectorCopy(org, feet);
            feet[2] -= 22;
            int pc = AAS_PointContents(feet);
            int areanum = AAS_PointAreaNum(org);
            int event = Predict_LiquidEvents(pc, areanum) & stopevent;
            if (event) {
                Predict_Stop(move, org, areanum, event, nullptr, presencetype, v, n, frametime);
                // This must follow Predict_Stop, which sets endcontents to 0.
                move->endcontents = pc;
                return 1;
            }
        }
        // Judged at the frame's final position, this replaces any floor contact noted while
        // tracing and decides friction and jumping in the next frame.
        onground = AAS_StandsOnGround(org, presencetype, entnum);
        if (onground) {
            if (stopevent & STOPEVENT_HIT_GROUND)
                return Predict_Stop(move, org, AAS_PointAreaNum(org), STOPEVENT_HIT_GROUND, &trace, presencetype, v, n,
                                    frametime);
        } else if (stopevent & STOPEVENT_LEAVE_GROUND) {
            return Predict_Stop(move, org, AAS_PointAreaNum(org), STOPEVENT_LEAVE_GROUND, &trace, presencetype, v, n,
                                frametime);
        } else if (stopevent & STOPEVENT_GAP) {
            vec3_t down;
            VectorCopy(org, down);
            // With the defaults the probe reaches 33 + 48 = 81 down, and a floor more than 20
            // below counts as a gap unless water lies at the probe's end. The stop reports
            // lastorg, where this frame began, so the end point is not out over the drop.
            down[2] -= s.phys_maxbarrier + 48;
            aas_boxtrace_t gaptrace = AAS_TraceBoundingBox(org, down, PT_CROUCH, -1);
            if (!gaptrace.startsolid && gaptrace.endpos[2] < org[2] - s.phys_maxstep - 1 &&
                !(AAS_PointContents(down) & CONTENTS_WATER))
                return Predict_Stop(move, lastorg, AAS_PointAreaNum(lastorg), STOPEVENT_GAP, &trace, presencetype, v, n,
                                    frametime);
        }
    }
    Predict_Stop(move, org, AAS_PointAreaNum(org), STOPEVENT_NONE, nullptr, presencetype, v, n, frametime);
    return 1;
}

int AAS_PredictClientMovement(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                              vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                              int stopevent, int stopareanum, int visualize) {
    // no fixed box is given here: an empty one far outside any world, which nothing touches
    vec3_t mins = {1e30f, 1e30f, 1e30f}, maxs = {-1e30f, -1e30f, -1e30f};
    return PredictMovement(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes, maxframes,
                           frametime, stopevent, stopareanum, mins, maxs, visualize);
}

int AAS_PredictMovementToBox(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                             vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                             vec3_t mins, vec3_t maxs, int visualize) {
    return PredictMovement(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes, maxframes,
                           frametime, STOPEVENT_HIT_BOUNDING_BOX, 0, mins, maxs, visualize);
}

// == jumps

int AAS_JumpHorizontalSpeed(float upvelocity, vec3_t start, vec3_t end, float *speed) {
    // The flight is split at its top: t is the time up, fall the drop from there to the end's
    // height. Speed 270 at gravity 800 rises about 45.6 units in 0.3375 seconds.
    float g = aassettings.phys_gravity;
    float t = upvelocity / g;
    float fall = start[2] + 0.5f * g * t * t - end[2];
    // An end above the top of the arc is out of reach. The negated comparison also catches a value
    // that is not a number.
    if (!(fall >= 0)) {
        *speed = aassettings.phys_maxvelocity;
        return 0;
    }
    // Time down plus time up. On level ground that is 0.675 seconds, so a distance of 200 needs a
    // speed of about 296, while one beyond 216 exceeds 320 and returns 0.
    t = sqrtf(fall / (0.5f * g)) + upvelocity / g;
    if (t == 0 || t != t) {
        *speed = aassettings.phys_maxvelocity;
        return 0;
    }
    float dx = end[0] - start[0], dy = end[1] - start[1];
    *speed = sqrtf(dx * dx + dy * dy) / t;
    if (!(*speed <= aassettings.phys_maxvelocity)) {
        *speed = aassettings.phys_maxvelocity;
        return 0;
    }
    return 1;
}

void AAS_JumpRunStartPoint(const aas_reachability_t *reach, vec3_t runstart) {
    vec3_t dir, start, cmdmove, velocity = {0, 0, 0};
    VectorSubtract(reach->start, reach->end, dir);
    dir[2] = 0;
    VectorNormalize(dir);
    VectorCopy(reach->start, start);
    start[2] += 1;
    VectorScale(dir, 400, cmdmove);
    aas_clientmove_t move;
    // The box backs away from the jump for one commanded frame and one coasting frame. On flat
    // ground it reaches 320, and friction leaves 128 for the second frame.
    AAS_PredictClientMovement(&move, -1, start, PT_NORMAL, 1, velocity, cmdmove, 1, 2, 0.1f,
                              STOPEVENT_ENTER_WATER | STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA |
                                  STOPEVENT_HIT_GROUND_DAMAGE | STOPEVENT_GAP,
                              0, 0);
    VectorCopy(move.endpos, runstart);
    // A stop at water or a gap keeps the predicted point. Slime, lava or a hard landing rule out
    // the run-up, so the slightly raised start is returned instead.
    if (move.stopevent & (STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA | STOPEVENT_HIT_GROUND_DAMAGE))
        VectorCopy(start, runstart);
}

float AAS_WeaponJumpUpVelocity(vec3_t origin, float radiusdamage) {
    vec3_t angles = {90, 0, 0}, forward, right, start, end, botcenter, dir;
    vec3_t zero = {0, 0, 0};
    AngleVectors(angles, forward, right, nullptr);
    VectorCopy(origin, start);
    start[2] += 8;
    VectorMA(start, 8, forward, start);
    VectorMA(start, 8, right, start);
    start[2] -= 8;
    VectorMA(start, 500, forward, end);
    bot_trace_t trace;
    AAS_WorldTrace(&trace, start, zero, zero, end, 1, CONTENTS_SOLID);
    VectorCopy(origin, botcenter);
    botcenter[2] += 4;
    VectorSubtract(trace.endpos, botcenter, dir);
    // Damage drops by half a point per unit of distance. If the trace meets no ground, a damage of
    // 120 falls to 0 and the result is the plain jump speed.
    float points = radiusdamage - 0.5f * VectorLength(dir);
    if (points < 0) points = 0;
    points *= 0.5f;
    VectorSubtract(origin, trace.endpos, dir);
    VectorNormalize(dir);
    // With damage 120 and a floor 24 below the origin, the distance is about 29, points are 105.4
    // and then 52.7, and dir[2] is 0.95. That adds about 400 to 270, giving roughly 670.
    return dir[2] * 1600 * points / 200 + aassettings.phys_jumpvel;
}

float AAS_RocketJumpUpVelocity(vec3_t origin) { return AAS_WeaponJumpUpVelocity(origin, 120); }

float AAS_HvxJumpUpVelocity(vec3_t origin) { return AAS_WeaponJumpUpVelocity(origin, 120); }
