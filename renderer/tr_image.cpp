// The image registry: images found by name through a hash, RGBA pictures turned into GL textures
// (power-of-two sizes, picmip, the driver's limit, internal format, gamma and intensity, mip
// levels, filters), the built-in images, the gamma and intensity tables and "imagelist". The file
// loaders are in tr_image_load.cpp.
#include "tr_local.h"
#include "tr_image_load.h"

#include <ctype.h>
#include <math.h>

// Turns RGBA pixels into bound, filtered GL textures and remembers each under its name, so that a
// second request returns the same image. A request goes through R_FindImageFile: hash chain first,
// then the loader, then R_CreateImage, which claims a table slot, has R_UploadPicture scale and
// send the pixels, and links the image into its chain. The table tr.imageTable, the hash chains
// and the bind cache in glState describe the same set of textures, so R_DeleteTextures resets them
// together. R_SetColorMappings has to run before uploads, because they read the two tables below
// and the built-in images read tr.identityLightByte.
byte s_gammatable[256];
byte s_intensitytable[256];

// Heads of the chains linked through image_t::hashNext. The images are hunk memory, so these
// pointers must be cleared whenever the images go.
static image_t *hashTable[IMAGE_HASH_SIZE];
// Filters for mipmapped images only: uploads read them, and GL_TextureMode changes them and
// reapplies them to existing images. Images without mipmaps stay at GL_LINEAR.
static int gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
static int gl_filter_max = GL_LINEAR;

// Bounds the two column tables that ResampleTexture keeps on the stack; the height needs no such
// bound, as its rows are computed one by one.
#define MAX_RESAMPLE_WIDTH 2048

// Case, slash direction and everything from the first dot on do not affect the bucket, so
// "a/b.tga" and "A\B.jpg" share one. The lookup still compares full names with strcmp, so those
// two remain different images. The mask works as a modulo only while IMAGE_HASH_SIZE is a power of
// two.
static int R_ImageHash(const char *name) {
    long hash = 0;
    for (int i = 0; name[i] != '\0' && name[i] != '.'; i++) {
        int letter = tolower((unsigned char)name[i]);
        if (letter == '\\') letter = '/';
        hash += (long)letter * (i + 119);
    }
    return (int)(hash & (IMAGE_HASH_SIZE - 1));
}

// == texture filters
typedef struct {
    const char *name;
    int minimize, maximize;
} textureMode_t;

// The order matters: GL_TextureMode refers to entry 5 (trilinear) and entry 3 (its bilinear
// fallback) by index.
static const textureMode_t modes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};
#define NUM_TEXTURE_MODES (int)(sizeof(modes) / sizeof(modes[0]))

// An unknown name leaves the filters as they were. A known one is stored for later uploads and
// also set on each existing mipmapped texture, since GL keeps filters per texture object.
void GL_TextureMode(const char *string) {
    int i;
    for (i = 0; i < NUM_TEXTURE_MODES; i++) {
        if (!V_stricmp(modes[i].name, string)) break;
    }
    if (i == NUM_TEXTURE_MODES) {
        ri.Printf(PRINT_ALL, "bad filter name\n");
        return;
    }
    if (i == 5 && glConfig.hardwareType == GLHW_3DFX_2D3D) {
        ri.Printf(PRINT_ALL, "Refusing to set trilinear on a voodoo.\n");
        i = 3;
    }
    gl_filter_min = modes[i].minimize;
    gl_filter_max = modes[i].maximize;
    for (int j = 0; j < tr.imageCount; j++) {
        image_t *glt = tr.imageTable[j];
        // An image without mipmaps has only level 0; a mipmapping minify filter would make its
        // texture incomplete.
        if (!glt->hasMipmaps) continue;
        GL_Bind(glt);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)gl_filter_min);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)gl_filter_max);
    }
}

// Adds up the base level sizes, as uploaded, of images whose lastUsedFrame is the current frame;
// mip levels are not counted.
int R_SumOfUsedImages(void) {
    int total = 0;
    for (int i = 0; i < tr.imageCount; i++) {
        if (tr.imageTable[i]->lastUsedFrame == tr.frameNumber)
            total += tr.imageTable[i]->texWidth * tr.imageTable[i]->texHeight;
    }
    return total;
}

