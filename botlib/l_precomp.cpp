// The precompiler: the raw token stream over the include stack, directives, conditional frames,
// defines with parameters and their expansion, joined strings and the global defines that every
// new source copies.
#include "botlib/l_precomp.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "common/common.h"

#include <float.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Turns the text of a stack of files into a stream of tokens. Raw tokens come first from a
// pushed-back list, then from the lexer on top of the include stack. Above that, one loop carries
// out directives, drops skipped text and puts expanded defines back on the same list, so their
// tokens are scanned again. The outermost read joins neighbouring strings and remembers its result
// for pushing back. A source owns its lexers, pending tokens, conditional frames and copies of the
// defines until Precomp_FreeSource; the global list below outlives it.
static precomp_define_t *precomp_globaldefines;  // most recently added first

// == messages

static void Precomp_Message(precomp_source_t *source, int level, const char *fmt, va_list ap) {
    char text[1024];
    // Text beyond 1023 characters is cut. The caller starts and ends ap.
    vsnprintf(text, sizeof(text), fmt, ap);
    lexer_t *lexer = source->scriptstack;
    botimport.Print(level, "file %s, line %d: %s\n", lexer ? lexer->filename : source->filename,
                    lexer ? lexer->line : 0, text);
}

void Precomp_SourceError(precomp_source_t *source, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Precomp_Message(source, PL_ERROR, fmt, ap);
    va_end(ap);
}

void Precomp_SourceWarning(precomp_source_t *source, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Precomp_Message(source, PL_WARNING, fmt, ap);
    va_end(ap);
}

// == tokens

token_t *Precomp_CopyToken(token_t *token) {
    token_t *t = (token_t *)BotGetMemory(sizeof(token_t));
    if (!t) Com_Error(ERR_FATAL, "out of token space\n");
    *t = *token;
    // The copy must not keep the link of the list the original was on, or freeing one list would
    // run on into the other.
    t->next = nullptr;
    return t;
}

void Precomp_FreeToken(token_t *token) { BotFreeMemory(token); }

// Converting a double beyond the float range is undefined in C++, so such values become an
// infinity of the same sign first. A NaN fails both comparisons and goes through the cast.
float Precomp_NarrowFloat(double f) {
    if (f > FLT_MAX) return HUGE_VALF;
    if (f < -FLT_MAX) return -HUGE_VALF;
    return (float)f;
}

static void Precomp_FreeTokens(token_t *t) {
    while (t) {
        // The link is read before the token that holds it is freed.
        token_t *next = t->next;
        Precomp_FreeToken(t);
        t = next;
    }
}

static bool Precomp_IsPunct(const token_t *t, const char *s) {
    return t->type == TOKEN_PUNCTUATION && !strcmp(t->string, s);
}

// Frames of a lexer that leaves the stack go with it: a frame naming a freed lexer could match a
// later lexer at the same address.
static void Precomp_PopLexerFrames(precomp_source_t *source, lexer_t *lexer, bool warn) {
    // Frames are tagged with the lexer on top when they are pushed, so those of an included file
    // lie together above its includer's. The loop stops at the first frame of another lexer.
    while (source->indentstack && source->indentstack->lexer == lexer) {
        cond_frame_t *f = source->indentstack;
        if (warn) Precomp_SourceWarning(source, "missing #endif");
        // Takes the frame's share off the sum, so a skipping block left open in an included file
        // does not go on hiding the text of its includer.
        source->skip -= f->skip;
        source->indentstack = f->next;
        BotFreeMemory(f);
    }
}

int Precomp_ReadSourceToken(precomp_source_t *source, token_t *token) {
    // Pushed-back tokens and expansions come before file text. The token is copied out and its
    // list block freed, so the caller never owns a list node.
    if (source->tokens) {
        token_t *t = source->tokens;
        *token = *t;
        source->tokens = t->next;
        source->numtokens--;
        token->next = nullptr;
        Precomp_FreeToken(t);
        return 1;
    }
    for (;;) {
        lexer_t *lexer = source->scriptstack;
        if (!lexer) return 0;
        if (Lex_ReadToken(lexer, token)) return 1;
        // A failed read can mean the end of the text or an error in it. The missing #endif warning
        // is given just for the end.
        bool end = Lex_EndOfText(lexer);
        // The outermost lexer stays on the stack when it runs out, so later messages still have a
        // file and line and further reads simply fail again.
        if (!lexer->next) {
            if (end) Precomp_PopLexerFrames(source, lexer, true);
            return 0;
        }
        // The frames must go before Lex_Free, as they are found by comparing with this lexer's
        // address. The loop then continues in the includer, just after its #include.
        Precomp_PopLexerFrames(source, lexer, end);
        source->scriptstack = lexer->next;
        Lex_Free(lexer);
    }
}

// The list is last in, first out: to have A read before B, push B first and then A. The caller's
// token is copied and stays its own.
void Precomp_UnreadSourceToken(precomp_source_t *source, token_t *token) {
    token_t *t = Precomp_CopyToken(token);
    t->next = source->tokens;
    source->tokens = t;
    source->numtokens++;
}

// Reads one token of the current line. A result of 0 means the line or the input has ended, and
// the first token of the next line is then back on the list for the main loop.
int Precomp_ReadLine(precomp_source_t *source, token_t *token) {
    int crossline = 0;
    for (;;) {
        if (!Precomp_ReadSourceToken(source, token)) return 0;
        if (token->linescrossed > crossline) {
            Precomp_UnreadSourceToken(source, token);
            return 0;
        }
        crossline = 0;
        if (token->type == TOKEN_PUNCTUATION && token->subtype == P_BACKSLASH) {
            // A backslash allows the next token to have crossed one line. With an empty line after
            // the backslash, linescrossed is 2 and the directive ends there.
            crossline = 1;
            continue;
        }
        return 1;
    }
}

// == defines

