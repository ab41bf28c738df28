// The precompiler: directives, defines with parameters, conditional text, includes and joined
// strings over a stack of lexers. Bot data readers pull their tokens from a precomp_source_t.
// Directive expressions are evaluated in l_precomp_expr.cpp.
#pragma once

#include "botlib/l_script.h"

#define DEFINE_HASH_SIZE 1024
#define MAX_DEFINE_PARAMS 128
// Expansions the read of one token may perform before it is taken for defines that expand into
// each other.
#define MAX_DEFINE_EXPANSIONS 1024
// Tokens a source may hold pushed back and expanded but not yet read: defines that grow with every
// token read, or bodies that repeat long arguments, would otherwise take all memory.
#define MAX_PENDING_TOKENS 16384

#define INDENT_IF 1
#define INDENT_ELSE 2
#define INDENT_ELIF 3
#define INDENT_IFDEF 4
#define INDENT_IFNDEF 5

typedef struct precomp_define_s {
    char *name;
    int numparms;
    token_t *parms;   // name tokens
    token_t *tokens;  // the body
    struct precomp_define_s *hashnext;
    struct precomp_define_s *next;  // the global define list
} precomp_define_t;

typedef struct cond_frame_s {
    int type;  // INDENT_*
    int skip;  // 0 or 1
    lexer_t *lexer;  // on top when the frame was opened
    struct cond_frame_s *next;
} cond_frame_t;

typedef struct precomp_source_s {
    char filename[65];  // the first 64 characters of the name
    lexer_t *scriptstack;  // top: the file being read
    token_t *tokens;       // pushed back, read before the lexers
    int numtokens;         // in that list, up to MAX_PENDING_TOKENS
    precomp_define_t **definehash;
    cond_frame_t *indentstack;  // innermost first
    int skip;  // frames skipping; text is dropped while above 0
    int expansions;  // for the current token, up to MAX_DEFINE_EXPANSIONS
    // since a token last came from a file, up to MAX_PENDING_TOKENS: defines that expand into each
    // other, each expansion giving a token, would otherwise give tokens for ever
    int chainExpansions;
    token_t token;  // the last token returned
} precomp_source_t;

void Precomp_SetBaseFolder(const char *path);
precomp_source_t *Precomp_LoadSourceFile(const char *filename);
// A bot data file under "botfiles"; when it cannot be opened, "counldn't load %s" is printed and the
// answer is none.
precomp_source_t *Precomp_LoadBotFile(const char *filename);
void Precomp_FreeSource(precomp_source_t *source);
int Precomp_ReadToken(precomp_source_t *source, token_t *token);
int Precomp_ExpectAnyToken(precomp_source_t *source, token_t *token);
int Precomp_ExpectTokenString(precomp_source_t *source, const char *string);
int Precomp_ExpectTokenType(precomp_source_t *source, int type, int subtype, token_t *token);
int Precomp_CheckTokenString(precomp_source_t *source, const char *string);
void Precomp_UnreadLastToken(precomp_source_t *source);
int Precomp_AddGlobalDefine(const char *string);
void Precomp_RemoveAllGlobalDefines(void);
void Precomp_SourceError(precomp_source_t *source, const char *fmt, ...) V_PRINTF(2, 3);
void Precomp_SourceWarning(precomp_source_t *source, const char *fmt, ...) V_PRINTF(2, 3);

// == shared with the expression evaluator
int Precomp_ReadSourceToken(precomp_source_t *source, token_t *token);
void Precomp_UnreadSourceToken(precomp_source_t *source, token_t *token);
int Precomp_ReadLine(precomp_source_t *source, token_t *token);
precomp_define_t *Precomp_FindHashedDefine(precomp_define_t **definehash, const char *name);
int Precomp_ExpandDefineIntoSource(precomp_source_t *source, token_t *deftoken, precomp_define_t *define);
token_t *Precomp_CopyToken(token_t *token);
void Precomp_FreeToken(token_t *token);
// A token's float value in 32 bits; beyond the float range an infinity of its sign.
float Precomp_NarrowFloat(double f);

// == source handles of the game modules (l_precomp_handle.cpp)

#define MAX_SOURCEFILES 64  // handles 1..63; slot 0 is never used

// The token record handed to a game module; its layout is the modules' own.
typedef struct precomp_token_s {
    int32_t type;     // TOKEN_*
    int32_t subtype;  // NUMBER_* bits, punctuation code or length
    int32_t intvalue;
    float floatvalue;
    char string[MAX_TOKEN];
} precomp_token_t;

int Precomp_LoadSourceHandle(const char *filename);
int Precomp_FreeSourceHandle(int handle);
int Precomp_ReadTokenHandle(int handle, precomp_token_t *pc_token);
// filename receives at most 64 characters and the terminator
int Precomp_SourceFileAndLine(int handle, char *filename, int *line);
// At library shutdown: prints every handle still open; the sources stay open.
void Precomp_CheckOpenHandles(void);

// A name read from outside stays inside the folder it is opened from: no parent steps, drive
// letters or absolute paths.
bool Precomp_SafePath(const char *path);

int Precomp_Evaluate(precomp_source_t *source, int32_t *intvalue, double *floatvalue, int integer);
int Precomp_DollarEvaluate(precomp_source_t *source, int32_t *intvalue, double *floatvalue, int integer);
int Precomp_EvaluateTokens(precomp_source_t *source, token_t *tokens, int32_t *intvalue, double *floatvalue,
                           int integer);