void R_ImageList_f(void) {
    ri.Printf(PRINT_ALL, "\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n");
    int texels = 0;
    for (int i = 0; i < tr.imageCount; i++) {
        image_t *image = tr.imageTable[i];
        texels += image->texWidth * image->texHeight;
        ri.Printf(PRINT_ALL, "%4i: %4i %4i  %s   %d   ", i, image->texWidth, image->texHeight,
                  image->hasMipmaps ? "yes" : "no ", image->unit);
        switch (image->glFormat) {
        // Formats 1 to 4 are GL's old component counts; R_UploadPicture picks 3 or 4 when
        // r_texturebits is neither 16 nor 32.
        case 1: ri.Printf(PRINT_ALL, "I    "); break;
        case 2: ri.Printf(PRINT_ALL, "IA   "); break;
        case 3: ri.Printf(PRINT_ALL, "RGB  "); break;
        case 4: ri.Printf(PRINT_ALL, "RGBA "); break;
        case GL_RGB5: ri.Printf(PRINT_ALL, "RGB5 "); break;
        case GL_RGB8: ri.Printf(PRINT_ALL, "RGB8"); break;
        case GL_RGBA4: ri.Printf(PRINT_ALL, "RGBA4"); break;
        case GL_RGBA8: ri.Printf(PRINT_ALL, "RGBA8"); break;
        case GL_RGB4_S3TC: ri.Printf(PRINT_ALL, "S3TC "); break;
        default: ri.Printf(PRINT_ALL, "???? "); break;
        }
        switch (image->wrapMode) {
        case GL_CLAMP: ri.Printf(PRINT_ALL, "clmp "); break;
        case GL_REPEAT: ri.Printf(PRINT_ALL, "rept "); break;
        default: ri.Printf(PRINT_ALL, "%4i ", image->wrapMode); break;
        }
        ri.Printf(PRINT_ALL, " %s\n", image->name);
    }
    ri.Printf(PRINT_ALL, " ---------\n");
    ri.Printf(PRINT_ALL, " %i total texels (not including mipmaps)\n", texels);
    ri.Printf(PRINT_ALL, " %i total images\n\n", tr.imageCount);
}

// == picture arithmetic
static void ResampleTexture(const byte *in, int inwidth, int inheight, byte *out, int outwidth, int outheight) {
    if (outwidth > MAX_RESAMPLE_WIDTH) ri.Error(ERR_DROP, "ResampleTexture: max width");
    unsigned p1[MAX_RESAMPLE_WIDTH], p2[MAX_RESAMPLE_WIDTH];
    // Column positions are 16.16 fixed point. From 3 to 4 columns the step is 49152, so p1 starts
    // at 12288 and picks columns 0, 0, 1, 2, while p2 starts at 36864 and picks 0, 1, 2, 2. The
    // tables hold byte offsets, hence the factor 4.
    unsigned fracstep = (unsigned)inwidth * 0x10000 / outwidth;
    unsigned frac = fracstep >> 2;
    for (int i = 0; i < outwidth; i++) {
        p1[i] = 4 * (frac >> 16);
        frac += fracstep;
    }
    frac = 3 * (fracstep >> 2);
    for (int i = 0; i < outwidth; i++) {
        p2[i] = 4 * (frac >> 16);
        frac += fracstep;
    }
    for (int i = 0; i < outheight; i++, out += outwidth * 4) {
        const byte *inrow = in + 4 * inwidth * (int)((i + 0.25) * inheight / outheight);
        const byte *inrow2 = in + 4 * inwidth * (int)((i + 0.75) * inheight / outheight);
        for (int j = 0; j < outwidth; j++) {
            const byte *pix1 = inrow + p1[j], *pix2 = inrow + p2[j];
            const byte *pix3 = inrow2 + p1[j], *pix4 = inrow2 + p2[j];
            for (int c = 0; c < 4; c++) out[j * 4 + c] = (byte)((pix1[c] + pix2[c] + pix3[c] + pix4[c]) >> 2);
        }
    }
}