static int Precomp_NameHash(const char *name) {
    uint32_t h = 0;  // unsigned arithmetic wraps like the signed 32-bit sum it stands for
    // Characters are weighted by position, so "ab" and "ba" differ: 97 * 119 + 98 * 120 = 23303
    // against 98 * 119 + 97 * 120 = 23302.
    for (int i = 0; name[i]; i++) h += (uint32_t)(int32_t)(signed char)name[i] * (uint32_t)(119 + i);
    int32_t s = (int32_t)h;
    // The shifts mix higher bits into the low ones that the mask keeps. The mask also makes the
    // index non-negative when s is negative.
    return (s ^ (s >> 10) ^ (s >> 20)) & (DEFINE_HASH_SIZE - 1);
}

static void Precomp_AddDefineToHash(precomp_define_t *define, precomp_define_t **definehash) {
    int h = Precomp_NameHash(define->name);
    // New defines go to the front of their bucket, so the lookup meets the latest one first.
    define->hashnext = definehash[h];
    definehash[h] = define;
}

precomp_define_t *Precomp_FindHashedDefine(precomp_define_t **definehash, const char *name) {
    for (precomp_define_t *d = definehash[Precomp_NameHash(name)]; d; d = d->hashnext)
        if (!strcmp(d->name, name)) return d;
    return nullptr;
}

static precomp_define_t *Precomp_AllocDefine(const char *name) {
    size_t len = strlen(name);
    // Define and name share one block, and the clearing gives empty lists, no parameters and null
    // links.
    precomp_define_t *d = (precomp_define_t *)BotGetClearedMemory((int)(sizeof(precomp_define_t) + len + 1));
    if (!d) Com_Error(ERR_FATAL, "out of token space\n");
    d->name = (char *)(d + 1);
    memcpy(d->name, name, len + 1);
    return d;
}

// The define must already be out of its hash table or list, since nothing is unlinked here. The
// name goes with the define's own block.
static void Precomp_FreeDefine(precomp_define_t *define) {
    Precomp_FreeTokens(define->parms);
    Precomp_FreeTokens(define->tokens);
    BotFreeMemory(define);
}

static token_t *Precomp_CopyTokens(token_t *list) {
    // link points at the place where the next copy belongs, first the head and then the last
    // copy's next, which keeps the order without a special case for the first token.
    token_t *first = nullptr, **link = &first;
    for (; list; list = list->next) {
        *link = Precomp_CopyToken(list);
        link = &(*link)->next;
    }
    return first;
}

// Parameters and body are copied token by token, so original and copy can be freed independently.
// Both links stay null until the caller puts the copy into a table.
static precomp_define_t *Precomp_CopyDefine(precomp_define_t *define) {
    precomp_define_t *d = Precomp_AllocDefine(define->name);
    d->numparms = define->numparms;
    d->parms = Precomp_CopyTokens(define->parms);
    d->tokens = Precomp_CopyTokens(define->tokens);
    return d;
}

// The position found here is also the index into the argument array of Precomp_ExpandDefine; -1
// means the name is no parameter.
static int Precomp_FindDefineParm(precomp_define_t *define, const char *name) {
    int i = 0;
    for (token_t *p = define->parms; p; p = p->next, i++)
        if (!strcmp(p->string, name)) return i;
    return -1;
}

// Reads the arguments of a define with parameters; parms[i] (cleared by the caller) receives
// argument i, and what was read stays there for the caller to free also on failure.
static int Precomp_ReadDefineArgs(precomp_source_t *source, precomp_define_t *define, token_t **parms) {
    token_t token;
    if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_SourceError(source, "define %s missing parms", define->name);
        return 0;
    }
    // parms has room for MAX_DEFINE_PARAMS entries, so a define with more is refused before
    // anything is stored.
    if (define->numparms > MAX_DEFINE_PARAMS) {
        Precomp_SourceError(source, "define with more than %d parameters", MAX_DEFINE_PARAMS);
        return 0;
    }
    if (!Precomp_IsPunct(&token, "(")) {
        // The token after a define used without its parenthesis goes back, so the error does not
        // swallow it.
        Precomp_UnreadSourceToken(source, &token);
        Precomp_SourceError(source, "define %s missing parms", define->name);
        return 0;
    }
    int indent = 0;
    // Each round reads one argument. For F(a,b) round 0 stores a and stops at the comma, round 1
    // stores b, and the closing parenthesis sets done.
    for (int i = 0, done = 0; !done; i++) {
        if (i >= MAX_DEFINE_PARAMS) {
            Precomp_SourceError(source, "define %s with too many parms", define->name);
            return 0;
        }
        if (i >= define->numparms) {
            Precomp_SourceWarning(source, "define %s has too many parms", define->name);
            return 0;
        }
        token_t **link = &parms[i];
        bool lastcomma = true;
        for (;;) {
            if (!Precomp_ReadSourceToken(source, &token)) {
                Precomp_SourceError(source, "define %s incomplete", define->name);
                return 0;
            }
            if (Precomp_IsPunct(&token, ",") && indent <= 0) {
                // lastcomma is still true when nothing came before this comma. The argument stays
                // null, which later expands to no tokens; it is a warning and not an error.
                if (lastcomma) Precomp_SourceWarning(source, "too many comma's");
                break;
            }
            lastcomma = false;
            if (Precomp_IsPunct(&token, "(")) {
                indent++;
                continue;
            }
            if (Precomp_IsPunct(&token, ")") && --indent <= 0) {
                // numparms is at least 1 here, because the caller skips this function for defines
                // without parameters. Arguments that were not given stay null and expand to
                // nothing.
                if (!parms[define->numparms - 1]) Precomp_SourceWarning(source, "too few define parms");
                done = 1;
                break;
            }
            *link = Precomp_CopyToken(&token);
            link = &(*link)->next;
        }
    }
    return 1;
}

// Concatenates texts into dest (size MAX_TOKEN), cutting at 1023 characters.
static void Precomp_Append(char *dest, const char *src) {
    size_t len = strlen(dest);
    V_strncpyz(dest + len, src, (int)(MAX_TOKEN - len));
}

