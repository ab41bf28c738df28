// The navigation file "maps/%s.aas": its header, lump directory and the packed records of every
// lump, with the bits stored in them. These layouts are what the file carries byte for byte, so
// each record is held to its size; the loader and writer are in be_aas_file.cpp.
#pragma once

#include "include/shared.h"

#include <stddef.h>

#define AASID (('S' << 24) + ('A' << 16) + ('A' << 8) + 'E')  // "EAAS" in file order
#define AASVERSION_OLD 4  // header stored plain
#define AASVERSION 5      // header bytes 8-123 scrambled; the only version written

// == lumps, in directory order
#define AASLUMP_BBOXES 0
#define AASLUMP_VERTEXES 1
#define AASLUMP_PLANES 2
#define AASLUMP_EDGES 3
#define AASLUMP_EDGEINDEX 4
#define AASLUMP_FACES 5
#define AASLUMP_FACEINDEX 6
#define AASLUMP_AREAS 7
#define AASLUMP_AREASETTINGS 8
#define AASLUMP_REACHABILITY 9
#define AASLUMP_NODES 10
#define AASLUMP_PORTALS 11
#define AASLUMP_PORTALINDEX 12
#define AASLUMP_CLUSTERS 13
#define AAS_LUMPS 14

#define AAS_HEADER_SIZE 124
#define AAS_HEADER_SCRAMBLED_START 8  // version 5 scrambles from here to the header's end

// == travel types (low 24 bits of a reachability's travel type word) and its team bits
#define TT_INVALID 1
#define TT_WALK 2
#define TT_CROUCH 3
#define TT_BARRIERJUMP 4
#define TT_JUMP 5
#define TT_LADDER 6
#define TT_WALKOFFLEDGE 7
#define TT_SWIM 8
#define TT_WATERJUMP 9
#define TT_TELEPORT 10
#define TT_ELEVATOR 11
#define TT_ROCKETJUMP 12
#define TT_HVXJUMP 13
#define TT_GRAPPLEHOOK 14
#define TT_JUMPPAD 18
#define TT_FUNCBOB 19
#define MAX_TRAVELTYPES 32
#define TTF_NOTTEAM1 0x01000000
#define TTF_NOTTEAM2 0x02000000
#define TT_TYPEMASK 0x00FFFFFF

// == area contents bits (aas_areasettings_t.contents)
#define AC_WATER 0x1
#define AC_LAVA 0x2
#define AC_SLIME 0x4
#define AC_CLUSTERPORTAL 0x8
#define AC_ROUTEPORTAL 0x20
#define AC_TELEPORTER 0x40  // holds a teleporter trigger
#define AC_JUMPPAD 0x80     // holds a jump pad trigger
#define AC_DONOTENTER 0x100
#define AC_VIEWPORTAL 0x200
#define AC_MOVER 0x400
#define AC_NOTTEAM1 0x800
#define AC_NOTTEAM2 0x1000

// == area flags (aas_areasettings_t.areaflags)
#define AF_GROUNDED 0x1
#define AF_LADDER 0x2
#define AF_LIQUID 0x4
#define AF_DISABLED 0x8  // routing through the area switched off at run time
#define AF_BRIDGE 0x10
#define AF_WEAPONJUMP 0x2000  // set by the reachability computation: worth a rocket jump

// == face flags (aas_face_t.faceflags)
#define FF_SOLID 0x1
#define FF_LADDER 0x2
#define FF_GROUND 0x4
#define FF_GAP 0x8
#define FF_LIQUID 0x10
#define FF_LIQUIDSURFACE 0x20
#define FF_BRIDGE 0x40

// == presence types (bits)
#define PT_NONE 0x1
#define PT_NORMAL 0x2
#define PT_CROUCH 0x4

typedef struct aas_lump_s {
    int fileofs;
    int filelen;  // bytes
} aas_lump_t;

typedef struct aas_header_s {
    int ident;        // AASID
    int version;      // AASVERSION_OLD or AASVERSION
    int bspchecksum;  // checksum of the map the data was made for
    aas_lump_t lumps[AAS_LUMPS];
} aas_header_t;
static_assert(sizeof(aas_header_t) == AAS_HEADER_SIZE, "aas_header_t is the file's header");

// Kept and written back as read; nothing in the library interprets it.
typedef struct aas_box_s {
    int presencetype;
    int flags;
    vec3_t mins, maxs;
} aas_box_t;
static_assert(sizeof(aas_box_t) == 32, "aas_box_t is a file record");

typedef vec3_t aas_vertex_t;
static_assert(sizeof(aas_vertex_t) == 12, "aas_vertex_t is a file record");

// Planes come in pairs: plane p XOR 1 is plane p facing the other way.
typedef struct aas_plane_s {
    vec3_t normal;
    float dist;
    int type;
} aas_plane_t;
static_assert(sizeof(aas_plane_t) == 20, "aas_plane_t is a file record");

typedef struct aas_edge_s {
    int v[2];  // vertex numbers
} aas_edge_t;
static_assert(sizeof(aas_edge_t) == 8, "aas_edge_t is a file record");

typedef int aas_edgeindex_t;    // edge number; negative: walked from its second vertex
typedef int aas_faceindex_t;    // face number, possibly negated
typedef int aas_portalindex_t;  // portal number, grouped per cluster

typedef struct aas_face_s {
    int planenum;
    int faceflags;  // FF_
    int numedges;
    int firstedge;  // into the edge index
    int frontarea;  // 0 = solid
    int backarea;
} aas_face_t;
static_assert(sizeof(aas_face_t) == 24, "aas_face_t is a file record");

typedef struct aas_area_s {
    int areanum;
    int numfaces;
    int firstface;  // into the face index
    vec3_t mins;
    vec3_t maxs;
    vec3_t center;
} aas_area_t;
static_assert(sizeof(aas_area_t) == 48, "aas_area_t is a file record");

typedef struct aas_areasettings_s {
    int contents;      // AC_
    int areaflags;     // AF_
    int presencetype;  // PT_ bits
    int cluster;       // > 0 cluster; < 0 minus the portal number of a portal area; 0 before clustering
    int clusterareanum;  // index of the area inside its cluster
    int numreachableareas;
    int firstreachablearea;  // into the reachability lump
} aas_areasettings_t;
static_assert(sizeof(aas_areasettings_t) == 28, "aas_areasettings_t is a file record");

typedef struct aas_reachability_s {
    int areanum;  // destination area
    int facenum;
    int edgenum;
    vec3_t start;
    vec3_t end;
    int traveltype;  // TT_ in the low 24 bits, TTF_ above
    unsigned short traveltime;  // hundredths of a second
} aas_reachability_t;
static_assert(sizeof(aas_reachability_t) == 44 && offsetof(aas_reachability_t, traveltime) == 40,
              "aas_reachability_t is a file record");

typedef struct aas_node_s {
    int planenum;
    int children[2];  // front, back: > 0 node, < 0 minus an area number, 0 solid
} aas_node_t;
static_assert(sizeof(aas_node_t) == 12, "aas_node_t is a file record");

typedef struct aas_portal_s {
    int areanum;
    int frontcluster;
    int backcluster;
    int clusterareanum[2];  // the area's index inside the front and the back cluster
} aas_portal_t;
static_assert(sizeof(aas_portal_t) == 20, "aas_portal_t is a file record");

typedef struct aas_cluster_s {
    int numareas;
    int numreachabilityareas;  // these areas and portals are numbered first
    int numportals;
    int firstportal;  // into the portal index
} aas_cluster_t;
static_assert(sizeof(aas_cluster_t) == 16, "aas_cluster_t is a file record");