// Halves with a 4x4 filter centred on each 2x2 block. The neighbours of a block are read too, so
// the result is built in temporary memory and copied back only at the end; writing in place would
// spoil pixels still to be read.
static void R_HalvePictureSmooth(byte *in, int inWidth, int inHeight) {
    int outWidth = inWidth > 1 ? inWidth >> 1 : 1;
    int outHeight = inHeight > 1 ? inHeight >> 1 : 1;
    // The masks wrap coordinates around the edges, so that tiled textures stay seamless: row -1 of
    // a 64-row picture becomes row 63. This holds only for power-of-two sizes; a size of 1 gives
    // mask 0, and each sample falls on the single row or column.
    int widthMask = inWidth - 1, heightMask = inHeight - 1;
    byte *temp = (byte *)ri.Hunk_AllocateTempMemory(outWidth * outHeight * 4);
    static const int weights[4][4] = {{1, 2, 2, 1}, {2, 4, 4, 2}, {2, 4, 4, 2}, {1, 2, 2, 1}};
    byte *out = temp;
    for (int i = 0; i < outHeight; i++) {
        for (int j = 0; j < outWidth; j++, out += 4) {
            for (int c = 0; c < 4; c++) {
                int total = 0;
                for (int y = 0; y < 4; y++) {
                    const byte *row = in + 4 * inWidth * ((i * 2 - 1 + y) & heightMask);
                    for (int x = 0; x < 4; x++) total += weights[y][x] * row[4 * ((j * 2 - 1 + x) & widthMask) + c];
                }
                // The sixteen weights add up to 36, so a flat area keeps its value: 100 gives 3600
                // / 36 = 100.
                out[c] = (byte)(total / 36);
            }
        }
    }
    memcpy(in, temp, outWidth * outHeight * 4);
    ri.Hunk_FreeTempMemory(temp);
}

// Halves a power-of-two picture in place.
static void R_HalvePicture(byte *in, int width, int height) {
    if (!r_simpleMipMaps->integer) {
        R_HalvePictureSmooth(in, width, height);
        return;
    }
    if (width == 1 && height == 1) return;
    byte *out = in;
    // With one side already 1 there is no second row or column to average, so neighbouring pixels
    // are merged in pairs along the other side.
    if (width == 1 || height == 1) {
        int count = (width * height) >> 1;
        for (int i = 0; i < count; i++, out += 4, in += 8) {
            for (int c = 0; c < 4; c++) out[c] = (byte)((in[c] + in[c + 4]) >> 1);
        }
        return;
    }
    int rowBytes = width * 4;
    width >>= 1;
    height >>= 1;
    // The inner loop already moves in across one full row; adding rowBytes skips the second row of
    // the pair, which was read through the rowBytes offsets. Output never overtakes input, so
    // working in place is sound here.
    for (int i = 0; i < height; i++, in += rowBytes) {
        for (int j = 0; j < width; j++, out += 4, in += 8) {
            for (int c = 0; c < 4; c++)
                out[c] = (byte)((in[c] + in[c + 4] + in[rowBytes + c] + in[rowBytes + c + 4]) >> 2);
        }
    }
}

// Alpha is left alone. When the device has a gamma ramp, R_SetColorMappings has handed it the
// gamma table, so only intensity is applied here, or nothing with onlyGamma. Otherwise gamma is
// baked into the pixels, after intensity.
static void R_ApplyColorTables(byte *data, int width, int height, bool onlyGamma) {
    int c = width * height;
    if (onlyGamma && glConfig.deviceSupportsGamma) return;
    for (int i = 0; i < c; i++, data += 4) {
        for (int k = 0; k < 3; k++) {
            if (onlyGamma)
                data[k] = s_gammatable[data[k]];
            else if (glConfig.deviceSupportsGamma)
                data[k] = s_intensitytable[data[k]];
            else
                data[k] = s_gammatable[s_intensitytable[data[k]]];
        }
    }
}

