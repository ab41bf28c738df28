// Small navigation worlds shared by the routing tests and fuzz targets (free of the test framework).
#pragma once

#include "tests/botlib/aas_builder.h"

// A room, a doorway portal and a room behind it in the next cluster, and a side room off the first;
// the room behind may have another ceiling.
inline aasBuilt_t RouteWorld_DoorwayAndSideRoom(float ceiling = 64) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 64), Aasb_Room(128, 32, 0, 160, 96, 64),
               Aasb_Room(160, 0, 0, 288, 128, ceiling), Aasb_Room(0, 128, 0, 128, 256, 64)};
    d.rooms[1].portal = true;
    d.rooms[2].cluster = 2;
    Aasb_Walk(d, 1, 2, 50, 60);
    Aasb_Walk(d, 2, 3, 70, 80);
    Aasb_Walk(d, 1, 4, 30, 40);
    return Aasb_Build(d);
}
