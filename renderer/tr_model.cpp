// Model registration: the model table, the triangle-mesh loader with its level-of-detail files
// and the skeletal loader, tag interpolation, bounds and the model listing. Model files come from
// downloaded paks: every count, offset, index and name is checked against the file before the
// renderer reads through it, and a file that fails leaves the bad model.
#include "tr_local.h"

#include <stddef.h>
#include <string.h>

// == the table
model_t *R_GetModelByHandle(refHandle_t index) {
    // Handle 0 and numbers outside the table lead to slot 0, the bad model that R_ModelInit puts
    // there, so callers get a record to read rather than NULL once R_ModelInit has run.
    if (index < 1 || index >= tr.numModels) return tr.models[0];
    return tr.models[index];
}

// The slot number doubles as the handle that RE_RegisterModel returns. A full table gives NULL,
// which the caller has to test. The record is zeroed, and since MOD_BAD is the first value of
// modType_t, a new model counts as bad until a loader sets its type.
model_t *R_AllocModel(void) {
    if (tr.numModels == MAX_MOD_KNOWN) return NULL;
    model_t *mod = (model_t *)ri.Hunk_Alloc(sizeof(*mod), h_low);
    memset(mod, 0, sizeof(*mod));
    mod->index = tr.numModels;
    tr.models[tr.numModels++] = mod;
    return mod;
}

// The first allocation after the reset takes slot 0, which is why handle 0 can mean failure
// everywhere else. This has to run before any lookup or registration.
void R_ModelInit(void) {
    tr.numModels = 0;
    model_t *mod = R_AllocModel();
    mod->type = MOD_BAD;
}

// == checks of a file image: [offset, offset + count * size) inside [0, end), offsets on 4 bytes
// (every record of both formats is a multiple of 4 bytes long, so tools always write them so)
static bool R_ModelRangeOk(int64_t offset, int64_t count, int64_t size, int64_t end) {
    // A negative count is refused here, so callers may loop up to a count that passed without
    // testing its sign again.
    if (offset < 0 || count < 0 || (offset & 3)) return false;
    // The offset is compared first so that end - offset cannot be negative, and the product is
    // taken in 64 bits. With offset 100 and two records of 56 bytes, an end of 212 just passes
    // (112 <= 112) and an end of 211 fails.
    return offset <= end && count * size <= end - offset;
}

// Asks for a terminator inside the field itself, so that later strlen, strcmp and %s calls on the
// name stop before the next field.
static bool R_ModelNameOk(const char *name, int size) { return memchr(name, 0, size) != NULL; }

static void R_ModelDamaged(const char *loader, const char *what, const char *name) {
    ri.Printf(PRINT_WARNING, "%s: bad %s in %s\n", loader, what, name);
}

// The header of either format: whole, of its version, its end within the file, with frames.
static bool R_ModelHeaderOk(const char *loader, const void *buffer, int length, int headerSize, int wanted,
                            int endField, int framesField, const char *name) {
    // The length is tested before anything is read, because the copies below take fields at fixed
    // places in the header.
    if (length < headerSize) {
        R_ModelDamaged(loader, "header", name);
        return false;
    }
    int32_t version, ofsEnd, numFrames;
    // Both headers hold the version at byte 4, after the identifier. The end and frame count lie
    // at different places in the two formats, so the caller passes their offsets.
    memcpy(&version, (const byte *)buffer + 4, 4);
    memcpy(&ofsEnd, (const byte *)buffer + endField, 4);
    memcpy(&numFrames, (const byte *)buffer + framesField, 4);
    if (version != wanted) {
        ri.Printf(PRINT_WARNING, "%s: %s has wrong version (%i should be %i)\n", loader, name, version, wanted);
        return false;
    }
    // The file may be longer than ofsEnd, but not shorter. From here on ofsEnd is the limit for
    // every range check, and it is also the number of bytes the loaders copy.
    if (ofsEnd < headerSize || ofsEnd > length) {
        R_ModelDamaged(loader, "end offset", name);
        return false;
    }
    // Later code relies on at least one frame: R_GetTag clamps to numFrames - 1 and R_ModelBounds
    // reads frame 0.
    if (numFrames < 1) {
        ri.Printf(PRINT_WARNING, "%s: %s has no frames\n", loader, name);
        return false;
    }
    return true;
}