// Works on plain bytes and does not look at deviceSupportsGamma: the caller decides whether gamma
// is due, and an alpha byte in the range would be changed as well.
void R_ApplyGammaTable(byte *bytes, int count) {
    for (int i = 0; i < count; i++) bytes[i] = s_gammatable[bytes[i]];
}

// Used in turn from mip level 1 on: level 1 is red, 2 green, 3 blue, 4 red again. Level 0 keeps
// its own colours.
static const byte mipBlendColors[3][4] = {{255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}};

static void R_TintMipLevel(byte *data, int pixelCount, const byte blend[4]) {
    int inverseAlpha = 255 - blend[3];
    int premult[3] = {blend[0] * blend[3], blend[1] * blend[3], blend[2] * blend[3]};
    for (int i = 0; i < pixelCount; i++, data += 4) {
        for (int c = 0; c < 3; c++) data[c] = (byte)((data[c] * inverseAlpha + premult[c]) >> 9);
    }
}

// An exact power is returned unchanged: 256 gives 256, 300 gives 512, and anything up to 1 gives
// 1.
static int R_NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The upload rules; fills glFormat, texWidth and texHeight of the image.
static void R_UploadPicture(image_t *image, const byte *data, int width, int height, bool mipmap, bool picmip,
                            bool lightMap) {
    int scaledWidth = R_NextPowerOfTwo(width);
    int scaledHeight = R_NextPowerOfTwo(height);
    // Only a side that was rounded up is taken back down: 300 became 512 and now becomes 256,
    // while an exact 256 stays.
    if (r_roundImagesDown->integer && scaledWidth > width) scaledWidth >>= 1;
    if (r_roundImagesDown->integer && scaledHeight > height) scaledHeight >>= 1;

    // every step below works on a copy: the caller's pixels are never written
    byte *resampled = NULL;
    // Resampling comes before any halving because R_HalvePicture needs power-of-two sides. From
    // here on width and height describe the pixels in data, and scaledWidth and scaledHeight the
    // size to be uploaded.
    if (scaledWidth != width || scaledHeight != height) {
        resampled = (byte *)ri.Hunk_AllocateTempMemory(scaledWidth * scaledHeight * 4);
        ResampleTexture(data, width, height, resampled, scaledWidth, scaledHeight);
        data = resampled;
        width = scaledWidth;
        height = scaledHeight;
    }

    if (picmip) {
        // Each picmip step halves both sides: 256x64 with r_picmip 2 goes up as 64x16. A side
        // shifted down to 0 is raised to 1 below.
        scaledWidth >>= r_picmip->integer;
        scaledHeight >>= r_picmip->integer;
    }
    if (scaledWidth < 1) scaledWidth = 1;
    if (scaledHeight < 1) scaledHeight = 1;
    // Both sides shrink together to keep the proportions: with a limit of 2048, 4096x256 becomes
    // 2048x128.
    while (scaledWidth > glConfig.maxTextureSize || scaledHeight > glConfig.maxTextureSize) {
        scaledWidth >>= 1;
        scaledHeight >>= 1;
        if (scaledWidth < 1 && scaledHeight < 1) break;
    }
    if (scaledWidth < 1) scaledWidth = 1;
    if (scaledHeight < 1) scaledHeight = 1;

    int internalFormat;
    // Lightmaps skip the alpha scan and are never given the compressed or the r_texturebits
    // formats.
    if (lightMap) {
        internalFormat = 3;
    } else {
        // A single pixel with alpha below 255 is enough to choose a format with alpha. Compression
        // is considered only for fully opaque pictures, as the format used for it here is an RGB
        // one.
        int count = width * height;
        bool translucent = false;
        for (int i = 0; i < count; i++) {
            if (data[i * 4 + 3] != 255) {
                translucent = true;
                break;
            }
        }
        if (translucent) {
            internalFormat = r_texturebits->integer == 16 ? GL_RGBA4 : r_texturebits->integer == 32 ? GL_RGBA8 : 4;
        } else if (glConfig.textureCompression == TC_S3TC) {
            internalFormat = GL_RGB4_S3TC;
        } else {
            internalFormat = r_texturebits->integer == 16 ? GL_RGB5 : r_texturebits->integer == 32 ? GL_RGB8 : 3;
        }
    }
    image->glFormat = internalFormat;
    image->texWidth = scaledWidth;
    image->texHeight = scaledHeight;

    byte *scaled = NULL;
    // A picture without mipmaps that already has its final size is sent straight from data,
    // without a working copy or a pass through the colour tables.
    if (scaledWidth == width && scaledHeight == height && !mipmap) {
        kglTexImage2D(GL_TEXTURE_2D, 0, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    } else {
        // Sized for the largest picture it will hold; the reductions and all mip levels are then
        // made in this one buffer.
        scaled = (byte *)ri.Hunk_AllocateTempMemory(width * height * 4);
        memcpy(scaled, data, width * height * 4);
        // Reaches the target exactly because both sizes are powers of two and halve in step, with
        // 1 as the floor: 256x4 to 32x1 goes through 128x2 and 64x1.
        while (width > scaledWidth || height > scaledHeight) {
            R_HalvePicture(scaled, width, height);
            width = width > 1 ? width >> 1 : 1;
            height = height > 1 ? height >> 1 : 1;
        }
        // Done once, before level 0 is sent. The smaller levels are halved from these pixels and
        // so inherit the correction; applying it per level would correct them repeatedly.
        R_ApplyColorTables(scaled, scaledWidth, scaledHeight, !mipmap);
        kglTexImage2D(GL_TEXTURE_2D, 0, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, scaled);
        if (mipmap) {
            int miplevel = 0;
            // Goes on until both sides are 1, since GL treats a mipmapped texture with missing
            // levels as incomplete. A 64x16 picture gets six further levels: 32x8, 16x4, 8x2, 4x1,
            // 2x1 and 1x1.
            while (scaledWidth > 1 || scaledHeight > 1) {
                R_HalvePicture(scaled, scaledWidth, scaledHeight);
                scaledWidth = scaledWidth > 1 ? scaledWidth >> 1 : 1;
                scaledHeight = scaledHeight > 1 ? scaledHeight >> 1 : 1;
                miplevel++;
                if (r_colorMipLevels->integer)
                    R_TintMipLevel(scaled, scaledWidth * scaledHeight, mipBlendColors[(miplevel - 1) % 3]);
                kglTexImage2D(GL_TEXTURE_2D, miplevel, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA,
                              GL_UNSIGNED_BYTE, scaled);
            }
        }
    }

    if (mipmap) {
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)gl_filter_min);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)gl_filter_max);
        if (glExt.textureFilterAnisotropic) {
            int aniso = r_ext_max_anisotropy->integer;
            // The setting is held between 1, meaning no anisotropy, and what the driver reports.
            if (aniso > glExt.maxAnisotropy) aniso = glExt.maxAnisotropy;
            if (aniso < 1) aniso = 1;
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, (GLfloat)aniso);
        }
    } else {
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (glExt.textureFilterAnisotropic) kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
    }

    GL_CheckErrors();
    // Temporary blocks are given back in the reverse of the order in which they were taken.
    if (scaled) ri.Hunk_FreeTempMemory(scaled);
    if (resampled) ri.Hunk_FreeTempMemory(resampled);
}