// Folds t2 into t1 and leaves freeing t2 to the caller. A name takes a name or a number, so ab and
// 12 give ab12; two strings become one; other pairs return 0.
static int Precomp_MergeTokens(token_t *t1, token_t *t2) {
    if (t1->type == TOKEN_NAME && (t2->type == TOKEN_NAME || t2->type == TOKEN_NUMBER)) {
        Precomp_Append(t1->string, t2->string);
        return 1;
    }
    if (t1->type == TOKEN_STRING && t2->type == TOKEN_STRING) {
        size_t len = strlen(t1->string);
        // Dropping the closing quote of the first string and skipping the opening quote of the
        // second turns "ab" and "cd" into "abcd".
        if (len) t1->string[len - 1] = 0;
        Precomp_Append(t1->string, t2->string + 1);
        return 1;
    }
    return 0;
}

// Appends a copy to the expansion being built, as long as the source can take its tokens.
static int Precomp_AddExpansionToken(precomp_source_t *source, precomp_define_t *define, token_t ***link,
                                     int *count, token_t *token) {
    // Counts what is already pending plus this expansion, and checks before copying, so a define
    // that doubles itself is stopped before it takes the memory.
    if (source->numtokens + ++*count > MAX_PENDING_TOKENS) {
        Precomp_SourceError(source, "define %s expands to more than MAX_PENDING_TOKENS = %d tokens waiting to be read",
                            define->name, MAX_PENDING_TOKENS);
        return 0;
    }
    **link = Precomp_CopyToken(token);
    *link = &(**link)->next;
    return 1;
}

static int Precomp_ExpandDefine(precomp_source_t *source, token_t *deftoken, precomp_define_t *define,
                                token_t **firsttoken) {
    token_t *parms[MAX_DEFINE_PARAMS];
    *firsttoken = nullptr;
    // Bounds the loops over parms to the array even for a define with more parameters, which
    // Precomp_ReadDefineArgs then refuses.
    int nparms = define->numparms < MAX_DEFINE_PARAMS ? define->numparms : MAX_DEFINE_PARAMS;
    for (int i = 0; i < nparms; i++) parms[i] = nullptr;
    if (define->numparms && !Precomp_ReadDefineArgs(source, define, parms)) {
        // A failed read may have stored some arguments already, and they belong to this function.
        for (int i = 0; i < nparms; i++) Precomp_FreeTokens(parms[i]);
        return 0;
    }

    token_t *first = nullptr, **link = &first;
    int count = 0, ok = 1;
    for (token_t *dt = define->tokens; dt && ok; dt = dt->next) {
        // Body tokens that name a parameter are replaced by the argument's tokens. With F(x) as x
        // + x, the call F(a b) gives a b + a b, copied anew for both places.
        int idx = dt->type == TOKEN_NAME ? Precomp_FindDefineParm(define, dt->string) : -1;
        if (idx >= 0) {
            for (token_t *pt = parms[idx]; pt && ok; pt = pt->next)
                ok = Precomp_AddExpansionToken(source, define, &link, &count, pt);
            continue;
        }
        if (dt->type == TOKEN_PUNCTUATION && !strcmp(dt->string, "#")) {
            // # needs a parameter name right after it. Otherwise it is dropped with a warning and
            // the token after it is handled as usual.
            idx = dt->next && dt->next->type == TOKEN_NAME ? Precomp_FindDefineParm(define, dt->next->string) : -1;
            if (idx < 0) {
                Precomp_SourceWarning(source, "stringizing operator without define parameter");
                continue;
            }
            // Starting from a copy of the parameter's token keeps its position data; type, text
            // and length are then replaced.
            token_t t = *dt->next;
            t.type = TOKEN_STRING;
            strcpy(t.string, "\"");
            // Token texts are joined without spaces, so the argument a + b becomes "a+b".
            for (token_t *pt = parms[idx]; pt; pt = pt->next) Precomp_Append(t.string, pt->string);
            Precomp_Append(t.string, "\"");
            // For a string token the subtype is the length with its quotes, as in
            // Precomp_ReadToken.
            t.subtype = (int)strlen(t.string);
            ok = Precomp_AddExpansionToken(source, define, &link, &count, &t);
            // Steps over the parameter name, which has been used up by the #.
            dt = dt->next;
            continue;
        }
        ok = Precomp_AddExpansionToken(source, define, &link, &count, dt);
    }
    // The expansion holds copies, so the arguments can go now, whether or not it succeeded.
    for (int i = 0; i < nparms; i++) Precomp_FreeTokens(parms[i]);
    if (!ok) {
        Precomp_FreeTokens(first);
        return 0;
    }

    // Joining with ## runs after the parameters are replaced, so it works on the arguments and not
    // on the parameter names.
    for (token_t *t = first; t;) {
        token_t *op = t->next;
        if (op && Precomp_IsPunct(op, "##") && op->next) {
            token_t *t2 = op->next;
            if (!Precomp_MergeTokens(t, t2)) {
                Precomp_SourceError(source, "can't merge %s with %s", t->string, t2->string);
                Precomp_FreeTokens(first);
                return 0;
            }
            t->next = t2->next;
            Precomp_FreeToken(op);
            Precomp_FreeToken(t2);
            // t stays where it is after a join, so a ## b ## c first becomes ab ## c and then abc.
            continue;
        }
        t = op;
    }
    (void)deftoken;
    *firsttoken = first;
    return 1;
}

int Precomp_ExpandDefineIntoSource(precomp_source_t *source, token_t *deftoken, precomp_define_t *define) {
    // Counts within one token request. It stops defines that name each other, such as A as B and B
    // as A, which would otherwise loop without ever giving a token.
    if (++source->expansions > MAX_DEFINE_EXPANSIONS) {
        Precomp_SourceError(source, "define %s expanded more than MAX_DEFINE_EXPANSIONS = %d times for one token",
                            define->name, MAX_DEFINE_EXPANSIONS);
        return 0;
    }
    // Counts until the pending list has run empty. With A as x B and B as x A, each request gets
    // its x after one expansion, so the count above never grows; this one does.
    if (++source->chainExpansions > MAX_PENDING_TOKENS) {
        Precomp_SourceError(source, "define %s expanded more than MAX_PENDING_TOKENS = %d times without a token of the file",
                            define->name, MAX_PENDING_TOKENS);
        return 0;
    }
    token_t *first;
    if (!Precomp_ExpandDefine(source, deftoken, define, &first) || !first) return 0;
    token_t *last = first;
    // numtokens must match the length of the list, as the limit in Precomp_AddExpansionToken
    // relies on it. The first token is counted here and the rest in the loop, which also finds the
    // tail.
    source->numtokens++;
    for (; last->next; last = last->next) source->numtokens++;
    // The expansion goes in front of what was pending, so it is read in place of the define's name
    // and before the text that followed it.
    last->next = source->tokens;
    source->tokens = first;
    return 1;
}