// A surface beyond the tessellator's limits is a drop error, raised once the file is given back.
static char r_modelDropError[256];

// Only writes the message and returns false. The loader then returns 0, and RE_RegisterModel looks
// at the buffer before it looks at that result. A surface exactly at a limit still fits.
static bool R_SurfaceFits(int numVerts, int numTriangles, const char *name) {
    if (numVerts > MD3_MAX_SURFACE_VERTS) {
        Com_sprintf(r_modelDropError, sizeof(r_modelDropError), "R_LoadMD3: %s has more than %i verts on a surface (%i)",
                    name, MD3_MAX_SURFACE_VERTS, numVerts);
        return false;
    }
    if (numTriangles > MD3_MAX_SURFACE_TRIANGLES) {
        Com_sprintf(r_modelDropError, sizeof(r_modelDropError),
                    "R_LoadMD3: %s has more than %i triangles on a surface (%i)", name, MD3_MAX_SURFACE_TRIANGLES,
                    numTriangles);
        return false;
    }
    return true;
}

// Everything of one mesh image that the renderer reads later: frames, tags, and per surface its
// shaders, triangles (with their vertex numbers), coordinates and vertexes of every frame.
static const char *R_CheckMD3(const byte *data, int end) {
    // Returns the name of the first bad part for R_ModelDamaged to print, or NULL when all is
    // well. The caller must have passed R_ModelHeaderOk first, since the header is read here
    // without a length test.
    const md3Header_t *h = (const md3Header_t *)data;
    if (!R_ModelNameOk(h->name, sizeof(h->name))) return "model name";
    // This has to come before the tag check: it holds numFrames * 56 within the file, which keeps
    // numFrames * numTags * 112 below the 64-bit limit whatever numTags says.
    if (!R_ModelRangeOk(h->ofsFrames, h->numFrames, sizeof(md3Frame_t), end)) return "frames";
    if (h->numTags < 0 || !R_ModelRangeOk(h->ofsTags, (int64_t)h->numFrames * h->numTags, sizeof(md3Tag_t), end))
        return "tags";
    const md3Tag_t *tags = (const md3Tag_t *)(data + h->ofsTags);
    for (int64_t i = 0; i < (int64_t)h->numFrames * h->numTags; i++)
        if (!R_ModelNameOk(tags[i].name, sizeof(tags[i].name))) return "tag name";
    if (h->numSurfaces < 0) return "surface count";
    // Surfaces form a chain, each one giving the distance to the next. The running offset is kept
    // in 64 bits so that adding a large ofsEnd cannot wrap, and each new value is checked before
    // it is used as a pointer.
    int64_t ofs = h->ofsSurfaces;
    for (int i = 0; i < h->numSurfaces; i++) {
        if (!R_ModelRangeOk(ofs, 1, sizeof(md3Surface_t), end)) return "surface offset";
        const md3Surface_t *s = (const md3Surface_t *)(data + ofs);
        // Offsets inside a surface count from its own start, so their limit does too: a surface at
        // 1000 in an image of 5000 bytes has 4000 left.
        int64_t left = end - ofs;
        if (!R_ModelNameOk(s->name, sizeof(s->name))) return "surface name";
        if (s->numVerts < 0 || s->numTriangles < 0) return "surface counts";
        if (!R_ModelRangeOk(s->ofsShaders, s->numShaders, sizeof(md3Shader_t), left)) return "surface shaders";
        const md3Shader_t *shaders = (const md3Shader_t *)((const byte *)s + s->ofsShaders);
        for (int j = 0; j < s->numShaders; j++)
            if (!R_ModelNameOk(shaders[j].name, sizeof(shaders[j].name))) return "shader name";
        if (!R_ModelRangeOk(s->ofsTriangles, s->numTriangles, sizeof(md3Triangle_t), left)) return "triangles";
        const int32_t *indexes = (const int32_t *)((const byte *)s + s->ofsTriangles);
        // The range check above must come first. It proves that the triangles lie in the file, and
        // it also bounds their number so that numTriangles * 3 fits an int.
        for (int j = 0; j < s->numTriangles * 3; j++)
            if (indexes[j] < 0 || indexes[j] >= s->numVerts) return "vertex number";
        if (!R_ModelRangeOk(s->ofsSt, s->numVerts, sizeof(md3St_t), left)) return "texture coordinates";
        // the frames drawn are the model's, whatever the surface says of itself
        if (!R_ModelRangeOk(s->ofsXyzNormals, (int64_t)h->numFrames * s->numVerts, sizeof(md3XyzNormal_t), left))
            return "vertexes";
        // A step shorter than the surface record could stand still, go backwards or overlap. The
        // last surface's ofsEnd is left unchecked, so no later walk may step by it.
        if (i < h->numSurfaces - 1 && s->ofsEnd < (int)sizeof(md3Surface_t)) return "surface end";
        ofs += s->ofsEnd;
    }
    return NULL;
}