// == the registry
image_t *R_CreateImage(const char *name, const byte *pic, int width, int height, int mipmap, int allowPicmip,
                       int glWrapClampMode) {
    // These checks stand before the slot is claimed, so a rejected image leaves the table and its
    // count untouched.
    if (strlen(name) >= MAX_VPATH) ri.Error(ERR_DROP, "R_CreateImage: \"%s\" is too long\n", name);
    bool isLightmap = !strncmp(name, "*lightmap", 9);
    if (tr.imageCount == MAX_DRAWIMAGES) ri.Error(ERR_DROP, "R_CreateImage: MAX_DRAWIMAGES hit\n");
    if (width < 1 || height < 1) ri.Error(ERR_DROP, "R_CreateImage: \"%s\" has no pixels\n", name);

    image_t *image = (image_t *)ri.Hunk_Alloc(sizeof(image_t), h_low);
    tr.imageTable[tr.imageCount] = image;
    // Texture names are derived from the table index instead of being requested from GL. They are
    // unique while the table only grows, and are used again after R_DeleteTextures sets the count
    // back to 0.
    image->glName = 1024 + tr.imageCount;
    tr.imageCount++;
    V_strncpyz(image->name, name, sizeof(image->name));
    image->width = width;
    image->height = height;
    image->hasMipmaps = mipmap;
    image->picmipAllowed = allowPicmip;
    image->wrapMode = glWrapClampMode;
    // Lightmaps are set up on the second texture unit when multitexturing exists; the unit is
    // selected before the bind and set back to 0 afterwards.
    image->unit = isLightmap && kglActiveTextureARB ? 1 : 0;

    if (kglActiveTextureARB) GL_SelectTexture(image->unit);
    GL_Bind(image);
    R_UploadPicture(image, pic, width, height, mipmap != 0, allowPicmip != 0, isLightmap);
    kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)glWrapClampMode);
    kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)glWrapClampMode);
    kglBindTexture(GL_TEXTURE_2D, 0);
    // the cache must not keep the new image as bound, or its first real bind would be skipped
    glState.currenttextures[glState.currenttmu] = 0;
    if (image->unit == 1) GL_SelectTexture(0);

    // Linked only after the upload, at the head of the chain, so of several images with the same
    // name a lookup finds the newest. Duplicates are not checked here; R_FindImageFile does that
    // before it calls.
    int hash = R_ImageHash(name);
    image->hashNext = hashTable[hash];
    hashTable[hash] = image;
    return image;
}

