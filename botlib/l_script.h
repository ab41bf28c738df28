// The script lexer: turns one text (a bot data file, a define string, the map's entity text) into
// tokens with their values already converted. Directives and defines live in the precompiler,
// which stacks these lexers for included files.
#pragma once

#include "include/shared.h"

#include <stdint.h>

#define MAX_TOKEN 1024

#define TOKEN_STRING 1
#define TOKEN_LITERAL 2
#define TOKEN_NUMBER 3
#define TOKEN_NAME 4
#define TOKEN_PUNCTUATION 5

#define NUMBER_DECIMAL 0x0008
#define NUMBER_HEX 0x0100
#define NUMBER_OCTAL 0x0200
#define NUMBER_BINARY 0x0400
#define NUMBER_FLOAT 0x0800
#define NUMBER_INTEGER 0x1000
#define NUMBER_LONG 0x2000
#define NUMBER_UNSIGNED 0x4000

#define LEX_NO_STRING_JOIN 4  // adjacent strings stay separate tokens
#define LEX_NO_ESCAPES 8      // a backslash inside quotes is an ordinary character

// punctuation codes used outside the lexer
#define P_LOGIC_AND 5
#define P_LOGIC_OR 6
#define P_LOGIC_GEQ 7
#define P_LOGIC_LEQ 8
#define P_LOGIC_EQ 9
#define P_LOGIC_UNEQ 10
#define P_INC 16
#define P_DEC 17
#define P_RSHIFT 21
#define P_LSHIFT 22
#define P_MUL 26
#define P_DIV 27
#define P_MOD 28
#define P_ADD 29
#define P_SUB 30
#define P_BIN_AND 32
#define P_BIN_OR 33
#define P_BIN_XOR 34
#define P_BIN_NOT 35
#define P_LOGIC_NOT 36
#define P_LOGIC_GREATER 37
#define P_LOGIC_LESS 38
#define P_COLON 42
#define P_QUESTIONMARK 43
#define P_PARENTHESESOPEN 44
#define P_PARENTHESESCLOSE 45
#define P_BACKSLASH 50

typedef struct token_s {
    char string[MAX_TOKEN];
    int32_t type;        // TOKEN_*
    int32_t subtype;     // length, NUMBER_* bits or punctuation code 1..52
    uint32_t intvalue;   // numbers only
    double floatvalue;   // numbers only
    char *whitespace_p;  // where the white space before the token began
    char *endwhitespace_p;
    int line;         // of the token's first character
    int linescrossed;  // line ends since the previous token
    struct token_s *next;
} token_t;

typedef struct punct_entry_s {
    const char *p;
    int n;  // punctuation code
    struct punct_entry_s *next;  // next entry with the same first character
} punct_entry_t;

typedef struct lexer_s {
    char filename[1024];
    char *buffer;  // always zero-terminated
    char *script_p;
    char *end_p;
    char *lastscript_p;
    int line;  // from 1
    int lastline;
    int flags;  // LEX_*
    struct lexer_s *next;  // the precompiler's include stack
} lexer_t;

void Lex_SetBaseFolder(const char *path);
lexer_t *Lex_LoadFile(const char *filename);
lexer_t *Lex_LoadMemory(const char *ptr, int length, const char *name);
void Lex_Free(lexer_t *lexer);
void Lex_SetFlags(lexer_t *lexer, int flags);
int Lex_ReadToken(lexer_t *lexer, token_t *token);
int Lex_ExpectTokenType(lexer_t *lexer, int type, int subtype, token_t *token);
int Lex_EndOfText(lexer_t *lexer);
void Lex_StripDoubleQuotes(char *string);
void Lex_StripSingleQuotes(char *string);
void Lex_Error(lexer_t *lexer, const char *fmt, ...) V_PRINTF(2, 3);
void Lex_Warning(lexer_t *lexer, const char *fmt, ...) V_PRINTF(2, 3);

// the word of a token type in messages ("string" .. "punctuation")
const char *Lex_TypeName(int type);
