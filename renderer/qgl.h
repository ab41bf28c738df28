// The OpenGL entry points as the renderer calls them: the GL types and constants the engine uses,
// declared here so that no system GL header is needed (the driver library is loaded at run time),
// one pointer per GL 1.1 entry point (kglClear for glClear) and per extension function, and the
// GLimp_ calls of the platform's GL window layer. The Windows platform fills the pointers from the
// driver (platform/win32/win_qgl.cpp); the host tests give stand-ins of their own.
#pragma once

#include <stddef.h>

#ifdef _WIN32
// In a 32-bit build the driver's functions remove their own arguments from the stack. A pointer
// type without this convention would make the caller remove them a second time and upset the stack
// after the call. 64-bit Windows ignores the keyword.
#define KGL_APIENTRY __stdcall  // the calling convention of the driver's exports
#else
#define KGL_APIENTRY
#endif

// These types are part of the binary interface with the driver, so their widths must not change.
// C++ allows a typedef to be repeated only with the same type, so a source file that also sees a
// system GL header compiles only while the two agree.
typedef unsigned int GLenum;
// One byte, unlike a Win32 BOOL. kglGetBooleanv and kglAreTexturesResident write one byte per
// value, so an array of another element size would be filled wrongly.
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef signed char GLbyte;
typedef short GLshort;
// Must stay 32 bits wide, because kglGetIntegerv writes through a pointer and cannot see the size
// of the caller's buffer. A query of GL_VIEWPORT, for example, writes four of them, 16 bytes.
typedef int GLint;
// Signed although it holds counts and sizes, so a negative result of a subtraction reaches the
// driver as negative and is refused with GL_INVALID_VALUE instead of turning into a huge count.
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
// Also the type of texture and display list names. Name 0 is special in both: binding it selects
// the default texture, and kglGenLists returns it when it fails.
typedef unsigned int GLuint;
typedef float GLfloat;
// To the compiler this is the same type as GLfloat, so nothing checks the 0 to 1 range. The driver
// clamps instead: a clear colour of 1.5 acts as 1.0.
typedef float GLclampf;
typedef double GLdouble;
// Used for depth values. It is a double, so in a 32-bit build each such argument takes 8 bytes of
// stack, and a float in the declaration would shift the arguments after it.
typedef double GLclampd;
// Being void itself, it lets the pointer parameters in the table below accept a pointer to data of
// another type without a cast. The type code passed beside the pointer is then the driver's sole
// knowledge of the element type.
typedef void GLvoid;

// == constants
#define GL_FALSE 0
#define GL_TRUE 1

// A type code must describe the memory really passed, since the compiler cannot compare the two.
// With GL_FLOAT, a size of 2 and a stride of 0, the driver steps 8 bytes from one element to the
// next.
#define GL_BYTE 0x1400
#define GL_UNSIGNED_BYTE 0x1401
#define GL_SHORT 0x1402
#define GL_UNSIGNED_SHORT 0x1403
#define GL_INT 0x1404
// Indices for kglDrawElements must be of an unsigned type: byte, short or int. The signed codes
// are refused there with GL_INVALID_ENUM and nothing is drawn.
#define GL_UNSIGNED_INT 0x1405
#define GL_FLOAT 0x1406
// The jump from 0x1406 to 0x140A is correct. The codes between belong to the packed byte types of
// kglCallLists, which are not declared here.
#define GL_DOUBLE 0x140A

// The value is 0, so a mode variable left at zero is a valid primitive and draws points without
// raising an error.
#define GL_POINTS 0x0000
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
#define GL_LINE_STRIP 0x0003
// Each group of three vertices stands alone, so 6 indices make 2 triangles. Vertices left over at
// the end are ignored.
#define GL_TRIANGLES 0x0004
// Each vertex after the second adds a triangle, so 6 vertices make 4. The winding alternates along
// the strip and GL allows for that, but dropping the first vertex turns the facing of the whole
// strip round.
#define GL_TRIANGLE_STRIP 0x0005
#define GL_TRIANGLE_FAN 0x0006
#define GL_QUADS 0x0007
#define GL_QUAD_STRIP 0x0008
#define GL_POLYGON 0x0009

// The buffer bits are combined with OR into one kglClear call: depth and colour together are
// 0x4100. A clear obeys the write masks, so the depth buffer keeps its contents if kglDepthMask is
// off at that moment.
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_ACCUM_BUFFER_BIT 0x00000200
#define GL_STENCIL_BUFFER_BIT 0x00000400
#define GL_COLOR_BUFFER_BIT 0x00004000

// Several constants share the value 0, among them GL_FALSE, GL_POINTS, GL_NONE and this one. Only
// the parameter it is passed to gives the number its meaning, and the compiler cannot catch a
// mix-up.
#define GL_ZERO 0
#define GL_ONE 1
// In GL 1.1 the two source colour factors are valid only as the destination factor of
// kglBlendFunc, and the two destination colour factors only as the source factor. The wrong place
// raises GL_INVALID_ENUM and leaves the old blend in force.
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
// With this as source factor and its complement as destination factor the result is a weighted
// mean. At alpha 0.25, a source of 0.8 over a stored 0.4 gives 0.2 + 0.3 = 0.5.
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
// Needs alpha bits in the frame buffer. Without them the stored alpha reads as 1, so this factor
// acts like GL_ONE and its complement like GL_ZERO.
#define GL_DST_ALPHA 0x0304
#define GL_ONE_MINUS_DST_ALPHA 0x0305
// As source factor with GL_ZERO as destination factor it multiplies the picture by the incoming
// colour: 0.5 drawn over 0.5 leaves 0.25.
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307
#define GL_SRC_ALPHA_SATURATE 0x0308

// The low three bits work as a set: 1 passes on less, 2 on equal, 4 on greater. GL_LEQUAL is
// 0x0203 because 1 | 2 is 3, and GL_ALWAYS has all three bits.
#define GL_NEVER 0x0200
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
// The incoming depth stands on the left of the comparison. A second pass over the same vertices
// has equal depth, so it passes here but would be rejected by GL_LESS.
#define GL_LEQUAL 0x0203
#define GL_GREATER 0x0204
#define GL_NOTEQUAL 0x0205
#define GL_GEQUAL 0x0206
#define GL_ALWAYS 0x0207