// == conditional frames

static void Precomp_PushIndent(precomp_source_t *source, int type, int skip) {
    cond_frame_t *f = (cond_frame_t *)BotGetMemory(sizeof(cond_frame_t));
    if (!f) Com_Error(ERR_FATAL, "out of token space\n");
    f->type = type;
    f->skip = skip;
    // Remembers the file that opened the block, so that a block cannot be closed from another
    // file.
    f->lexer = source->scriptstack;
    f->next = source->indentstack;
    source->indentstack = f;
    // source->skip is the number of frames that skip. Text is read while it is 0, so an inner #if
    // 1 within a skipped block stays skipped.
    source->skip += skip;
}

// Pops the innermost frame when it belongs to the file being read; *type 0 when there is none.
static void Precomp_PopIndent(precomp_source_t *source, int *type, int *skip) {
    *type = *skip = 0;
    cond_frame_t *f = source->indentstack;
    // An #endif in an included file finds its includer's frame here and leaves it alone; the
    // directive then reports itself as misplaced.
    if (!f || f->lexer != source->scriptstack) return;
    *type = f->type;
    *skip = f->skip;
    source->skip -= f->skip;
    source->indentstack = f->next;
    BotFreeMemory(f);
}

// == directives

static int Precomp_Directive_undef(precomp_source_t *source) {
    // Returning success is enough in skipped text: the main loop drops the rest of the line token
    // by token.
    if (source->skip > 0) return 1;
    token_t token;
    if (!Precomp_ReadLine(source, &token)) {
        Precomp_SourceError(source, "undef without name");
        return 0;
    }
    if (token.type != TOKEN_NAME) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_SourceError(source, "expected name, found %s", token.string);
        return 0;
    }
    // link walks the pointers that lead to the defines, so the bucket's head and a later entry are
    // removed by the same assignment. A name that is not defined is no error.
    for (precomp_define_t **link = &source->definehash[Precomp_NameHash(token.string)]; *link;
         link = &(*link)->hashnext) {
        if (!strcmp((*link)->name, token.string)) {
            precomp_define_t *d = *link;
            *link = d->hashnext;
            Precomp_FreeDefine(d);
            break;
        }
    }
    return 1;
}

static token_t *Precomp_AppendCleared(token_t ***link, token_t *token) {
    token_t *t = Precomp_CopyToken(token);
    t->whitespace_p = t->endwhitespace_p = nullptr;
    // A body token that still counted a crossed line, from a define continued with a backslash,
    // would look to Precomp_ReadLine like the start of a new line wherever it is expanded.
    t->linescrossed = 0;
    **link = t;
    *link = &t->next;
    return t;
}

static int Precomp_Directive_define(precomp_source_t *source) {
    if (source->skip > 0) return 1;
    token_t token;
    if (!Precomp_ReadLine(source, &token)) {
        Precomp_SourceError(source, "#define without name");
        return 0;
    }
    if (token.type != TOKEN_NAME) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_SourceError(source, "expected name after #define, found %s", token.string);
        return 0;
    }
    if (Precomp_FindHashedDefine(source->definehash, token.string)) {
        Precomp_SourceWarning(source, "redefinition of %s", token.string);
        // The #undef code reads the name itself, so it is put back first, and that read takes it
        // off the list again.
        Precomp_UnreadSourceToken(source, &token);
        if (!Precomp_Directive_undef(source)) return 0;
    }
    precomp_define_t *define = Precomp_AllocDefine(token.string);
    // Entered in the table before the rest is parsed, so on the error returns below the table
    // already owns the define and nothing needs freeing here.
    Precomp_AddDefineToHash(define, source->definehash);

    // A name alone on its line is a valid define with an empty body, enough for #ifdef.
    if (!Precomp_ReadLine(source, &token)) return 1;
    // Parameters need the parenthesis directly after the name, with no whitespace between. F(x)
    // has a parameter, while F (x) is a plain define whose body starts with the parenthesis.
    if (Precomp_IsPunct(&token, "(") && token.whitespace_p == token.endwhitespace_p) {
        token_t **link = &define->parms;
        if (!Precomp_ReadLine(source, &token)) {
            Precomp_SourceError(source, "expected define parameter");
            return 0;
        }
        if (!Precomp_IsPunct(&token, ")")) {
            for (;;) {
                if (token.type != TOKEN_NAME) {
                    Precomp_SourceError(source, "invalid define parameter");
                    return 0;
                }
                // Parameters are found by name, so with two of the same name the second could
                // never be reached.
                if (Precomp_FindDefineParm(define, token.string) >= 0) {
                    Precomp_SourceError(source, "two the same define parameters");
                    return 0;
                }
                Precomp_AppendCleared(&link, &token);
                define->numparms++;
                if (!Precomp_ReadLine(source, &token)) {
                    Precomp_SourceError(source, "define parameters not terminated");
                    return 0;
                }
                if (Precomp_IsPunct(&token, ")")) break;
                if (!Precomp_IsPunct(&token, ",")) {
                    Precomp_SourceError(source, "define not terminated");
                    return 0;
                }
                if (!Precomp_ReadLine(source, &token)) {
                    Precomp_SourceError(source, "expected define parameter");
                    return 0;
                }
            }
        }
        // A parameter list with nothing after it leaves an empty body.
        if (!Precomp_ReadLine(source, &token)) return 1;
    }
    int ok = 1;
    // link follows the end of the body while last keeps its final token for the ## check below.
    token_t **link = &define->tokens, *last = nullptr;
    do {
        // The define's own name is left out of its body, as it would expand into itself without
        // end. The directive then returns 0, though the define stays in the table.
        if (token.type == TOKEN_NAME && !strcmp(token.string, define->name)) {
            Precomp_SourceError(source, "recursive define (removed recursion)");
            ok = 0;
            // In a do-while loop, continue goes on to the condition, so the next token is read and
            // the body carries on after the dropped name.
            continue;
        }
        last = Precomp_AppendCleared(&link, &token);
    } while (Precomp_ReadLine(source, &token));
    // ## needs a token on both sides. last is set whenever the body is not empty, so the first
    // test also guards the second.
    if (define->tokens && (Precomp_IsPunct(define->tokens, "##") || Precomp_IsPunct(last, "##"))) {
        Precomp_SourceError(source, "define with misplaced ##");
        return 0;
    }
    return ok;
}

