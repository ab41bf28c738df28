// Screenshots, level shots and video frames: the "screenshot" and "screenshotJPEG" commands that
// name and queue a screenshot, the back-end handlers that read the frame buffer back and write TGA
// or JPEG files or hand frames to the AVI writer, and the level shot taken at once.
#include "tr_image_load.h"
#include "tr_local.h"

#define SCREENSHOT_NUMBERS 9999  // shot0000 .. shot9998
#define TGA_HEADER_BYTES 18
#define LEVELSHOT_SIDE 128
#define SCREENSHOT_JPEG_QUALITY 90

static int lastNumber = -1;      // TGA screenshots: -1 until the folder was scanned
static int lastNumberJPEG = -1;  // JPEG screenshots

// == naming
static void R_ScreenshotName(int number, char *fileName, const char *ext) {
    if (number < 0 || number > SCREENSHOT_NUMBERS) {
        Com_sprintf(fileName, SCREENSHOT_NAME_CHARS, "screenshots/shot9999.%s", ext);
        return;
    }
    Com_sprintf(fileName, SCREENSHOT_NAME_CHARS, "screenshots/shot%i%i%i%i.%s", number / 1000, number / 100 % 10,
                number / 10 % 10, number % 10, ext);
}

void R_ScreenshotFilename(int number, char *fileName) { R_ScreenshotName(number, fileName, "tga"); }
void R_ScreenshotFilenameJPEG(int number, char *fileName) { R_ScreenshotName(number, fileName, "jpg"); }

// == reading the frame buffer
// Rows tightly packed whatever the width: GL's default of 4-byte rows would run past a buffer of
// width x 3 bytes a row at widths that are not a multiple of 4.
static void R_ReadPixels(int x, int y, int width, int height, GLenum format, byte *out) {
    kglPixelStorei(GL_PACK_ALIGNMENT, 1);
    kglReadPixels(x, y, width, height, format, GL_UNSIGNED_BYTE, out);
    kglPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// With overbright bits on the hardware ramp the frame buffer is darker than the screen: the file
// gets the ramp too, so that it looks as the screen did.
static void R_GammaForFile(byte *bytes, int count) {
    if (tr.overbrightShift > 0 && glConfig.deviceSupportsGamma) R_ApplyGammaTable(bytes, count);
}

static void R_TgaHeader(byte *header, int width, int height) {
    memset(header, 0, TGA_HEADER_BYTES);
    header[2] = 2;  // uncompressed true colour
    header[12] = (byte)(width & 255);
    header[13] = (byte)(width >> 8);
    header[14] = (byte)(height & 255);
    header[15] = (byte)(height >> 8);
    header[16] = 24;
}

// The bytes of a width x height picture of pixelBytes each, or 0 when there is none that size.
static int R_PictureBytes(int width, int height, int pixelBytes) {
    if (width <= 0 || height <= 0) return 0;
    int64_t bytes = (int64_t)width * height * pixelBytes;
    return bytes > 0x7fffffff - TGA_HEADER_BYTES ? 0 : (int)bytes;
}

// == back end
static void RB_TakeScreenshot(int x, int y, int width, int height, const char *fileName) {
    int bytes = R_PictureBytes(width, height, 3);
    if (!bytes) return;
    byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(bytes + TGA_HEADER_BYTES);
    R_TgaHeader(buffer, width, height);
    byte *pixels = buffer + TGA_HEADER_BYTES;
    R_ReadPixels(x, y, width, height, GL_RGB, pixels);
    for (int i = 0; i < bytes; i += 3) {
        byte red = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = red;
    }
    R_GammaForFile(pixels, bytes);
    ri.FS_WriteFile(fileName, buffer, bytes + TGA_HEADER_BYTES);
    ri.Hunk_FreeTempMemory(buffer);
}

static void RB_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName) {
    int bytes = R_PictureBytes(width, height, 4);
    if (!bytes) return;
    byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(bytes);
    R_ReadPixels(x, y, width, height, GL_RGBA, buffer);
    R_GammaForFile(buffer, bytes);
    ri.FS_WriteFile(fileName, buffer, 1);  // creates the folder
    SaveJPG(fileName, SCREENSHOT_JPEG_QUALITY, width, height, buffer);
    ri.Hunk_FreeTempMemory(buffer);
}

// The file name travels in the command list right behind its record, so that a later screenshot
// (in the same frame, or queued while the render thread still writes this one) cannot rename it.
const void *RB_TakeScreenshotCmd(const void *data) {
    const screenshotCommand_t *cmd = (const screenshotCommand_t *)data;
    if (cmd->jpeg) {
        RB_TakeScreenshotJPEG(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName);
    } else {
        RB_TakeScreenshot(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName);
    }
    return (const byte *)(cmd + 1) + SCREENSHOT_NAME_CHARS;
}