#define GL_NONE 0
#define GL_FRONT_LEFT 0x0400
#define GL_FRONT_RIGHT 0x0401
#define GL_BACK_LEFT 0x0402
#define GL_BACK_RIGHT 0x0403
// GL_FRONT, GL_BACK and GL_FRONT_AND_BACK serve two purposes: they name colour buffers for
// kglDrawBuffer and polygon sides for kglCullFace and kglPolygonMode.
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_LEFT 0x0406
#define GL_RIGHT 0x0407
#define GL_FRONT_AND_BACK 0x0408

// An error flag stays set until kglGetError returns it, and a call clears one flag. An error found
// now may therefore come from a much earlier command, and a clean start needs calls repeated until
// this value comes back.
#define GL_NO_ERROR 0
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
// Also what most commands raise when called between kglBegin and kglEnd. The offending command is
// ignored and the state stays as it was.
#define GL_INVALID_OPERATION 0x0502
#define GL_STACK_OVERFLOW 0x0503
#define GL_STACK_UNDERFLOW 0x0504
// The exception among the errors: after it the GL state is undefined, while the others leave the
// state untouched by the failed command.
#define GL_OUT_OF_MEMORY 0x0505

// Winding is judged after projection, on the screen. A mirrored view reverses it, so the front
// face or the culled side has to be switched for such a view or the wrong sides vanish.
#define GL_CW 0x0900
#define GL_CCW 0x0901

#define GL_POINT 0x1B00
// A polygon mode, not to be confused with the primitive GL_LINES, which has the value 0x0001. Both
// are plain numbers and the compiler accepts either.
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02

#define GL_CULL_FACE 0x0B44
// Switching the depth test off also stops depth writes, whatever kglDepthMask says. To write depth
// without rejecting anything, the test stays on with GL_ALWAYS.
#define GL_DEPTH_TEST 0x0B71
#define GL_STENCIL_TEST 0x0B90
#define GL_ALPHA_TEST 0x0BC0
#define GL_BLEND 0x0BE2
// Both a switch for kglEnable and a target for kglBindTexture. With multitexture both apply to the
// unit last chosen with kglActiveTextureARB, so the unit must be selected first.
#define GL_TEXTURE_2D 0x0DE1
// Further planes are numbered upward from this value, so plane i is GL_CLIP_PLANE0 + i. The
// equation given to kglClipPlane is transformed by the modelview matrix of that moment, so the
// matrix must be loaded before the call.
#define GL_CLIP_PLANE0 0x3000
#define GL_FOG 0x0B60
#define GL_SCISSOR_TEST 0x0C11
#define GL_DITHER 0x0BD0
#define GL_LIGHTING 0x0B50
#define GL_NORMALIZE 0x0BA1
// Fill and line offsets have separate switches, and kglPolygonOffset sets the amounts for both.
// Under the usual depth order negative amounts pull a surface towards the viewer, which lets a
// decal win over the wall it lies on.
#define GL_POLYGON_OFFSET_FILL 0x8037
#define GL_POLYGON_OFFSET_LINE 0x2A02
#define GL_LINE_SMOOTH 0x0B20
#define GL_POLYGON_SMOOTH 0x0B41
// S and T are generated independently, so a texture that needs both has to enable both. While a
// switch is on, the matching coordinate sent with the vertex is ignored.
#define GL_TEXTURE_GEN_S 0x0C60
#define GL_TEXTURE_GEN_T 0x0C61

// The array switches belong to kglEnableClientState, not kglEnable. An array that is enabled
// without a valid pointer makes the next draw call read from a bad address.
#define GL_VERTEX_ARRAY 0x8074
#define GL_NORMAL_ARRAY 0x8075
#define GL_COLOR_ARRAY 0x8076
#define GL_INDEX_ARRAY 0x8077
// This switch exists once per texture unit, and kglClientActiveTextureARB, not
// kglActiveTextureARB, chooses which one is changed.
#define GL_TEXTURE_COORD_ARRAY 0x8078
#define GL_EDGE_FLAG_ARRAY 0x8079

// Only for asking which matrix stack is current. The stacks themselves are chosen by passing one
// of the next three values to kglMatrixMode, and the choice lasts until it is changed.
#define GL_MATRIX_MODE 0x0BA0
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
// The texture matrix is kept per texture unit, so the active unit matters when it is loaded. Code
// that changes it has to return to the matrix mode the rest of the renderer expects.
#define GL_TEXTURE 0x1702

#define GL_FLAT 0x1D00
#define GL_SMOOTH 0x1D01

#define GL_KEEP 0x1E00
// Shared by two calls: the stencil operation that writes the reference value, and the texture
// environment mode in which the texel takes the place of the incoming colour.
#define GL_REPLACE 0x1E01
// Increments stop at the largest value and decrements at 0, without wrapping. In an 8-bit stencil
// buffer 255 stays 255, so more overlaps than that are not counted.
#define GL_INCR 0x1E02
#define GL_DECR 0x1E03
#define GL_INVERT 0x150A

#define GL_DONT_CARE 0x1100
#define GL_FASTEST 0x1101
#define GL_NICEST 0x1102
// Hints are requests. A driver may ignore one without raising an error, so the picture must not
// depend on it.
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50

// kglGetString gives NULL without a current context. The text belongs to the driver and is made of
// GLubyte, so it needs a cast for the string functions and must not be freed or changed.
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
// One string of names separated by spaces. A plain substring search also finds a name that merely
// begins a longer one, so a match has to end at a space or at the end of the text.
#define GL_EXTENSIONS 0x1F03

// An upper limit for a side in texels. It does not promise that each format fits at that size.
#define GL_MAX_TEXTURE_SIZE 0x0D33
// The query writes four integers: x, y, width and height, in the order kglViewport takes them. A
// smaller buffer would be overrun.
#define GL_VIEWPORT 0x0BA2
// Writes 16 values, column after column, so the translation is in elements 12, 13 and 14 rather
// than 3, 7 and 11.
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
// The bit counts tell what the current context really has, which can differ from what was
// requested when it was created.
#define GL_RED_BITS 0x0D52
#define GL_GREEN_BITS 0x0D53
#define GL_BLUE_BITS 0x0D54
#define GL_ALPHA_BITS 0x0D55
#define GL_DEPTH_BITS 0x0D56
#define GL_STENCIL_BITS 0x0D57

