// Reading a bytecode file "vm/<name>.vvm": the header checks and the data image with its jump
// targets. The file is outside input (modules come in downloaded paks): every offset and length is
// checked against the file before use. The code segment is turned into runnable form elsewhere.
#include "vm_local.h"

static int32_t VM_Get32(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

int32_t VM_ImageSize(const vmHeader_t *header) {
    int64_t total = (int64_t)header->dataLength + header->litLength + header->bssLength;
    int64_t size = 1;
    while (size < total) size <<= 1;
    return (int32_t)size;
}

// Whether a header read from a file of length bytes describes segments that lie inside it.
static bool VM_HeaderFits(const vmHeader_t *h, int headerSize, int length) {
    if (h->instructionCount <= 0 || h->codeLength < 1 || h->instructionCount > h->codeLength) return false;
    if (h->dataLength < 0 || h->litLength < 0 || h->bssLength < 0 || h->jumpTargetsLength < 0) return false;
    if (h->codeOffset < headerSize || h->dataOffset < headerSize) return false;
    if ((int64_t)h->codeOffset + h->codeLength > length) return false;
    int64_t dataEnd = (int64_t)h->dataOffset + h->dataLength + h->litLength + h->jumpTargetsLength;
    if (dataEnd > length) return false;
    return (int64_t)h->dataLength + h->litLength + h->bssLength <= MAX_VM_IMAGE;
}

byte *VM_LoadBytecode(vm_t *vm, bool allocate) {
    char filename[MAX_VPATH];
    Com_sprintf(filename, sizeof(filename), "vm/%s.vvm", vm->name);
    Com_Printf("Loading vm file %s...\n", filename);
    void *buffer;
    int length = FS_ReadFile(filename, &buffer);
    if (length < 0 || !buffer) {
        Com_Printf("Failed.\n");
        VM_Free(vm);
        return NULL;
    }
    byte *file = (byte *)buffer;

    vmHeader_t h;
    memset(&h, 0, sizeof(h));
    int32_t magic = length >= 4 ? VM_Get32(file) : 0;
    int headerSize = magic == VM_MAGIC_VER2 ? VM_HEADER_SIZE_VER2 : VM_HEADER_SIZE;
    if (magic == VM_MAGIC_VER2) Com_Printf("...which has vmMagic VM_MAGIC_VER2\n");
    if (magic != VM_MAGIC && magic != VM_MAGIC_VER2) {
        FS_FreeFile(file);
        VM_Free(vm);
        Com_Error(ERR_FATAL, "%s does not have a recognisable magic number in its header", filename);
    }
    bool fits = length >= headerSize && length <= MAX_VM_IMAGE;
    if (fits) {
        int32_t *fields = (int32_t *)&h;
        for (int i = 0; i < headerSize / 4; i++) fields[i] = VM_Get32(file + 4 * i);
        fits = VM_HeaderFits(&h, headerSize, length);
    }
    if (!fits) {
        FS_FreeFile(file);
        VM_Free(vm);
        Com_Error(ERR_FATAL, "%s has bad header", filename);
    }

    int32_t imageSize = VM_ImageSize(&h);
    if (allocate) {
        vm->header = h;
        vm->dataImage = (byte *)Hunk_Alloc(imageSize + VM_IMAGE_SLACK, h_high);
        vm->dataMask = imageSize - 1;
    } else {
        // The code, its offsets and the image stay: a file laid out otherwise cannot be loaded into them.
        if (memcmp(&h, &vm->header, sizeof(h)) != 0) {
            Com_Printf("%s has changed since it was loaded\n", filename);
            FS_FreeFile(file);
            return NULL;
        }
        memset(vm->dataImage, 0, imageSize + VM_IMAGE_SLACK);
    }
    memcpy(vm->dataImage, file + h.dataOffset, h.dataLength + h.litLength);

    if (magic == VM_MAGIC_VER2) {
        vm->jumpTargetCount = h.jumpTargetsLength / 4;
        Com_Printf("Loading %d jump table targets\n", vm->jumpTargetCount);
        if (allocate) {
            vm->jumpTargets = (int32_t *)Hunk_Alloc(h.jumpTargetsLength, h_high);
        } else {
            memset(vm->jumpTargets, 0, h.jumpTargetsLength);
        }
        const byte *table = file + h.dataOffset + h.dataLength + h.litLength;
        for (int i = 0; i < vm->jumpTargetCount; i++) vm->jumpTargets[i] = VM_Get32(table + 4 * i);
    }
    return file;
}