static int Precomp_Directive_if_def(precomp_source_t *source, int type) {
    token_t token;
    if (!Precomp_ReadLine(source, &token)) {
        Precomp_SourceError(source, "#ifdef without name");
        return 0;
    }
    if (token.type != TOKEN_NAME) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_SourceError(source, "expected name after #ifdef, found %s", token.string);
        return 0;
    }
    bool defined = Precomp_FindHashedDefine(source->definehash, token.string) != nullptr;
    // #ifdef skips when the name is missing, #ifndef when it is there. The frame is pushed inside
    // skipped text too, so that the matching #endif has something to pop.
    Precomp_PushIndent(source, type, type == INDENT_IFDEF ? !defined : defined);
    return 1;
}

static int Precomp_Directive_ifdef(precomp_source_t *source) { return Precomp_Directive_if_def(source, INDENT_IFDEF); }
static int Precomp_Directive_ifndef(precomp_source_t *source) { return Precomp_Directive_if_def(source, INDENT_IFNDEF); }

static int Precomp_Directive_if(precomp_source_t *source) {
    int32_t value;
    if (!Precomp_Evaluate(source, &value, nullptr, 1)) return 0;
    // The frame is pushed after the expression has been read, and a failed expression leaves none.
    Precomp_PushIndent(source, INDENT_IF, value == 0);
    return 1;
}

static int Precomp_Directive_elif(precomp_source_t *source) {
    int type, skip;
    Precomp_PopIndent(source, &type, &skip);
    if (!type || type == INDENT_ELSE) {
        Precomp_SourceError(source, "misplaced #elif");
        return 0;
    }
    int32_t value;
    if (!Precomp_Evaluate(source, &value, nullptr, 1)) return 0;
    Precomp_PushIndent(source, INDENT_ELIF, value == 0);
    return 1;
}

static int Precomp_Directive_else(precomp_source_t *source) {
    int type, skip;
    Precomp_PopIndent(source, &type, &skip);
    if (!type) {
        Precomp_SourceError(source, "misplaced #else");
        return 0;
    }
    if (type == INDENT_ELSE) {
        Precomp_SourceError(source, "#else after #else");
        return 0;
    }
    // The new frame takes the opposite of the one just popped: after #if 1, whose skip is 0, the
    // #else block gets skip 1.
    Precomp_PushIndent(source, INDENT_ELSE, !skip);
    return 1;
}

static int Precomp_Directive_endif(precomp_source_t *source) {
    int type, skip;
    // Popping also takes the frame's share out of source->skip, so reading resumes unless an
    // enclosing block still skips.
    Precomp_PopIndent(source, &type, &skip);
    if (!type) {
        Precomp_SourceError(source, "misplaced #endif");
        return 0;
    }
    return 1;
}

bool Precomp_SafePath(const char *path) {
    return path[0] != '/' && path[0] != '\\' && !strstr(path, "..") && !strchr(path, ':');
}

static void Precomp_ConvertPath(char *path) {
    // Works in place: out never gets ahead of in, since at most one character is written for each
    // one read.
    char *out = path;
    for (char *in = path; *in; in++) {
        bool sep = *in == '/' || *in == '\\';
        // Within a run of separators just the last one is written, always as a backslash, so
        // a//b/c becomes a\b\c.
        if (sep && (in[1] == '/' || in[1] == '\\')) continue;
        *out++ = sep ? '\\' : *in;
    }
    *out = 0;
}