// The image's level data is copied to the hunk as it stands; the loader rewrites the surface
// identifiers, the names and the shader handles in place.
int R_LoadMD3(model_t *mod, int lod, void *buffer, int length, const char *name) {
    const md3Header_t *file = (const md3Header_t *)buffer;
    if (!R_ModelHeaderOk("R_LoadMD3", buffer, length, sizeof(md3Header_t), MD3_VERSION, offsetof(md3Header_t, ofsEnd),
                         offsetof(md3Header_t, numFrames), name))
        return 0;
    // Needs the header check above, which proved that the header is whole and that ofsEnd lies
    // within the buffer.
    const char *bad = R_CheckMD3((const byte *)buffer, file->ofsEnd);
    if (bad) {
        R_ModelDamaged("R_LoadMD3", bad, name);
        return 0;
    }
    const md3Surface_t *s = (const md3Surface_t *)((const byte *)buffer + file->ofsSurfaces);
    // Surface sizes are tested in a walk of their own, before any hunk memory is taken. The step
    // is skipped on the last surface because R_CheckMD3 did not vouch for its ofsEnd.
    for (int i = 0; i < file->numSurfaces; i++) {
        if (!R_SurfaceFits(s->numVerts, s->numTriangles, name)) return 0;
        if (i < file->numSurfaces - 1) s = (const md3Surface_t *)((const byte *)s + s->ofsEnd);
    }

    // Up to here a refusal leaves the model untouched, which lets RE_RegisterModel keep a coarser
    // level that loaded earlier. The size is added rather than set because each level file
    // contributes its own bytes.
    mod->dataSize += file->ofsEnd;
    md3Header_t *h = (md3Header_t *)ri.Hunk_Alloc(file->ofsEnd, h_low);
    // Offsets in the image are relative to the header or to a surface, so the block can be moved
    // whole without adjusting them. The caller frees the file buffer afterwards, so nothing kept
    // may point into it.
    memcpy(h, buffer, file->ofsEnd);
    mod->md3[lod] = h;

    md3Surface_t *surf = (md3Surface_t *)((byte *)h + h->ofsSurfaces);
    for (int i = 0; i < h->numSurfaces; i++) {
        surf->ident = SF_MD3;
        V_strlwr(surf->name);
        // "_1" and "_2" of the level files name the same surface as level 0
        int len = (int)strlen(surf->name);
        // Cuts at an underscore in the last place but one, whatever character follows: "h_head_1"
        // has length 8, index 6 is the underscore, and "h_head" remains. The length test keeps a
        // bare "_1" from becoming an empty name.
        if (len > 2 && surf->name[len - 2] == '_') surf->name[len - 2] = 0;
        md3Shader_t *sh = (md3Shader_t *)((byte *)surf + surf->ofsShaders);
        for (int j = 0; j < surf->numShaders; j++, sh++) {
            shader_t *shader = R_FindShader(sh->name, LIGHTMAP_NONE, 1);
            // A shader that came back as the default is stored as handle 0 rather than under its
            // own index.
            sh->shaderIndex = shader->defaultShader ? 0 : shader->index;
        }
        if (i < h->numSurfaces - 1) surf = (md3Surface_t *)((byte *)surf + surf->ofsEnd);
    }
    mod->type = MOD_MESH;
    return 1;
}