// Rows in client memory are padded to this many bytes, 4 by default. A 5-texel RGB row of bytes is
// 15 bytes long but is read as 16; tightly packed data needs the value 1 or the image comes out
// slanted.
#define GL_UNPACK_ALIGNMENT 0x0CF5
// The same rule for data coming back, as from kglReadPixels. The padding counts towards the size
// of the buffer, so one measured as width * 3 * height can be too small.
#define GL_PACK_ALIGNMENT 0x0D05
// Counted in pixels, not bytes, and 0 means the width of the uploaded image. To take a 64-wide
// piece out of a 256-wide picture it is set to 256, and back to 0 afterwards so that later uploads
// are not misread.
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#define GL_PACK_ROW_LENGTH 0x0D02

#define GL_TEXTURE_ENV 0x2300
#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_TEXTURE_ENV_COLOR 0x2201
// Multiplies texel and incoming colour: 0.5 times 0.5 is 0.25. The product cannot be brighter than
// either factor.
#define GL_MODULATE 0x2100
#define GL_DECAL 0x2101
// GL 1.1 knows this value as an accumulation operation. As a texture environment mode it needs a
// driver that offers additive environments, so support has to be checked before it is used.
#define GL_ADD 0x0104

// Magnification accepts only GL_NEAREST and GL_LINEAR; the mipmap filters are refused here because
// an enlarged texture always uses level 0.
#define GL_TEXTURE_MAG_FILTER 0x2800
// A new texture starts with a mipmap filter. If only level 0 is uploaded and this is not changed,
// the texture is incomplete and GL draws as if texturing were off.
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_TEXTURE_BORDER_COLOR 0x1004

#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
// The first word of such a name is the filter inside a level, the last the filter between levels.
// GL_LINEAR_MIPMAP_NEAREST thus blends four texels of the one nearest level, and
// GL_LINEAR_MIPMAP_LINEAR blends two levels.
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_NEAREST 0x2701
#define GL_NEAREST_MIPMAP_LINEAR 0x2702
#define GL_LINEAR_MIPMAP_LINEAR 0x2703

// Limits coordinates to 0 to 1, but at the very edge linear filtering still mixes in the border
// colour, which can show as a seam.
#define GL_CLAMP 0x2900
// Only the fraction of the coordinate counts: 2.25 samples at 0.25, and -0.25 at 0.75.
#define GL_REPEAT 0x2901

#define GL_S 0x2000
#define GL_T 0x2001
#define GL_TEXTURE_GEN_MODE 0x2500
// The coordinate is the dot product of a plane and the vertex before the modelview matrix, so the
// pattern moves with the object.
#define GL_OBJECT_LINEAR 0x2401
#define GL_EYE_LINEAR 0x2400
#define GL_SPHERE_MAP 0x2402
#define GL_OBJECT_PLANE 0x2501
// The plane is transformed by the inverse of the modelview matrix current when it is set, not when
// drawing takes place. The matrix must therefore be right before the kglTexGenfv call.
#define GL_EYE_PLANE 0x2502

// For a linear ramp the value is GL_LINEAR, the same constant as the texture filter. With start
// 100 and end 500, a point at depth 200 keeps (500 - 200) / 400 = 0.75 of its own colour.
#define GL_FOG_MODE 0x0B65
#define GL_FOG_DENSITY 0x0B62
#define GL_FOG_START 0x0B63
#define GL_FOG_END 0x0B64
#define GL_FOG_COLOR 0x0B66
#define GL_EXP 0x0800
#define GL_EXP2 0x0801

#define GL_COLOR_INDEX 0x1900
#define GL_STENCIL_INDEX 0x1901
#define GL_DEPTH_COMPONENT 0x1902
#define GL_RED 0x1903
#define GL_GREEN 0x1904
#define GL_BLUE 0x1905
#define GL_ALPHA 0x1906
// The pixel formats in this group describe the caller's memory. How the driver stores the texture
// is a separate argument, so GL_RGBA data can be uploaded into GL_RGB8 and its alpha is dropped.
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_LUMINANCE 0x1909
#define GL_LUMINANCE_ALPHA 0x190A

#define GL_ALPHA8 0x803C
#define GL_LUMINANCE8 0x8040
// Intensity puts its one value into alpha as well as red, green and blue, whereas luminance leaves
// alpha at 1. The two look alike until blending or the alpha test reads alpha.
#define GL_INTENSITY8 0x804B
#define GL_RGB4 0x804F
// Sized formats are requests and the driver may choose a near match. At the nominal 16 bits, a 256
// x 256 level takes 131072 bytes, half of what GL_RGBA8 takes.
#define GL_RGB5 0x8050
#define GL_RGB8 0x8051
#define GL_RGBA4 0x8056
#define GL_RGB5_A1 0x8057
#define GL_RGBA8 0x8058

// Commands are stored without being executed. Vertex arrays are read while the list is compiled,
// so later changes to the array memory do not reach the list.
#define GL_COMPILE 0x1300
#define GL_COMPILE_AND_EXECUTE 0x1301

// For kglPushAttrib, which saves server state; each push needs its kglPopAttrib. Array pointers
// and pixel store settings are client state and need the next mask with kglPushClientAttrib.
#define GL_ALL_ATTRIB_BITS 0x000fffff
#define GL_CLIENT_ALL_ATTRIB_BITS 0xffffffff

// extensions
#define GL_TEXTURE0_ARB 0x84C0
// Units are numbered consecutively, so unit i is GL_TEXTURE0_ARB + i, with i below the limit
// reported by the next constant.
#define GL_TEXTURE1_ARB 0x84C1
#define GL_MAX_ACTIVE_TEXTURES_ARB 0x84E2
// A setting of each texture, not a global one. 1.0 means ordinary filtering, and smaller values
// are refused with GL_INVALID_VALUE.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
// Read with kglGetFloatv, and only when the driver lists the extension; otherwise the query raises
// an error and leaves the variable unset.
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
// These four belong to the older S3 extension, and the later compressed formats use other numbers.
// They are passed as the internal format with ordinary uncompressed pixels, and the driver does
// the compression.
#define GL_RGB_S3TC 0x83A0
#define GL_RGB4_S3TC 0x83A1
#define GL_RGBA_S3TC 0x83A2
#define GL_RGBA4_S3TC 0x83A3
// Keeps samples at least half a texel inside the image, so the border colour is never mixed in, as
// can happen with GL_CLAMP. On a 64-texel side the range is 1/128 to 127/128.
#define GL_CLAMP_TO_EDGE 0x812F