static int Precomp_Directive_include(precomp_source_t *source) {
    // No file is opened from skipped text; the main loop drops the name that follows.
    if (source->skip > 0) return 1;
    token_t token;
    char path[MAX_TOKEN];
    // The name must come from the file that holds the directive: a file that ends inside its
    // own #include would otherwise be included again and again by what follows in its includer.
    lexer_t *from = source->scriptstack;
    int got = Precomp_ReadSourceToken(source, &token);
    if (source->scriptstack != from) {
        if (got) Precomp_UnreadSourceToken(source, &token);
        Precomp_SourceError(source, "#include without file name");
        return 0;
    }
    if (!got) {
        Precomp_SourceError(source, "#include without file name");
        return 0;
    }
    // A token from the next line is not the file name. It goes back so that reading can go on with
    // it.
    if (token.linescrossed > 0) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_SourceError(source, "#include without file name");
        return 0;
    }
    if (token.type == TOKEN_STRING) {
        Lex_StripDoubleQuotes(token.string);
        V_strncpyz(path, token.string, sizeof(path));
    } else if (Precomp_IsPunct(&token, "<")) {
        path[0] = 0;
        bool closed = false;
        for (;;) {
            int got = Precomp_ReadSourceToken(source, &token);
            if (source->scriptstack != from) {
                if (got) Precomp_UnreadSourceToken(source, &token);
                Precomp_SourceError(source, "#include without file name between < >");
                return 0;
            }
            if (!got) break;
            // A missing > ends the name at the end of the line. The text gathered so far is still
            // used, with a warning below.
            if (token.linescrossed > 0) {
                Precomp_UnreadSourceToken(source, &token);
                break;
            }
            if (Precomp_IsPunct(&token, ">")) {
                closed = true;
                break;
            }
            size_t len = strlen(path);
            // The name is put together from the texts of its tokens, without the spaces between
            // them, and cut at 63 characters. As len never exceeds 63, the size passed is at least
            // 1.
            V_strncpyz(path + len, token.string, (int)(64 - len));
        }
        if (!closed) Precomp_SourceWarning(source, "#include missing trailing >");
        if (!path[0]) {
            Precomp_SourceError(source, "#include without file name between < >");
            return 0;
        }
    } else {
        Precomp_SourceError(source, "#include without file name");
        return 0;
    }
    Precomp_ConvertPath(path);
    // Runs before the file is opened, so a refused name never reaches Lex_LoadFile.
    if (!Precomp_SafePath(path)) {
        Precomp_SourceError(source, "#include of %s refused: the name leaves the base folder", path);
        return 0;
    }
    lexer_t *lexer = Lex_LoadFile(path);
    if (!lexer) {
        Precomp_SourceError(source, "file %s not found", path);
        return 0;
    }
    // A file that is still open further down the stack would include itself without end. It is
    // compared by file name without case, freed and left out; returning 1 lets the source read on
    // after the error.
    for (lexer_t *l = source->scriptstack; l; l = l->next) {
        if (!V_stricmp(l->filename, lexer->filename)) {
            Precomp_SourceError(source, "%s recursively included", lexer->filename);
            Lex_Free(lexer);
            return 1;
        }
    }
    // From here raw text comes from the new file. The includer keeps its place and continues once
    // this lexer ends and is popped.
    lexer->next = source->scriptstack;
    source->scriptstack = lexer;
    return 1;
}

static int Precomp_Directive_line(precomp_source_t *source) {
    Precomp_SourceError(source, "#line directive not supported");
    return 0;
}

static int Precomp_Directive_error(precomp_source_t *source) {
    token_t token;
    // With no token to read, the message still needs a terminated text to print.
    if (!Precomp_ReadSourceToken(source, &token)) token.string[0] = 0;
    Precomp_SourceError(source, "#error directive: %s", token.string);
    return 0;
}

static int Precomp_Directive_pragma(precomp_source_t *source) {
    token_t token;
    Precomp_SourceWarning(source, "#pragma directive not supported");
    while (Precomp_ReadLine(source, &token)) {
    }
    return 1;
}

static int32_t Precomp_FloatToInt(double f) {
    // Casting a double outside the int range is undefined, so it is clamped. The open bounds still
    // admit -2147483648.5, which truncates to INT32_MIN. A NaN fails the range test too and gives
    // INT32_MAX.
    if (!(f > -2147483649.0 && f < 2147483648.0)) return f < 0 ? INT32_MIN : INT32_MAX;
    return (int32_t)f;
}

// Pushes the result back as a number token, and a "-" before it when negative.
static void Precomp_UnreadSignedValue(precomp_source_t *source, int32_t intvalue, double floatvalue, int integer) {
    token_t token;
    memset(&token, 0, sizeof(token));
    // The outermost lexer stays on the stack at its end, so there is one here even when the
    // expression was the last text of the file.
    lexer_t *lexer = source->scriptstack;
    token.line = lexer->line;
    token.whitespace_p = token.endwhitespace_p = lexer->script_p;
    token.type = TOKEN_NUMBER;
    bool negative;
    if (integer) {
        negative = intvalue < 0;
        // Subtracting in unsigned arithmetic gives the magnitude without overflow also for
        // INT32_MIN, printed as 2147483648. For -5 the text is 5 and the sign follows as a token
        // of its own.
        Com_sprintf(token.string, sizeof(token.string), "%u", negative ? 0u - (uint32_t)intvalue : (uint32_t)intvalue);
        token.subtype = NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG;
        token.intvalue = (uint32_t)intvalue;
        token.floatvalue = intvalue;
    } else {
        negative = floatvalue < 0;
        // The text keeps two decimals, so one third reads 0.33, while floatvalue below holds the
        // full number.
        Com_sprintf(token.string, sizeof(token.string), "%1.2f", fabs(floatvalue));
        token.subtype = NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG;
        token.intvalue = (uint32_t)Precomp_FloatToInt(floatvalue);
        token.floatvalue = floatvalue;
    }
    Precomp_UnreadSourceToken(source, &token);
    // The sign is pushed after the number and is therefore read before it.
    if (negative) {
        strcpy(token.string, "-");
        token.type = TOKEN_PUNCTUATION;
        token.subtype = P_SUB;
        Precomp_UnreadSourceToken(source, &token);
    }
}

// Shared by the four evaluating directives: dollar picks the evaluator and integer the kind of
// number. The value goes onto the pending list, so the main loop then delivers it as if it had
// been written in the text.
static int Precomp_EvalDirective(precomp_source_t *source, int dollar, int integer) {
    int32_t intvalue;
    double floatvalue;
    int ok = dollar ? Precomp_DollarEvaluate(source, &intvalue, &floatvalue, integer)
                    : Precomp_Evaluate(source, &intvalue, &floatvalue, integer);
    if (!ok) return 0;
    Precomp_UnreadSignedValue(source, intvalue, floatvalue, integer);
    return 1;
}

static int Precomp_Directive_eval(precomp_source_t *source) { return Precomp_EvalDirective(source, 0, 1); }
static int Precomp_Directive_evalfloat(precomp_source_t *source) { return Precomp_EvalDirective(source, 0, 0); }
static int Precomp_DollarDirective_evalint(precomp_source_t *source) { return Precomp_EvalDirective(source, 1, 1); }
static int Precomp_DollarDirective_evalfloat(precomp_source_t *source) { return Precomp_EvalDirective(source, 1, 0); }

struct directive_t {
    const char *name;
    int (*func)(precomp_source_t *source);
};