// Frames of bones, then each level of detail's surfaces with their weighted vertexes: bone
// numbers within the model's bones, vertex numbers within the surface's vertexes.
static const char *R_CheckMD4(const byte *data, int end) {
    // Relies on the caller for a whole header and for a bone count from 0 to MD4_MAX_BONES, which
    // also keeps the frame size below small.
    const md4Header_t *h = (const md4Header_t *)data;
    if (!R_ModelNameOk(h->name, sizeof(h->name))) return "model name";
    // A frame's length depends on the bone count: 56 bytes plus 48 for each bone, so 152 bytes
    // with two bones.
    if (!R_ModelRangeOk(h->ofsFrames, h->numFrames, MD4_FRAME_SIZE((int64_t)h->numBones), end)) return "frames";
    // At least one level is required, although a level without surfaces is accepted.
    if (h->numLODs < 1) return "level count";
    int64_t lodOfs = h->ofsLODs;
    for (int l = 0; l < h->numLODs; l++) {
        if (!R_ModelRangeOk(lodOfs, 1, sizeof(md4LOD_t), end)) return "level offset";
        const md4LOD_t *lod = (const md4LOD_t *)(data + lodOfs);
        if (lod->numSurfaces < 0) return "surface count";
        // Surface offsets count from their level, not from the header. A negative sum is caught by
        // the range check at the top of the loop.
        int64_t ofs = lodOfs + lod->ofsSurfaces;
        for (int i = 0; i < lod->numSurfaces; i++) {
            if (!R_ModelRangeOk(ofs, 1, sizeof(md4Surface_t), end)) return "surface offset";
            const md4Surface_t *s = (const md4Surface_t *)(data + ofs);
            int64_t left = end - ofs;
            if (!R_ModelNameOk(s->name, sizeof(s->name)) || !R_ModelNameOk(s->shader, sizeof(s->shader)))
                return "surface name";
            // the tessellator finds the frames through it
            if (s->ofsHeader != -ofs) return "header offset";
            if (s->numVerts < 0 || s->numTriangles < 0) return "surface counts";
            if (!R_ModelRangeOk(s->ofsTriangles, s->numTriangles, sizeof(md4Triangle_t), left)) return "triangles";
            const int32_t *indexes = (const int32_t *)((const byte *)s + s->ofsTriangles);
            for (int j = 0; j < s->numTriangles * 3; j++)
                if (indexes[j] < 0 || indexes[j] >= s->numVerts) return "vertex number";
            // Vertexes vary in length with their weights, so one range check cannot cover them and
            // they are walked one by one.
            int64_t v = s->ofsVerts;
            for (int j = 0; j < s->numVerts; j++) {
                // The fixed 24 bytes are checked first, because numWeights lies within them and
                // must be readable before the weights behind it can be checked.
                if (!R_ModelRangeOk(v, 1, MD4_VERTEX_SIZE(0), left)) return "vertexes";
                const md4Vertex_t *vert = (const md4Vertex_t *)((const byte *)s + v);
                if (!R_ModelRangeOk(v + MD4_VERTEX_SIZE(0), vert->numWeights, sizeof(md4Weight_t), left))
                    return "weights";
                for (int k = 0; k < vert->numWeights; k++)
                    if (vert->weights[k].boneIndex < 0 || vert->weights[k].boneIndex >= h->numBones)
                        return "bone number";
                // A vertex with two weights takes 24 + 2 * 20 = 64 bytes, so the next one starts
                // 64 bytes further on.
                v += MD4_VERTEX_SIZE((int64_t)vert->numWeights);
            }
            if (i < lod->numSurfaces - 1 && s->ofsEnd < (int)sizeof(md4Surface_t)) return "surface end";
            ofs += s->ofsEnd;
        }
        // Same rule as for surfaces: the step must clear the level record, and the last level's
        // ofsEnd goes unchecked because no walk uses it.
        if (l < h->numLODs - 1 && lod->ofsEnd < (int)sizeof(md4LOD_t)) return "level end";
        lodOfs += lod->ofsEnd;
    }
    return NULL;
}