// == the GL 1.1 entry points, in the order they are looked up (ASCII order of the names):
// X(result, name without "gl", parameters, arguments)
#define KGL_ENTRY_POINTS(X) \
    X(void, Accum, (GLenum op, GLfloat value), (op, value)) \
    X(void, AlphaFunc, (GLenum func, GLclampf ref), (func, ref)) \
    X(GLboolean, AreTexturesResident, (GLsizei n, const GLuint *textures, GLboolean *residences), (n, textures, residences)) \
    X(void, ArrayElement, (GLint i), (i)) \
    X(void, Begin, (GLenum mode), (mode)) \
    X(void, BindTexture, (GLenum target, GLuint texture), (target, texture)) \
    X(void, Bitmap, (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove, const GLubyte *bitmap), (width, height, xorig, yorig, xmove, ymove, bitmap)) \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
    X(void, CallList, (GLuint list), (list)) \
    X(void, CallLists, (GLsizei n, GLenum type, const GLvoid *lists), (n, type, lists)) \
    X(void, Clear, (GLbitfield mask), (mask)) \
    X(void, ClearAccum, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
    X(void, ClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) \
    X(void, ClearDepth, (GLclampd depth), (depth)) \
    X(void, ClearIndex, (GLfloat c), (c)) \
    X(void, ClearStencil, (GLint s), (s)) \
    X(void, ClipPlane, (GLenum plane, const GLdouble *equation), (plane, equation)) \
    X(void, Color3b, (GLbyte red, GLbyte green, GLbyte blue), (red, green, blue)) \
    X(void, Color3bv, (const GLbyte *v), (v)) \
    X(void, Color3d, (GLdouble red, GLdouble green, GLdouble blue), (red, green, blue)) \
    X(void, Color3dv, (const GLdouble *v), (v)) \
    X(void, Color3f, (GLfloat red, GLfloat green, GLfloat blue), (red, green, blue)) \
    X(void, Color3fv, (const GLfloat *v), (v)) \
    X(void, Color3i, (GLint red, GLint green, GLint blue), (red, green, blue)) \
    X(void, Color3iv, (const GLint *v), (v)) \
    X(void, Color3s, (GLshort red, GLshort green, GLshort blue), (red, green, blue)) \
    X(void, Color3sv, (const GLshort *v), (v)) \
    X(void, Color3ub, (GLubyte red, GLubyte green, GLubyte blue), (red, green, blue)) \
    X(void, Color3ubv, (const GLubyte *v), (v)) \
    X(void, Color3ui, (GLuint red, GLuint green, GLuint blue), (red, green, blue)) \
    X(void, Color3uiv, (const GLuint *v), (v)) \
    X(void, Color3us, (GLushort red, GLushort green, GLushort blue), (red, green, blue)) \
    X(void, Color3usv, (const GLushort *v), (v)) \
    X(void, Color4b, (GLbyte red, GLbyte green, GLbyte blue, GLbyte alpha), (red, green, blue, alpha)) \
    X(void, Color4bv, (const GLbyte *v), (v)) \
    X(void, Color4d, (GLdouble red, GLdouble green, GLdouble blue, GLdouble alpha), (red, green, blue, alpha)) \
    X(void, Color4dv, (const GLdouble *v), (v)) \
    X(void, Color4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
    X(void, Color4fv, (const GLfloat *v), (v)) \
    X(void, Color4i, (GLint red, GLint green, GLint blue, GLint alpha), (red, green, blue, alpha)) \
    X(void, Color4iv, (const GLint *v), (v)) \
    X(void, Color4s, (GLshort red, GLshort green, GLshort blue, GLshort alpha), (red, green, blue, alpha)) \
    X(void, Color4sv, (const GLshort *v), (v)) \
    X(void, Color4ub, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha), (red, green, blue, alpha)) \
    X(void, Color4ubv, (const GLubyte *v), (v)) \
    X(void, Color4ui, (GLuint red, GLuint green, GLuint blue, GLuint alpha), (red, green, blue, alpha)) \
    X(void, Color4uiv, (const GLuint *v), (v)) \
    X(void, Color4us, (GLushort red, GLushort green, GLushort blue, GLushort alpha), (red, green, blue, alpha)) \
    X(void, Color4usv, (const GLushort *v), (v)) \
    X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha), (red, green, blue, alpha)) \
    X(void, ColorMaterial, (GLenum face, GLenum mode), (face, mode)) \
    X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer), (size, type, stride, pointer)) \
    X(void, CopyPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type), (x, y, width, height, type)) \
    X(void, CopyTexImage1D, (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width, GLint border), (target, level, internalFormat, x, y, width, border)) \
    X(void, CopyTexImage2D, (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border), (target, level, internalFormat, x, y, width, height, border)) \
    X(void, CopyTexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width), (target, level, xoffset, x, y, width)) \
    X(void, CopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, x, y, width, height)) \
    X(void, CullFace, (GLenum mode), (mode)) \
    X(void, DeleteLists, (GLuint list, GLsizei range), (list, range)) \
    X(void, DeleteTextures, (GLsizei n, const GLuint *textures), (n, textures)) \
    X(void, DepthFunc, (GLenum func), (func)) \
    X(void, DepthMask, (GLboolean flag), (flag)) \
    X(void, DepthRange, (GLclampd zNear, GLclampd zFar), (zNear, zFar)) \
    X(void, Disable, (GLenum cap), (cap)) \
    X(void, DisableClientState, (GLenum array), (array)) \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
    X(void, DrawBuffer, (GLenum mode), (mode)) \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid *indices), (mode, count, type, indices)) \
    X(void, DrawPixels, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels), (width, height, format, type, pixels)) \
    X(void, EdgeFlag, (GLboolean flag), (flag)) \
    X(void, EdgeFlagPointer, (GLsizei stride, const GLvoid *pointer), (stride, pointer)) \
    X(void, EdgeFlagv, (const GLboolean *flag), (flag)) \
    X(void, Enable, (GLenum cap), (cap)) \
    X(void, EnableClientState, (GLenum array), (array)) \
    X(void, End, (void), ()) \
    X(void, EndList, (void), ()) \
    X(void, EvalCoord1d, (GLdouble u), (u)) \
    X(void, EvalCoord1dv, (const GLdouble *u), (u)) \
    X(void, EvalCoord1f, (GLfloat u), (u)) \
    X(void, EvalCoord1fv, (const GLfloat *u), (u)) \
    X(void, EvalCoord2d, (GLdouble u, GLdouble v), (u, v)) \
    X(void, EvalCoord2dv, (const GLdouble *u), (u)) \
    X(void, EvalCoord2f, (GLfloat u, GLfloat v), (u, v)) \
    X(void, EvalCoord2fv, (const GLfloat *u), (u)) \
    X(void, EvalMesh1, (GLenum mode, GLint i1, GLint i2), (mode, i1, i2)) \
    X(void, EvalMesh2, (GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2), (mode, i1, i2, j1, j2)) \
    X(void, EvalPoint1, (GLint i), (i)) \
    X(void, EvalPoint2, (GLint i, GLint j), (i, j)) \
    X(void, FeedbackBuffer, (GLsizei size, GLenum type, GLfloat *buffer), (size, type, buffer)) \
    X(void, Finish, (void), ()) \
    X(void, Flush, (void), ()) \
    X(void, Fogf, (GLenum pname, GLfloat param), (pname, param)) \
    X(void, Fogfv, (GLenum pname, const GLfloat *params), (pname, params)) \
    X(void, Fogi, (GLenum pname, GLint param), (pname, param)) \
    X(void, Fogiv, (GLenum pname, const GLint *params), (pname, params)) \
    X(void, FrontFace, (GLenum mode), (mode)) \
    X(void, Frustum, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar), (left, right, bottom, top, zNear, zFar)) \
    X(GLuint, GenLists, (GLsizei range), (range)) \
    X(void, GenTextures, (GLsizei n, GLuint *textures), (n, textures)) \
    X(void, GetBooleanv, (GLenum pname, GLboolean *params), (pname, params)) \
    X(void, GetClipPlane, (GLenum plane, GLdouble *equation), (plane, equation)) \
    X(void, GetDoublev, (GLenum pname, GLdouble *params), (pname, params)) \
    X(GLenum, GetError, (void), ()) \
    X(void, GetFloatv, (GLenum pname, GLfloat *params), (pname, params)) \
    X(void, GetIntegerv, (GLenum pname, GLint *params), (pname, params)) \
    X(void, GetLightfv, (GLenum light, GLenum pname, GLfloat *params), (light, pname, params)) \
    X(void, GetLightiv, (GLenum light, GLenum pname, GLint *params), (light, pname, params)) \
    X(void, GetMapdv, (GLenum target, GLenum query, GLdouble *v), (target, query, v)) \
    X(void, GetMapfv, (GLenum target, GLenum query, GLfloat *v), (target, query, v)) \
    X(void, GetMapiv, (GLenum target, GLenum query, GLint *v), (target, query, v)) \
    X(void, GetMaterialfv, (GLenum face, GLenum pname, GLfloat *params), (face, pname, params)) \
    X(void, GetMaterialiv, (GLenum face, GLenum pname, GLint *params), (face, pname, params)) \
    X(void, GetPixelMapfv, (GLenum map, GLfloat *values), (map, values)) \
    X(void, GetPixelMapuiv, (GLenum map, GLuint *values), (map, values)) \
    X(void, GetPixelMapusv, (GLenum map, GLushort *values), (map, values)) \
    X(void, GetPointerv, (GLenum pname, GLvoid **params), (pname, params)) \
    X(void, GetPolygonStipple, (GLubyte *mask), (mask)) \
    X(const GLubyte *, GetString, (GLenum name), (name)) \
    X(void, GetTexEnvfv, (GLenum target, GLenum pname, GLfloat *params), (target, pname, params)) \
    X(void, GetTexEnviv, (GLenum target, GLenum pname, GLint *params), (target, pname, params)) \
    X(void, GetTexGendv, (GLenum coord, GLenum pname, GLdouble *params), (coord, pname, params)) \
    X(void, GetTexGenfv, (GLenum coord, GLenum pname, GLfloat *params), (coord, pname, params)) \
    X(void, GetTexGeniv, (GLenum coord, GLenum pname, GLint *params), (coord, pname, params)) \
    X(void, GetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels), (target, level, format, type, pixels)) \
    X(void, GetTexParameterfv, (GLenum target, GLenum pname, GLfloat *params), (target, pname, params)) \
    X(void, GetTexParameteriv, (GLenum target, GLenum pname, GLint *params), (target, pname, params)) \
    X(void, Hint, (GLenum target, GLenum mode), (target, mode)) \
    X(void, IndexMask, (GLuint mask), (mask)) \
    X(void, IndexPointer, (GLenum type, GLsizei stride, const GLvoid *pointer), (type, stride, pointer)) \
    X(void, Indexd, (GLdouble c), (c)) \
    X(void, Indexdv, (const GLdouble *c), (c)) \
    X(void, Indexf, (GLfloat c), (c)) \
    X(void, Indexfv, (const GLfloat *c), (c)) \
    X(void, Indexi, (GLint c), (c)) \
    X(void, Indexiv, (const GLint *c), (c)) \
    X(void, Indexs, (GLshort c), (c)) \
    X(void, Indexsv, (const GLshort *c), (c)) \
    X(void, Indexub, (GLubyte c), (c)) \
    X(void, Indexubv, (const GLubyte *c), (c)) \
    X(void, InitNames, (void), ()) \
    X(void, InterleavedArrays, (GLenum format, GLsizei stride, const GLvoid *pointer), (format, stride, pointer)) \
    X(GLboolean, IsEnabled, (GLenum cap), (cap)) \
    X(GLboolean, IsList, (GLuint list), (list)) \
    X(GLboolean, IsTexture, (GLuint texture), (texture)) \
    X(void, LightModelf, (GLenum pname, GLfloat param), (pname, param)) \
    X(void, LightModelfv, (GLenum pname, const GLfloat *params), (pname, params)) \
    X(void, LightModeli, (GLenum pname, GLint param), (pname, param)) \
    X(void, LightModeliv, (GLenum pname, const GLint *params), (pname, params)) \
    X(void, Lightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param)) \
    X(void, Lightfv, (GLenum light, GLenum pname, const GLfloat *params), (light, pname, params)) \
    X(void, Lighti, (GLenum light, GLenum pname, GLint param), (light, pname, param)) \
    X(void, Lightiv, (GLenum light, GLenum pname, const GLint *params), (light, pname, params)) \
    X(void, LineStipple, (GLint factor, GLushort pattern), (factor, pattern)) \
    X(void, LineWidth, (GLfloat width), (width)) \
    X(void, ListBase, (GLuint base), (base)) \
    X(void, LoadIdentity, (void), ()) \
    X(void, LoadMatrixd, (const GLdouble *m), (m)) \
    X(void, LoadMatrixf, (const GLfloat *m), (m)) \
    X(void, LoadName, (GLuint name), (name)) \
    X(void, LogicOp, (GLenum opcode), (opcode)) \
    X(void, Map1d, (GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble *points), (target, u1, u2, stride, order, points)) \
    X(void, Map1f, (GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat *points), (target, u1, u2, stride, order, points)) \
    X(void, Map2d, (GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble *points), (target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points)) \
    X(void, Map2f, (GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2, GLint vstride, GLint vorder, const GLfloat *points), (target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points)) \
    X(void, MapGrid1d, (GLint un, GLdouble u1, GLdouble u2), (un, u1, u2)) \
    X(void, MapGrid1f, (GLint un, GLfloat u1, GLfloat u2), (un, u1, u2)) \
    X(void, MapGrid2d, (GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2), (un, u1, u2, vn, v1, v2)) \
    X(void, MapGrid2f, (GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2), (un, u1, u2, vn, v1, v2)) \
    X(void, Materialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param)) \
    X(void, Materialfv, (GLenum face, GLenum pname, const GLfloat *params), (face, pname, params)) \
    X(void, Materiali, (GLenum face, GLenum pname, GLint param), (face, pname, param)) \
    X(void, Materialiv, (GLenum face, GLenum pname, const GLint *params), (face, pname, params)) \
    X(void, MatrixMode, (GLenum mode), (mode)) \
    X(void, MultMatrixd, (const GLdouble *m), (m)) \
    X(void, MultMatrixf, (const GLfloat *m), (m)) \
    X(void, NewList, (GLuint list, GLenum mode), (list, mode)) \
    X(void, Normal3b, (GLbyte nx, GLbyte ny, GLbyte nz), (nx, ny, nz)) \
    X(void, Normal3bv, (const GLbyte *v), (v)) \
    X(void, Normal3d, (GLdouble nx, GLdouble ny, GLdouble nz), (nx, ny, nz)) \
    X(void, Normal3dv, (const GLdouble *v), (v)) \
    X(void, Normal3f, (GLfloat nx, GLfloat ny, GLfloat nz), (nx, ny, nz)) \
    X(void, Normal3fv, (const GLfloat *v), (v)) \
    X(void, Normal3i, (GLint nx, GLint ny, GLint nz), (nx, ny, nz)) \
    X(void, Normal3iv, (const GLint *v), (v)) \
    X(void, Normal3s, (GLshort nx, GLshort ny, GLshort nz), (nx, ny, nz)) \
    X(void, Normal3sv, (const GLshort *v), (v)) \
    X(void, NormalPointer, (GLenum type, GLsizei stride, const GLvoid *pointer), (type, stride, pointer)) \
    X(void, Ortho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar), (left, right, bottom, top, zNear, zFar)) \
    X(void, PassThrough, (GLfloat token), (token)) \
    X(void, PixelMapfv, (GLenum map, GLsizei mapsize, const GLfloat *values), (map, mapsize, values)) \
    X(void, PixelMapuiv, (GLenum map, GLsizei mapsize, const GLuint *values), (map, mapsize, values)) \
    X(void, PixelMapusv, (GLenum map, GLsizei mapsize, const GLushort *values), (map, mapsize, values)) \
    X(void, PixelStoref, (GLenum pname, GLfloat param), (pname, param)) \
    X(void, PixelStorei, (GLenum pname, GLint param), (pname, param)) \
    X(void, PixelTransferf, (GLenum pname, GLfloat param), (pname, param)) \
    X(void, PixelTransferi, (GLenum pname, GLint param), (pname, param)) \
    X(void, PixelZoom, (GLfloat xfactor, GLfloat yfactor), (xfactor, yfactor)) \
    X(void, PointSize, (GLfloat size), (size)) \
    X(void, PolygonMode, (GLenum face, GLenum mode), (face, mode)) \
    X(void, PolygonOffset, (GLfloat factor, GLfloat units), (factor, units)) \
    X(void, PolygonStipple, (const GLubyte *mask), (mask)) \
    X(void, PopAttrib, (void), ()) \
    X(void, PopClientAttrib, (void), ()) \
    X(void, PopMatrix, (void), ()) \
    X(void, PopName, (void), ()) \
    X(void, PrioritizeTextures, (GLsizei n, const GLuint *textures, const GLclampf *priorities), (n, textures, priorities)) \
    X(void, PushAttrib, (GLbitfield mask), (mask)) \
    X(void, PushClientAttrib, (GLbitfield mask), (mask)) \
    X(void, PushMatrix, (void), ()) \
    X(void, PushName, (GLuint name), (name)) \
    X(void, RasterPos2d, (GLdouble x, GLdouble y), (x, y)) \
    X(void, RasterPos2dv, (const GLdouble *v), (v)) \
    X(void, RasterPos2f, (GLfloat x, GLfloat y), (x, y)) \
    X(void, RasterPos2fv, (const GLfloat *v), (v)) \
    X(void, RasterPos2i, (GLint x, GLint y), (x, y)) \
    X(void, RasterPos2iv, (const GLint *v), (v)) \
    X(void, RasterPos2s, (GLshort x, GLshort y), (x, y)) \
    X(void, RasterPos2sv, (const GLshort *v), (v)) \
    X(void, RasterPos3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(void, RasterPos3dv, (const GLdouble *v), (v)) \
    X(void, RasterPos3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(void, RasterPos3fv, (const GLfloat *v), (v)) \
    X(void, RasterPos3i, (GLint x, GLint y, GLint z), (x, y, z)) \
    X(void, RasterPos3iv, (const GLint *v), (v)) \
    X(void, RasterPos3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) \
    X(void, RasterPos3sv, (const GLshort *v), (v)) \
    X(void, RasterPos4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w), (x, y, z, w)) \
    X(void, RasterPos4dv, (const GLdouble *v), (v)) \
    X(void, RasterPos4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) \
    X(void, RasterPos4fv, (const GLfloat *v), (v)) \
    X(void, RasterPos4i, (GLint x, GLint y, GLint z, GLint w), (x, y, z, w)) \
    X(void, RasterPos4iv, (const GLint *v), (v)) \
    X(void, RasterPos4s, (GLshort x, GLshort y, GLshort z, GLshort w), (x, y, z, w)) \
    X(void, RasterPos4sv, (const GLshort *v), (v)) \
    X(void, ReadBuffer, (GLenum mode), (mode)) \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid *pixels), (x, y, width, height, format, type, pixels)) \
    X(void, Rectd, (GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2), (x1, y1, x2, y2)) \
    X(void, Rectdv, (const GLdouble *v1, const GLdouble *v2), (v1, v2)) \
    X(void, Rectf, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2), (x1, y1, x2, y2)) \
    X(void, Rectfv, (const GLfloat *v1, const GLfloat *v2), (v1, v2)) \
    X(void, Recti, (GLint x1, GLint y1, GLint x2, GLint y2), (x1, y1, x2, y2)) \
    X(void, Rectiv, (const GLint *v1, const GLint *v2), (v1, v2)) \
    X(void, Rects, (GLshort x1, GLshort y1, GLshort x2, GLshort y2), (x1, y1, x2, y2)) \
    X(void, Rectsv, (const GLshort *v1, const GLshort *v2), (v1, v2)) \
    X(GLint, RenderMode, (GLenum mode), (mode)) \
    X(void, Rotated, (GLdouble angle, GLdouble x, GLdouble y, GLdouble z), (angle, x, y, z)) \
    X(void, Rotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z)) \
    X(void, Scaled, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(void, Scalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
    X(void, SelectBuffer, (GLsizei size, GLuint *buffer), (size, buffer)) \
    X(void, ShadeModel, (GLenum mode), (mode)) \
    X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask)) \
    X(void, StencilMask, (GLuint mask), (mask)) \
    X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass)) \
    X(void, TexCoord1d, (GLdouble s), (s)) \
    X(void, TexCoord1dv, (const GLdouble *v), (v)) \
    X(void, TexCoord1f, (GLfloat s), (s)) \
    X(void, TexCoord1fv, (const GLfloat *v), (v)) \
    X(void, TexCoord1i, (GLint s), (s)) \
    X(void, TexCoord1iv, (const GLint *v), (v)) \
    X(void, TexCoord1s, (GLshort s), (s)) \
    X(void, TexCoord1sv, (const GLshort *v), (v)) \
    X(void, TexCoord2d, (GLdouble s, GLdouble t), (s, t)) \
    X(void, TexCoord2dv, (const GLdouble *v), (v)) \
    X(void, TexCoord2f, (GLfloat s, GLfloat t), (s, t)) \
    X(void, TexCoord2fv, (const GLfloat *v), (v)) \
    X(void, TexCoord2i, (GLint s, GLint t), (s, t)) \
    X(void, TexCoord2iv, (const GLint *v), (v)) \
    X(void, TexCoord2s, (GLshort s, GLshort t), (s, t)) \
    X(void, TexCoord2sv, (const GLshort *v), (v)) \
    X(void, TexCoord3d, (GLdouble s, GLdouble t, GLdouble r), (s, t, r)) \
    X(void, TexCoord3dv, (const GLdouble *v), (v)) \
    X(void, TexCoord3f, (GLfloat s, GLfloat t, GLfloat r), (s, t, r)) \
    X(void, TexCoord3fv, (const GLfloat *v), (v)) \
    X(void, TexCoord3i, (GLint s, GLint t, GLint r), (s, t, r)) \
    X(void, TexCoord3iv, (const GLint *v), (v)) \
    X(void, TexCoord3s, (GLshort s, GLshort t, GLshort r), (s, t, r)) \
    X(void, TexCoord3sv, (const GLshort *v), (v)) \
    X(void, TexCoord4d, (GLdouble s, GLdouble t, GLdouble r, GLdouble q), (s, t, r, q)) \
    X(void, TexCoord4dv, (const GLdouble *v), (v)) \
    X(void, TexCoord4f, (GLfloat s, GLfloat t, GLfloat r, GLfloat q), (s, t, r, q)) \
    X(void, TexCoord4fv, (const GLfloat *v), (v)) \
    X(void, TexCoord4i, (GLint s, GLint t, GLint r, GLint q), (s, t, r, q)) \
    X(void, TexCoord4iv, (const GLint *v), (v)) \
    X(void, TexCoord4s, (GLshort s, GLshort t, GLshort r, GLshort q), (s, t, r, q)) \
    X(void, TexCoord4sv, (const GLshort *v), (v)) \
    X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer), (size, type, stride, pointer)) \
    X(void, TexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
    X(void, TexEnvfv, (GLenum target, GLenum pname, const GLfloat *params), (target, pname, params)) \
    X(void, TexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
    X(void, TexEnviv, (GLenum target, GLenum pname, const GLint *params), (target, pname, params)) \
    X(void, TexGend, (GLenum coord, GLenum pname, GLdouble param), (coord, pname, param)) \
    X(void, TexGendv, (GLenum coord, GLenum pname, const GLdouble *params), (coord, pname, params)) \
    X(void, TexGenf, (GLenum coord, GLenum pname, GLfloat param), (coord, pname, param)) \
    X(void, TexGenfv, (GLenum coord, GLenum pname, const GLfloat *params), (coord, pname, params)) \
    X(void, TexGeni, (GLenum coord, GLenum pname, GLint param), (coord, pname, param)) \
    X(void, TexGeniv, (GLenum coord, GLenum pname, const GLint *params), (coord, pname, params)) \
    X(void, TexImage1D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border, GLenum format, GLenum type, const GLvoid *pixels), (target, level, internalformat, width, border, format, type, pixels)) \
    X(void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid *pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
    X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
    X(void, TexParameterfv, (GLenum target, GLenum pname, const GLfloat *params), (target, pname, params)) \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
    X(void, TexParameteriv, (GLenum target, GLenum pname, const GLint *params), (target, pname, params)) \
    X(void, TexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type, const GLvoid *pixels), (target, level, xoffset, width, format, type, pixels)) \
    X(void, TexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
    X(void, Translated, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(void, Translatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(void, Vertex2d, (GLdouble x, GLdouble y), (x, y)) \
    X(void, Vertex2dv, (const GLdouble *v), (v)) \
    X(void, Vertex2f, (GLfloat x, GLfloat y), (x, y)) \
    X(void, Vertex2fv, (const GLfloat *v), (v)) \
    X(void, Vertex2i, (GLint x, GLint y), (x, y)) \
    X(void, Vertex2iv, (const GLint *v), (v)) \
    X(void, Vertex2s, (GLshort x, GLshort y), (x, y)) \
    X(void, Vertex2sv, (const GLshort *v), (v)) \
    X(void, Vertex3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(void, Vertex3dv, (const GLdouble *v), (v)) \
    X(void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(void, Vertex3fv, (const GLfloat *v), (v)) \
    X(void, Vertex3i, (GLint x, GLint y, GLint z), (x, y, z)) \
    X(void, Vertex3iv, (const GLint *v), (v)) \
    X(void, Vertex3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) \
    X(void, Vertex3sv, (const GLshort *v), (v)) \
    X(void, Vertex4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w), (x, y, z, w)) \
    X(void, Vertex4dv, (const GLdouble *v), (v)) \
    X(void, Vertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) \
    X(void, Vertex4fv, (const GLfloat *v), (v)) \
    X(void, Vertex4i, (GLint x, GLint y, GLint z, GLint w), (x, y, z, w)) \
    X(void, Vertex4iv, (const GLint *v), (v)) \
    X(void, Vertex4s, (GLshort x, GLshort y, GLshort z, GLshort w), (x, y, z, w)) \
    X(void, Vertex4sv, (const GLshort *v), (v)) \
    X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer), (size, type, stride, pointer)) \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))


// A literal that does not follow the table: adding or removing a row changes the number of
// pointers but not this value, so both must be edited together.
#define KGL_NUM_ENTRY_POINTS 334

// The row for Clear expands to extern void(KGL_APIENTRY *kglClear)(GLbitfield mask); with its own
// semicolon. The parameter list is one macro argument because it stands in brackets, and args goes
// unused here.
#define KGL_DECLARE_POINTER(ret, name, params, args) extern ret(KGL_APIENTRY *kgl##name) params;
// Makes the variables themselves, so the table may be expanded with it in just one source file of
// a program, or the linker finds duplicates. At file scope the pointers start as NULL and must be
// filled before the first GL call.
#define KGL_DEFINE_POINTER(ret, name, params, args) ret(KGL_APIENTRY *kgl##name) params;
// Each row becomes a declaration here, so a new entry point needs only its row in the table to be
// callable from files that include this header.
KGL_ENTRY_POINTS(KGL_DECLARE_POINTER)

// Extension functions: NULL while the extension is missing or switched off; the renderer tests
// them for presence. Never logged.
extern void(KGL_APIENTRY *kglActiveTextureARB)(GLenum texture);
// Chooses the unit for kglTexCoordPointer and the texture coordinate array switch. The active unit
// for binding and enabling textures is a separate selection, so setting up a second stage needs
// both calls.
extern void(KGL_APIENTRY *kglClientActiveTextureARB)(GLenum texture);
// Names its unit in the call and leaves the active unit alone, so it can be used between kglBegin
// and kglEnd, where changing the active unit is not allowed.
extern void(KGL_APIENTRY *kglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
// Promises that elements first to first + count - 1 of the enabled arrays stay unchanged until the
// unlock, so the driver may transform them once and reuse them across draw calls. Arrays must be
// written before the lock.
extern void(KGL_APIENTRY *kglLockArraysEXT)(GLint first, GLsizei count);
// Ends the promise made by the lock. It must come before the arrays are written again, or the
// driver may draw from its older copy.
extern void(KGL_APIENTRY *kglUnlockArraysEXT)(void);

// == the platform's GL window layer
// GLimp_Init returns only with a window, a current context and glConfig filled (else a fatal
// error); GLimp_Shutdown undoes all of it and clears glConfig and glState, and is harmless when
// nothing was started.
void GLimp_Init(void);
// With the context gone, no kgl call may follow until GLimp_Init has run again, and textures and
// display lists have to be created anew.
void GLimp_Shutdown(void);
// After a swap the contents of the back buffer are undefined, so the next frame cannot rely on
// finding the previous picture there.
void GLimp_EndFrame(void);  // on the thread that holds the context: swap, then the call log's frame count
// An array parameter is really a pointer, so the compiler does not check the 256. Each table needs
// an entry for each input level from 0 to 255; red[i] = i leaves red unchanged.
void GLimp_SetGamma(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]);
// Takes one finished string and no format arguments, so the caller composes the text beforehand.
void GLimp_WriteLog(const char *text);  // a comment line in the call log while it is open

// The render thread: the context moves with each command list handed over. With the thread
// running, the front end calls GLimp_WaitForRenderer before each hand-off and before any GL work
// of its own, and stops the thread by handing over NULL.
bool GLimp_StartRenderThread(void (*function)(void));
// Its counterpart is GLimp_HandOffCommands. NULL is reserved as the stop signal, so a frame
// without work still needs a real list.
void *GLimp_RenderThreadWait(void);  // render thread: the next command list, NULL to stop
// A GL context can be current on only one thread at a time, and GL calls on a thread without it do
// not work. Calling this first is what makes GL work by the front end legal.
void GLimp_WaitForRenderer(void);    // main thread: the render thread is idle, the context is ours
// Only a pointer is passed and no size, so the list must stay valid and unchanged until the next
// GLimp_WaitForRenderer returns. The front end therefore has to build its next list in other
// memory in the meantime.
void GLimp_HandOffCommands(void *data);