// Returns NULL for a null name or when no picture can be loaded. Failures are not remembered, so
// asking again searches the files again.
image_t *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int glWrapClampMode) {
    if (!name) return NULL;
    if (strlen(name) >= MAX_VPATH) ri.Error(ERR_DROP, "R_CreateImage: \"%s\" is too long\n", name);

    int hash = R_ImageHash(name);
    for (image_t *image = hashTable[hash]; image; image = image->hashNext) {
        if (strcmp(name, image->name)) continue;
        // An image already loaded is returned with the settings of its first request; differing
        // flags only cause a warning. The built-in white image is exempt, being the same
        // everywhere whatever its flags.
        if (strcmp(name, "*white")) {
            if (image->hasMipmaps != mipmap)
                ri.Printf(PRINT_DEVELOPER, "WARNING: reused image %s with mixed mipmap parm\n", name);
            if (image->picmipAllowed != allowPicmip)
                ri.Printf(PRINT_DEVELOPER, "WARNING: reused image %s with mixed allowPicmip parm\n", name);
            if (image->wrapMode != glWrapClampMode)
                ri.Printf(PRINT_ALL, "WARNING: reused image %s with mixed glWrapClampMode parm\n", name);
        }
        return image;
    }

    byte *pic = NULL;
    int width = 0, height = 0;
    R_LoadImage(name, &pic, &width, &height);
    if (!pic) {
        char altname[MAX_VPATH];
        V_strncpyz(altname, name, sizeof(altname));
        int len = (int)strlen(altname);
        // The second attempt puts the last three characters in upper case, "wall.tga" becoming
        // "wall.TGA", for file systems that tell case apart. The image is still registered under
        // the name that was asked for, so the next lookup finds it.
        for (int i = len - 3 > 0 ? len - 3 : 0; i < len; i++) altname[i] = (char)toupper((unsigned char)altname[i]);
        ri.Printf(PRINT_ALL, "trying %s...\n", altname);
        R_LoadImage(altname, &pic, &width, &height);
        if (!pic) return NULL;
    }
    // the picture must not leak when the table is full or the upload fails
    image_t *image = NULL;
    try {
        image = R_CreateImage(name, pic, width, height, mipmap, allowPicmip, glWrapClampMode);
    } catch (...) {
        ri.Free(pic);
        throw;
    }
    ri.Free(pic);
    return image;
}