int R_LoadMD4(model_t *mod, void *buffer, int length, const char *name) {
    const md4Header_t *file = (const md4Header_t *)buffer;
    if (!R_ModelHeaderOk("R_LoadMD4", buffer, length, sizeof(md4Header_t), MD4_VERSION, offsetof(md4Header_t, ofsEnd),
                         offsetof(md4Header_t, numFrames), name))
        return 0;
    // the tessellator blends the bones in a buffer of this many
    if (file->numBones < 0 || file->numBones > MD4_MAX_BONES) {
        ri.Printf(PRINT_WARNING, "R_LoadMD4: more than %i bones (%i) in %s\n", MD4_MAX_BONES, file->numBones, name);
        return 0;
    }
    const char *bad = R_CheckMD4((const byte *)buffer, file->ofsEnd);
    if (bad) {
        R_ModelDamaged("R_LoadMD4", bad, name);
        return 0;
    }

    // Repeats the walk over levels and surfaces for the size limits, still before the model or the
    // hunk is touched. Both steps are guarded since the last ofsEnd of each chain was not checked.
    const md4LOD_t *fileLod = (const md4LOD_t *)((const byte *)buffer + file->ofsLODs);
    for (int l = 0; l < file->numLODs; l++) {
        const md4Surface_t *s = (const md4Surface_t *)((const byte *)fileLod + fileLod->ofsSurfaces);
        for (int i = 0; i < fileLod->numSurfaces; i++) {
            if (!R_SurfaceFits(s->numVerts, s->numTriangles, name)) return 0;
            if (i < fileLod->numSurfaces - 1) s = (const md4Surface_t *)((const byte *)s + s->ofsEnd);
        }
        if (l < file->numLODs - 1) fileLod = (const md4LOD_t *)((const byte *)fileLod + fileLod->ofsEnd);
    }

    // One file holds all levels of this format, so the whole image is kept as a single block.
    // Copying it whole also keeps each surface's ofsHeader right, as the distance back to the
    // header does not change.
    mod->dataSize += file->ofsEnd;
    md4Header_t *h = (md4Header_t *)ri.Hunk_Alloc(file->ofsEnd, h_low);
    memcpy(h, buffer, file->ofsEnd);

    md4LOD_t *lod = (md4LOD_t *)((byte *)h + h->ofsLODs);
    for (int l = 0; l < h->numLODs; l++) {
        md4Surface_t *surf = (md4Surface_t *)((byte *)lod + lod->ofsSurfaces);
        for (int i = 0; i < lod->numSurfaces; i++) {
            surf->ident = SF_MD4;
            V_strlwr(surf->name);
            shader_t *shader = R_FindShader(surf->shader, LIGHTMAP_NONE, 1);
            surf->shaderIndex = shader->defaultShader ? 0 : shader->index;
            if (i < lod->numSurfaces - 1) surf = (md4Surface_t *)((byte *)surf + surf->ofsEnd);
        }
        if (l < h->numLODs - 1) lod = (md4LOD_t *)((byte *)lod + lod->ofsEnd);
    }
    mod->md4 = h;
    mod->type = MOD_MD4;
    return 1;
}

// == registration
// Every level the selection may pick holds data, and every mesh level has level 0's frames, which
// the entity's frame numbers are checked against.
static void R_FillModelLevels(model_t *mod) {
    // The first pass goes from coarse to fine and gives an empty level the next coarser one; the
    // second goes the other way for what is still empty. With levels 0 and 2 loaded, level 1
    // becomes level 2's data; with only level 0, all three share it. Shared levels are the same
    // pointer, not copies.
    for (int lod = MD3_MAX_LODS - 2; lod >= 0; lod--)
        if (!mod->md3[lod]) mod->md3[lod] = mod->md3[lod + 1];
    for (int lod = 1; lod < MD3_MAX_LODS; lod++)
        if (!mod->md3[lod]) mod->md3[lod] = mod->md3[lod - 1];
    for (int lod = 1; lod < MD3_MAX_LODS; lod++) {
        if (mod->md3[lod] && mod->md3[lod]->numFrames != mod->md3[0]->numFrames) {
            ri.Printf(PRINT_WARNING, "RE_RegisterModel: level %i has other frames than level 0 in %s\n", lod,
                      mod->name);
            // Levels are tested in rising order, so the finer level taken as replacement has
            // already been matched against level 0.
            mod->md3[lod] = mod->md3[lod - 1];
        }
    }
}