// Names are compared whole and with case by Precomp_ReadDirective. A handler returns 0 to make the
// running token read fail and 1 to let it continue.
static const directive_t precomp_directives[] = {
    {"if", Precomp_Directive_if},         {"ifdef", Precomp_Directive_ifdef},     {"ifndef", Precomp_Directive_ifndef},
    {"elif", Precomp_Directive_elif},     {"else", Precomp_Directive_else},       {"endif", Precomp_Directive_endif},
    {"include", Precomp_Directive_include}, {"define", Precomp_Directive_define}, {"undef", Precomp_Directive_undef},
    {"line", Precomp_Directive_line},     {"error", Precomp_Directive_error},     {"pragma", Precomp_Directive_pragma},
    {"eval", Precomp_Directive_eval},     {"evalfloat", Precomp_Directive_evalfloat},
};

static const directive_t precomp_dollardirectives[] = {
    {"evalint", Precomp_DollarDirective_evalint},
    {"evalfloat", Precomp_DollarDirective_evalfloat},
};

static int Precomp_ReadDirective(precomp_source_t *source, char sign, const directive_t *table, int count) {
    token_t token;
    if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_SourceError(source, "found %c without name", sign);
        return 0;
    }
    // The name must be on the same line as its sign. The token found instead opens the next line
    // and goes back.
    if (token.linescrossed > 0) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_SourceError(source, "found %c at end of line", sign);
        return 0;
    }
    if (token.type == TOKEN_NAME) {
        for (int i = 0; i < count; i++)
            if (!strcmp(table[i].name, token.string)) return table[i].func(source);
    }
    // For $ the unknown name is put back before the failure is reported, while for # it is
    // consumed.
    if (sign == '$') Precomp_UnreadSourceToken(source, &token);
    Precomp_SourceError(source, "unknown precompiler directive %s", token.string);
    return 0;
}

// == reading

// One token after directives, skipping and expansion; strings are not joined here.
static int Precomp_ReadUnjoinedToken(precomp_source_t *source, token_t *token) {
    // The first count starts anew with each request. The second is cleared just when nothing is
    // pending, so it spans the requests that are fed by one chain of expansions.
    source->expansions = 0;
    if (!source->tokens) source->chainExpansions = 0;
    for (;;) {
        if (!Precomp_ReadSourceToken(source, token)) return 0;
        // Directives are handled ahead of the skip test below, as a skipped block could otherwise
        // never see its #else or #endif.
        if (token->type == TOKEN_PUNCTUATION && token->string[0] == '#') {
            if (!Precomp_ReadDirective(source, '#', precomp_directives, (int)(sizeof(precomp_directives) / sizeof(precomp_directives[0]))))
                return 0;
            continue;
        }
        if (token->type == TOKEN_PUNCTUATION && token->string[0] == '$') {
            // 2 is the number of entries in the dollar table and must change with it.
            if (!Precomp_ReadDirective(source, '$', precomp_dollardirectives, 2)) return 0;
            continue;
        }
        // Comes before the define lookup, so names in skipped text are never expanded.
        if (source->skip > 0) continue;
        if (token->type == TOKEN_NAME) {
            precomp_define_t *define = Precomp_FindHashedDefine(source->definehash, token->string);
            if (define) {
                if (!Precomp_ExpandDefineIntoSource(source, token, define)) return 0;
                // The expansion is now pending, and the next round reads its first token, which
                // may itself be a define.
                continue;
            }
        }
        return 1;
    }
}

int Precomp_ReadToken(precomp_source_t *source, token_t *token) {
    if (!Precomp_ReadUnjoinedToken(source, token)) return 0;
    // a run of strings joins in a loop, so a long run cannot exhaust the stack
    while (token->type == TOKEN_STRING) {
        token_t next;
        // When nothing more can be read, the string gathered so far is still returned as a
        // success. The failure shows at the next call.
        if (!Precomp_ReadUnjoinedToken(source, &next)) break;
        if (next.type != TOKEN_STRING) {
            Precomp_UnreadSourceToken(source, &next);
            break;
        }
        size_t l1 = strlen(token->string), l2 = strlen(next.string);
        // Joining loses two quotes and needs one terminator: "ab" and "cd" have 4 characters each
        // with their quotes, and the result takes 4 + 4 - 2 + 1 = 7 bytes.
        if (l1 + l2 - 2 + 1 >= MAX_TOKEN) {
            Precomp_SourceError(source, "string longer than MAX_TOKEN %d\n", MAX_TOKEN);
            return 0;
        }
        // Writing starts on the closing quote of the first string and skips the opening quote of
        // the second, so the result has one pair of quotes and can be joined again.
        memcpy(token->string + l1 - 1, next.string + 1, l2);  // l2 - 1 characters and the terminator
        token->subtype = (int)strlen(token->string);
    }
    // Kept for Precomp_UnreadLastToken, in its final form after expansion and joining. A failed
    // read leaves the earlier token here.
    source->token = *token;
    source->token.next = nullptr;
    return 1;
}

int Precomp_ExpectAnyToken(precomp_source_t *source, token_t *token) {
    if (!Precomp_ReadToken(source, token)) {
        Precomp_SourceError(source, "couldn't read expected token");
        return 0;
    }
    return 1;
}

int Precomp_ExpectTokenString(precomp_source_t *source, const char *string) {
    token_t token;
    if (!Precomp_ReadToken(source, &token)) {
        Precomp_SourceError(source, "couldn't find expected %s", string);
        return 0;
    }
    // Compares the text alone and not the type. A string token carries its quotes, so "{" in
    // quotes does not pass for a brace.
    if (strcmp(token.string, string)) {
        Precomp_SourceError(source, "expected %s, found %s", string, token.string);
        return 0;
    }
    return 1;
}