// == gamma and intensity
void R_SetColorMappings(void) {
    int bits = r_overBrightBits->integer;
    // Overbright needs the hardware gamma ramp, which brightens the whole screen; without it, or
    // in a window, the shift is 0. Deep colour modes allow up to 2 bits, others 1.
    if (!glConfig.deviceSupportsGamma) bits = 0;
    if (!glConfig.isFullscreen) bits = 0;
    if (glConfig.colorBits > 16) {
        if (bits > 2) bits = 2;
    } else {
        if (bits > 1) bits = 1;
    }
    if (bits < 0) bits = 0;
    tr.overbrightShift = bits;
    // The light level that the shifted ramp brings back to full: 1 bit gives 0.5 and byte 127, 2
    // bits give 0.25 and byte 63.
    tr.identityLight = 1.0f / (1 << bits);
    tr.identityLightByte = (int)(255 * tr.identityLight);

    // Both settings are corrected before the tables are built from them; the lower gamma limit
    // also keeps 1 / g from dividing by zero.
    if (r_intensity->value <= 1) ri.Cvar_Set("r_intensity", "1");
    if (r_gamma->value < 0.5f)
        ri.Cvar_Set("r_gamma", "0.5");
    else if (r_gamma->value > 3.0f)
        ri.Cvar_Set("r_gamma", "3.0");

    float g = r_gamma->value;
    for (int i = 0; i < 256; i++) {
        int inf;
        if (g == 1)
            inf = i;
        else
            inf = (int)(255 * pow(i / 255.0f, 1.0f / g) + 0.5f);
        // The ramp is raised by the overbright shift and cut at 255: with gamma 1 and one bit, 100
        // becomes 200, and everything from 128 up becomes 255.
        inf <<= bits;
        if (inf < 0) inf = 0;
        if (inf > 255) inf = 255;
        s_gammatable[i] = (byte)inf;
    }
    for (int i = 0; i < 256; i++) {
        // Intensity brightens linearly and saturates: at 1.5, 100 becomes 150 and 200 becomes 255.
        int j = (int)(i * r_intensity->value);
        if (j > 255) j = 255;
        s_intensitytable[i] = (byte)j;
    }
    if (glConfig.deviceSupportsGamma) GLimp_SetGamma(s_gammatable, s_gammatable, s_gammatable);
}

// Gives the fog density for one pair of fog coordinates. Both the fog image and the per-vertex
// fading in tr_fog.cpp use it, so a change here affects both alike. It reads tr.fogTable, which
// must be filled before the fog image is built.
float R_FogFactor(float s, float t) {
    s -= 1.0f / 512;
    if (s < 0) return 0;
    if (t < 1.0f / 32) return 0;
    // Between 1/32 and 31/32, t scales the distance linearly from nothing to full. With s at 1/16
    // past the offset and t = 1/2, the distance halves to 1/32, and the factor 8 below makes it
    // 0.25, a quarter of the way into the table.
    if (t < 31.0f / 32) s *= (t - 1.0f / 32) / (30.0f / 32);
    s *= 8;
    // The cut at 1 keeps the index within the table; the last entry serves all greater distances.
    if (s > 1.0f) s = 1.0f;
    return tr.fogTable[(int)(s * (FOG_TABLE_SIZE - 1))];
}

// == built-in images
#define DEFAULT_SIZE 16
#define DLIGHT_SIZE 16
#define FOG_S 256
#define FOG_T 32