// Returns the model's handle, or 0 on failure. The name enters the table before any file is read,
// so a failed load stays behind as a MOD_BAD record that answers later requests.
refHandle_t RE_RegisterModel(const char *name) {
    if (!name || !name[0]) {
        ri.Printf(PRINT_ALL, "RE_RegisterModel: NULL name\n");
        return 0;
    }
    // A name of exactly MAX_VPATH characters is refused too, since the terminator needs a place.
    // Names are therefore stored uncut, and the strcmp below can find them again.
    if (strlen(name) >= MAX_VPATH) {
        ri.Printf(PRINT_ALL, "Model name exceeds MAX_VPATH\n");
        return 0;
    }
    // a name that failed is not looked for again
    for (int h = 1; h < tr.numModels; h++) {
        model_t *mod = tr.models[h];
        if (!strcmp(mod->name, name)) return mod->type == MOD_BAD ? 0 : h;
    }
    model_t *mod = R_AllocModel();
    if (!mod) {
        ri.Printf(PRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
        return 0;
    }
    V_strncpyz(mod->name, name, sizeof(mod->name));
    R_SyncRenderThread();
    mod->numLods = 0;

    char baseName[MAX_VPATH];
    V_strncpyz(baseName, name, sizeof(baseName));
    // The name is cut at its first dot and the level files are built from the rest:
    // "models/box.md3" tries "models/box_2.md3", "models/box_1.md3" and then "models/box.md3". The
    // extension asked for plays no part, as the identifier in the file picks the loader.
    char *dot = strchr(baseName, '.');
    if (dot) *dot = 0;
    int lod;
    // Runs from the coarsest level to the most detailed. A missing file is skipped, so a model may
    // have any subset of the levels.
    for (lod = MD3_MAX_LODS - 1; lod >= 0; lod--) {
        char fileName[84];
        if (lod)
            Com_sprintf(fileName, sizeof(fileName), "%s_%d.%s", baseName, lod, "md3");
        else
            Com_sprintf(fileName, sizeof(fileName), "%s.%s", baseName, "md3");
        void *buf = NULL;
        int length = ri.FS_ReadFile(fileName, &buf);
        if (!buf) continue;
        int ident = 0;
        // A file of fewer than 4 bytes leaves the identifier at 0, which matches neither format,
        // and is refused as unknown.
        if (length >= 4) memcpy(&ident, buf, 4);
        int loaded;
        modType_t before = mod->type;
        if (ident == MD4_IDENT) {
            loaded = R_LoadMD4(mod, buf, length, name);
        } else if (ident == MD3_IDENT) {
            loaded = R_LoadMD3(mod, lod, buf, length, name);
        } else {
            // An unknown identifier at any level rejects the whole model, even if a coarser level
            // has loaded, whereas a damaged coarser level only ends the search.
            ri.FS_FreeFile(buf);
            ri.Printf(PRINT_WARNING, "RE_RegisterModel: unknown fileid for %s\n", name);
            mod->type = MOD_BAD;
            return 0;
        }
        ri.FS_FreeFile(buf);
        if (r_modelDropError[0]) {
            // The model is marked bad and the static message is copied and emptied before the
            // error is raised, since control is not expected back from it. A message left behind
            // would make the next registration fail as well.
            mod->type = MOD_BAD;
            char text[sizeof(r_modelDropError)];
            V_strncpyz(text, r_modelDropError, sizeof(text));
            r_modelDropError[0] = 0;
            ri.Error(ERR_DROP, "%s", text);
        }
        if (!loaded) {
            mod->type = before;
            // Damage in level 0 fails the model as a whole. Damage in a coarser level stops the
            // loop, and what has loaded so far is used for the finer levels.
            if (lod == 0) {
                mod->type = MOD_BAD;
                return 0;
            }
            break;
        }
        mod->numLods++;
    }
    // Reached when no file was found, or when the first one found was refused.
    if (!mod->numLods) {
        mod->type = MOD_BAD;
        return 0;
    }
    // the levels below a coarser one that failed are that coarser one
    for (lod--; lod >= 0; lod--) {
        // After a full run lod is already -1 and this loop does nothing. It has work only after
        // the break above, starting one level below the one that failed.
        mod->numLods++;
        mod->md3[lod] = mod->md3[lod + 1];
    }
    // Must come after the loop above. If level 1 failed with level 2 loaded, that loop copies the
    // still empty slot 1 into slot 0, and this call is what puts level 2 into both.
    if (mod->type == MOD_MESH) R_FillModelLevels(mod);
    return mod->index;
}

// == tags and bounds
static const md3Tag_t *R_GetTag(const md3Header_t *mod, int frame, const char *tagName) {
    // Frames out of range are clamped, not refused: with 10 frames, 12 becomes 9 and -3 becomes 0.
    if (frame >= mod->numFrames) frame = mod->numFrames - 1;
    if (frame < 0) frame = 0;
    // Tags are stored frame after frame, numTags at a time, and the sum counts in whole tags:
    // frame 2 of a model with 3 tags starts at tag 6.
    const md3Tag_t *tag = (const md3Tag_t *)((const byte *)mod + mod->ofsTags) + frame * mod->numTags;
    for (int i = 0; i < mod->numTags; i++, tag++)
        if (!strcmp(tag->name, tagName)) return tag;
    return NULL;
}

// Returns 1 with the blended tag, or 0 with the identity axis and a zero origin, so the output is
// filled in either way.
int R_LerpTag(orientation_t *tag, refHandle_t handle, int startFrame, int endFrame, float frac, const char *tagName) {
    const model_t *model = R_GetModelByHandle(handle);
    const md3Tag_t *start = NULL, *end = NULL;
    // Tags come from level 0 whatever level is drawn. Models without mesh data, skeletal ones
    // included, take the failure path below.
    if (model->md3[0] && tagName) {
        start = R_GetTag(model->md3[0], startFrame, tagName);
        end = R_GetTag(model->md3[0], endFrame, tagName);
    }
    if (!start || !end) {
        AxisClear(tag->axis);
        VectorClear(tag->origin);
        return 0;
    }
    // A frac of 0 gives the start frame and 1 the end frame; at 0.25, origins of 10 and 20 blend
    // to 10 * 0.75 + 20 * 0.25 = 12.5.
    float frontLerp = frac, backLerp = 1.0f - frac;
    for (int i = 0; i < 3; i++) {
        tag->origin[i] = start->origin[i] * backLerp + end->origin[i] * frontLerp;
        for (int j = 0; j < 3; j++) tag->axis[i][j] = start->axis[i][j] * backLerp + end->axis[i][j] * frontLerp;
        // Blending shortens a turned axis: halfway between (1,0,0) and (0,1,0) lies (0.5,0.5,0),
        // about 0.71 long. Each axis is brought back to unit length on its own, so they need not
        // stay exactly perpendicular.
        VectorNormalize(tag->axis[i]);
    }
    return 1;
}

void R_ModelBounds(refHandle_t handle, vec3_t mins, vec3_t maxs) {
    const model_t *model = R_GetModelByHandle(handle);
    if (model->type == MOD_BRUSH && model->bmodel) {
        VectorCopy(model->bmodel->bounds[0], mins);
        VectorCopy(model->bmodel->bounds[1], maxs);
        return;
    }
    // The box is that of level 0's first frame; later frames may reach beyond it. Bad and skeletal
    // models fall through to an empty box at the origin.
    if (model->md3[0]) {
        const md3Frame_t *frame = (const md3Frame_t *)((const byte *)model->md3[0] + model->md3[0]->ofsFrames);
        VectorCopy(frame->bounds[0], mins);
        VectorCopy(frame->bounds[1], maxs);
        return;
    }
    VectorClear(mins);
    VectorClear(maxs);
}

void R_Modellist_f(void) {
    int total = 0;
    // Starts at 1 to leave out the bad model in slot 0.
    for (int i = 1; i < tr.numModels; i++) {
        const model_t *mod = tr.models[i];
        int lods = 1;
        // Levels filled in by R_FillModelLevels share a pointer with a neighbour, so only changes
        // between neighbours are counted: own data in levels 0 and 1 with level 2 borrowed from 1
        // lists as 2. A skeletal model lists as 1.
        for (int j = 1; j < MD3_MAX_LODS; j++)
            if (mod->md3[j] && mod->md3[j] != mod->md3[j - 1]) lods++;
        ri.Printf(PRINT_ALL, "%8i : (%i) %s\n", mod->dataSize, lods, mod->name);
        total += mod->dataSize;
    }
    ri.Printf(PRINT_ALL, "%8i : Total models\n", total);
}