const void *RB_TakeVideoFrameCmd(const void *data) {
    const videoFrameCommand_t *cmd = (const videoFrameCommand_t *)data;
    int pixels = R_PictureBytes(cmd->width, cmd->height, 1);
    if (!pixels || pixels > 0x7fffffff / 4) return cmd + 1;
    R_ReadPixels(0, 0, cmd->width, cmd->height, GL_RGBA, cmd->captureBuffer);
    R_GammaForFile(cmd->captureBuffer, pixels * 4);
    if (cmd->motionJpeg) {
        // A frame that does not compress into its buffer is left out, not written half.
        int size = SaveJPGToBuffer(cmd->encodeBuffer, SCREENSHOT_JPEG_QUALITY, cmd->width, cmd->height,
                                   cmd->captureBuffer);
        if (size > 0) ri.CL_WriteAVIVideoFrame(cmd->encodeBuffer, size);
    } else {
        const byte *in = cmd->captureBuffer;
        byte *out = cmd->encodeBuffer;
        for (int i = 0; i < pixels; i++, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        ri.CL_WriteAVIVideoFrame(cmd->encodeBuffer, pixels * 3);
    }
    return cmd + 1;
}

// == front end
static void R_TakeScreenshot(int x, int y, int width, int height, const char *name, bool jpeg) {
    if (!tr.registered) return;
    screenshotCommand_t *cmd = (screenshotCommand_t *)R_GetCommandBuffer(sizeof(*cmd) + SCREENSHOT_NAME_CHARS);
    if (!cmd) return;
    cmd->commandId = RC_SCREENSHOT;
    cmd->x = x;
    cmd->y = y;
    cmd->width = width;
    cmd->height = height;
    cmd->fileName = (char *)(cmd + 1);
    V_strncpyz(cmd->fileName, name, SCREENSHOT_NAME_CHARS);
    cmd->jpeg = jpeg;
}

void R_LevelShot(void) {
    if (!tr.worldBaseName[0]) {
        ri.Printf(PRINT_ALL, "levelshot: no map loaded\n");
        return;
    }
    char checkname[SCREENSHOT_NAME_CHARS];
    Com_sprintf(checkname, sizeof(checkname), "levelshots/%s.tga", tr.worldBaseName);

    // The frame buffer is read here, on the main thread: the render thread must let go of it.
    R_SyncRenderThread();
    int width = glConfig.vidWidth, height = glConfig.vidHeight;
    int sourceBytes = R_PictureBytes(width, height, 3);
    if (!sourceBytes) return;
    byte *source = (byte *)ri.Hunk_AllocateTempMemory(sourceBytes);
    int bytes = LEVELSHOT_SIDE * LEVELSHOT_SIDE * 3;
    byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(bytes + TGA_HEADER_BYTES);
    R_TgaHeader(buffer, LEVELSHOT_SIDE, LEVELSHOT_SIDE);
    R_ReadPixels(0, 0, width, height, GL_RGB, source);

    // Each output pixel averages 4 x 3 source pixels of the screen seen as 512 x 384.
    float xScale = width / 512.0f, yScale = height / 384.0f;
    for (int y = 0; y < LEVELSHOT_SIDE; y++) {
        for (int x = 0; x < LEVELSHOT_SIDE; x++) {
            int r = 0, g = 0, b = 0;
            for (int yy = 0; yy < 3; yy++) {
                for (int xx = 0; xx < 4; xx++) {
                    int row = (int)((3 * y + yy) * yScale), column = (int)((4 * x + xx) * xScale);
                    const byte *src = source + 3 * (width * row + column);
                    r += src[0];
                    g += src[1];
                    b += src[2];
                }
            }
            byte *dst = buffer + TGA_HEADER_BYTES + 3 * (y * LEVELSHOT_SIDE + x);
            dst[0] = (byte)(b / 12);
            dst[1] = (byte)(g / 12);
            dst[2] = (byte)(r / 12);
        }
    }
    R_GammaForFile(buffer + TGA_HEADER_BYTES, bytes);
    ri.FS_WriteFile(checkname, buffer, bytes + TGA_HEADER_BYTES);
    ri.Hunk_FreeTempMemory(buffer);
    ri.Hunk_FreeTempMemory(source);
    ri.Printf(PRINT_ALL, "Wrote %s\n", checkname);
}

// "screenshot" and "screenshotJPEG": [levelshot | silent | name].
static void R_ScreenShotCommand(bool jpeg) {
    const char *ext = jpeg ? "jpg" : "tga";
    int *counter = jpeg ? &lastNumberJPEG : &lastNumber;
    const char *arg = ri.Cmd_Argv(1);
    if (!strcmp(arg, "levelshot")) {
        R_LevelShot();
        return;
    }
    bool silent = !strcmp(arg, "silent");
    char checkname[SCREENSHOT_NAME_CHARS];
    if (ri.Cmd_Argc() == 2 && !silent) {
        // "screenshots/" + the name + the extension must fit whole, or another file is written.
        if (strlen(arg) + strlen("screenshots/.tga") >= sizeof(checkname)) {
            ri.Printf(PRINT_ALL, "ScreenShot: name too long\n");
            return;
        }
        Com_sprintf(checkname, sizeof(checkname), "screenshots/%s.%s", arg, ext);
    } else {
        if (*counter == -1) *counter = 0;
        for (;;) {
            if (*counter >= SCREENSHOT_NUMBERS) {
                ri.Printf(PRINT_ALL, "ScreenShot: Couldn't create a file\n");
                return;
            }
            R_ScreenshotName(*counter, checkname, ext);
            if (!ri.FS_FileExists(checkname)) break;
            (*counter)++;
        }
        (*counter)++;
    }
    R_TakeScreenshot(0, 0, glConfig.vidWidth, glConfig.vidHeight, checkname, jpeg);
    if (!silent) ri.Printf(PRINT_ALL, "Wrote %s\n", checkname);
}

void R_ScreenShot_f(void) { R_ScreenShotCommand(false); }
void R_ScreenShotJPEG_f(void) { R_ScreenShotCommand(true); }