int Precomp_ExpectTokenType(precomp_source_t *source, int type, int subtype, token_t *token) {
    if (!Precomp_ReadToken(source, token)) {
        Precomp_SourceError(source, "couldn't read expected token");
        return 0;
    }
    if (token->type != type) {
        Precomp_SourceError(source, "expected a %s, found %s", Lex_TypeName(type), token->string);
        return 0;
    }
    // The subtype is tested for numbers alone, and all requested bits must be set; 0 accepts any
    // number. For other types it is ignored.
    if (token->type == TOKEN_NUMBER && (token->subtype & subtype) != subtype) {
        char str[MAX_TOKEN] = "";
        // Builds the wording of the error: the base overwrites the buffer and the qualifiers are
        // appended, so NUMBER_DECIMAL with NUMBER_INTEGER reads "decimal integer".
        if (subtype & NUMBER_DECIMAL) strcpy(str, "decimal");
        if (subtype & NUMBER_HEX) strcpy(str, "hex");
        if (subtype & NUMBER_OCTAL) strcpy(str, "octal");
        if (subtype & NUMBER_BINARY) strcpy(str, "binary");
        if (subtype & NUMBER_LONG) strcat(str, " long");
        if (subtype & NUMBER_UNSIGNED) strcat(str, " unsigned");
        if (subtype & NUMBER_FLOAT) strcat(str, " float");
        if (subtype & NUMBER_INTEGER) strcat(str, " integer");
        Precomp_SourceError(source, "expected %s, found %s", str, token->string);
        return 0;
    }
    return 1;
}

int Precomp_CheckTokenString(precomp_source_t *source, const char *string) {
    token_t token;
    if (!Precomp_ReadToken(source, &token)) return 0;
    if (!strcmp(token.string, string)) return 1;
    // A token that does not match goes back and the next read delivers it. A match is consumed,
    // and 0 is also the answer when nothing could be read.
    Precomp_UnreadSourceToken(source, &token);
    return 0;
}

// Puts back the result of the last successful Precomp_ReadToken. One token is remembered, so a
// second call, or one after a failed Precomp_CheckTokenString, would queue the same token twice.
void Precomp_UnreadLastToken(precomp_source_t *source) { Precomp_UnreadSourceToken(source, &source->token); }

// == sources

void Precomp_SetBaseFolder(const char *path) { Lex_SetBaseFolder(path); }

// Takes over the lexer in both cases: it ends up on the new source's stack or is freed here, so
// callers must not free it after a null result.
static precomp_source_t *Precomp_NewSource(lexer_t *lexer, const char *name) {
    precomp_source_t *source = (precomp_source_t *)BotGetClearedMemory(sizeof(precomp_source_t));
    precomp_define_t **hash =
        (precomp_define_t **)BotGetClearedMemory(DEFINE_HASH_SIZE * (int)sizeof(precomp_define_t *));
    if (!source || !hash) {
        BotFreeMemory(source);
        BotFreeMemory(hash);
        Lex_Free(lexer);
        return nullptr;
    }
    V_strncpyz(source->filename, name, sizeof(source->filename));
    source->scriptstack = lexer;
    source->definehash = hash;
    return source;
}

precomp_source_t *Precomp_LoadSourceFile(const char *filename) {
    lexer_t *lexer = Lex_LoadFile(filename);
    if (!lexer) return nullptr;
    precomp_source_t *source = Precomp_NewSource(lexer, filename);
    if (!source) return nullptr;
    // The source gets its own copies, so an #undef or a new #define in a file changes neither the
    // global list nor other sources.
    for (precomp_define_t *d = precomp_globaldefines; d; d = d->next)
        Precomp_AddDefineToHash(Precomp_CopyDefine(d), source->definehash);
    return source;
}

precomp_source_t *Precomp_LoadBotFile(const char *filename) {
    // Set before the load and left set afterwards; the earlier folder is not restored.
    Precomp_SetBaseFolder("botfiles");
    precomp_source_t *source = Precomp_LoadSourceFile(filename);
    if (!source) botimport.Print(PL_ERROR, "counldn't load %s\n", filename);
    return source;
}

// Frees what the source owns, without warnings for blocks still open. The pointer is invalid
// afterwards, while the global defines stay, as the table held copies of them.
void Precomp_FreeSource(precomp_source_t *source) {
    while (source->scriptstack) {
        lexer_t *l = source->scriptstack;
        source->scriptstack = l->next;
        Lex_Free(l);
    }
    Precomp_FreeTokens(source->tokens);
    for (int i = 0; i < DEFINE_HASH_SIZE; i++) {
        while (source->definehash[i]) {
            precomp_define_t *d = source->definehash[i];
            source->definehash[i] = d->hashnext;
            Precomp_FreeDefine(d);
        }
    }
    while (source->indentstack) {
        cond_frame_t *f = source->indentstack;
        source->indentstack = f->next;
        BotFreeMemory(f);
    }
    // The table goes after the defines and the source last, since the loops above still read from
    // both.
    BotFreeMemory(source->definehash);
    BotFreeMemory(source);
}

// The string is what would follow #define, such as "NAME 1", and is run through that directive in
// a temporary source.
int Precomp_AddGlobalDefine(const char *string) {
    lexer_t *lexer = Lex_LoadMemory(string, (int)strlen(string), "*extern");
    if (!lexer) return 0;
    precomp_source_t *source = Precomp_NewSource(lexer, "*extern");
    if (!source) return 0;
    precomp_define_t *define = nullptr;
    if (Precomp_Directive_define(source)) {
        // A source from Precomp_NewSource starts without the global defines, so the one just read
        // is the single entry and the first filled bucket holds it.
        for (int i = 0; i < DEFINE_HASH_SIZE && !define; i++) {
            if (source->definehash[i]) {
                define = source->definehash[i];
                // Taken out of the table, or Precomp_FreeSource below would free it with the rest.
                // After a failed directive it stays in and is freed there.
                source->definehash[i] = define->hashnext;
            }
        }
    }
    Precomp_FreeSource(source);
    if (!define) return 0;
    // The old hash link belongs to the temporary table; the global list is chained through next
    // instead.
    define->hashnext = nullptr;
    define->next = precomp_globaldefines;
    precomp_globaldefines = define;
    return 1;
}

// Sources that are already loaded keep their own copies; those loaded later start without these
// defines.
void Precomp_RemoveAllGlobalDefines(void) {
    while (precomp_globaldefines) {
        precomp_define_t *d = precomp_globaldefines;
        precomp_globaldefines = d->next;
        Precomp_FreeDefine(d);
    }
}