static void R_CreateBuiltinImages(void) {
    byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];

    // grey with a white frame, so that missing textures show their edges
    memset(data, 32, sizeof(data));
    for (int x = 0; x < DEFAULT_SIZE; x++) {
        memset(data[0][x], 255, 4);
        memset(data[x][0], 255, 4);
        memset(data[DEFAULT_SIZE - 1][x], 255, 4);
        memset(data[x][DEFAULT_SIZE - 1], 255, 4);
    }
    tr.imgDefault = R_CreateImage("*default", (byte *)data, DEFAULT_SIZE, DEFAULT_SIZE, 1, 0, GL_REPEAT);

    memset(data, 255, sizeof(data));
    tr.imgWhite = R_CreateImage("*white", (byte *)data, 8, 8, 0, 0, GL_REPEAT);

    for (int x = 0; x < DEFAULT_SIZE; x++) {
        for (int y = 0; y < DEFAULT_SIZE; y++) {
            data[y][x][0] = data[y][x][1] = data[y][x][2] = (byte)tr.identityLightByte;
            data[y][x][3] = 255;
        }
    }
    // the 8x8 image reads the first 64 pixels, all of the same value
    tr.imgIdentityLight = R_CreateImage("*identityLight", (byte *)data, 8, 8, 0, 0, GL_REPEAT);

    // All of them share one name and are meant to be reached through tr.imgScratch; a lookup by
    // name would only find the last.
    for (int i = 0; i < NUM_SCRATCH_IMAGES; i++)
        tr.imgScratch[i] = R_CreateImage("*scratch", (byte *)data, DEFAULT_SIZE, DEFAULT_SIZE, 0, 1, GL_CLAMP);

    byte dlight[DLIGHT_SIZE][DLIGHT_SIZE][4];
    for (int x = 0; x < DLIGHT_SIZE; x++) {
        for (int y = 0; y < DLIGHT_SIZE; y++) {
            // The centre lies between texels, so d is at least 0.5 and the division cannot fail.
            float d = (DLIGHT_SIZE / 2 - 0.5f - x) * (DLIGHT_SIZE / 2 - 0.5f - x) +
                      (DLIGHT_SIZE / 2 - 0.5f - y) * (DLIGHT_SIZE / 2 - 0.5f - y);
            int b = (int)(4000 / d);
            if (b > 255)
                b = 255;
            else if (b < 75)
                b = 0;
            dlight[y][x][0] = dlight[y][x][1] = dlight[y][x][2] = (byte)b;
            dlight[y][x][3] = 255;
        }
    }
    tr.imgDlight = R_CreateImage("*dlight", (byte *)dlight, DLIGHT_SIZE, DLIGHT_SIZE, 0, 0, GL_CLAMP);

    byte *fog = (byte *)ri.Hunk_AllocateTempMemory(FOG_S * FOG_T * 4);
    for (int x = 0; x < FOG_S; x++) {
        for (int y = 0; y < FOG_T; y++) {
            // Sampled at texel centres, so linear filtering between texels follows the function.
            float d = R_FogFactor((x + 0.5f) / FOG_S, (y + 0.5f) / FOG_T);
            byte *p = fog + (y * FOG_S + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = (byte)(255 * d);
        }
    }
    tr.imgFog = R_CreateImage("*fog", fog, FOG_S, FOG_T, 0, 0, GL_CLAMP);
    ri.Hunk_FreeTempMemory(fog);
    static const GLfloat white[4] = {1, 1, 1, 1};
    // R_CreateImage leaves nothing bound, so the image is bound again for its border colour.
    // GL_CLAMP with linear filtering mixes the border in at the edges, and GL's default border is
    // transparent black, which would thin the fog there.
    GL_Bind(tr.imgFog);
    kglTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
}

// The colour mappings come first: the built-in images take tr.identityLightByte and the colour
// tables from them.
void R_InitImages(void) {
    memset(hashTable, 0, sizeof(hashTable));
    R_SetColorMappings();
    R_CreateBuiltinImages();
}

void R_DeleteTextures(void) {
    for (int i = 0; i < tr.imageCount; i++) {
        GLuint name = tr.imageTable[i]->glName;
        kglDeleteTextures(1, &name);
    }
    memset(tr.imageTable, 0, sizeof(tr.imageTable));
    tr.imageCount = 0;
    memset(hashTable, 0, sizeof(hashTable));
    // The next images get the same GL names again, so a stale entry here would make GL_Bind skip a
    // bind that is needed.
    memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
    if (kglActiveTextureARB) {
        // Each unit has its own binding, so both are cleared; unit 0 comes last to remain the
        // selected one.
        GL_SelectTexture(1);
        kglBindTexture(GL_TEXTURE_2D, 0);
        GL_SelectTexture(0);
        kglBindTexture(GL_TEXTURE_2D, 0);
    } else {
        kglBindTexture(GL_TEXTURE_2D, 0);
    }
}
