// Directive expressions of the precompiler: collecting the tokens of #if, #elif, #eval and the $
// forms, then parsing and evaluating them over fixed pools of values and operators, with integer
// and floating results side by side.
#include "botlib/l_precomp.h"

#include <string.h>

// Limits for one whole expression. A slot is not reused once its value has been folded away, so
// the 65th value or operator ends in an error even if few are live. Parentheses and the sign of a
// number take no slot.
#define MAX_EXPR_VALUES 64
#define MAX_EXPR_OPERATORS 64

// An operand and, once operators are applied, an intermediate result. Both number forms are
// carried through every step, and the caller picks one at the end.
typedef struct expr_value_s {
    int32_t intvalue;
    double floatvalue;
    int parentheses;
    struct expr_value_s *prev, *next;
} expr_value_t;

// An operator waiting to be applied. Deeper parentheses go before priority when the next one is
// chosen.
typedef struct expr_operator_s {
    int op;  // punctuation code
    int priority;
    int parentheses;
    struct expr_operator_s *prev, *next;
} expr_operator_t;

// Higher binds tighter, so * (15) is applied before + (14). 0 means the code is no operator of an
// expression, which the parser relies on to reject other punctuation. ? and : share a level so
// that they are applied from left to right.
static int Expr_Priority(int op) {
    switch (op) {
    case P_LOGIC_NOT: case P_BIN_NOT: return 16;
    case P_MUL: case P_DIV: case P_MOD: return 15;
    case P_ADD: case P_SUB: return 14;
    case P_RSHIFT: case P_LSHIFT: return 13;
    case P_LOGIC_GEQ: case P_LOGIC_LEQ: case P_LOGIC_GREATER: case P_LOGIC_LESS: return 12;
    case P_LOGIC_EQ: case P_LOGIC_UNEQ: return 11;
    case P_BIN_AND: return 10;
    case P_BIN_XOR: return 9;
    case P_BIN_OR: return 8;
    case P_LOGIC_AND: return 7;
    case P_LOGIC_OR: return 6;
    case P_QUESTIONMARK: case P_COLON: return 5;
    default: return 0;
    }
}

// Collects a name, number or punctuation token of an expression; other names are expanded in
// place. *defined tracks "defined", whose name is collected unchanged; *count bounds the list, which
// defines expanding into each other could otherwise grow by their whole body per expansion.
static int Expr_Collect(precomp_source_t *source, token_t *t, token_t ***link, int *defined, int *count) {
    if (t->type == TOKEN_NAME) {
        // The flag survives an opening parenthesis, so the name is also kept unexpanded in
        // "defined(NAME)" and not only in "defined NAME".
        if (*defined) {
            *defined = 0;
        } else if (!strcmp(t->string, "defined")) {
            *defined = 1;
        } else {
            precomp_define_t *define = Precomp_FindHashedDefine(source->definehash, t->string);
            if (!define) {
                Precomp_SourceError(source, "can't evaluate %s, not defined", t->string);
                return 0;
            }
            // The name itself adds nothing to the list and does not count towards the limit.
            return Precomp_ExpandDefineIntoSource(source, t, define);
        }
    } else if (t->type != TOKEN_NUMBER && t->type != TOKEN_PUNCTUATION) {
        Precomp_SourceError(source, "can't evaluate %s", t->string);
        return 0;
    }
    // Counted before the copy, so the list never holds more than 16384 tokens. On failure it stays
    // intact, and the caller still has to free it.
    if (++*count > MAX_PENDING_TOKENS) {
        Precomp_SourceError(source, "expression longer than MAX_PENDING_TOKENS = %d tokens in #if/#elif",
                            MAX_PENDING_TOKENS);
        return 0;
    }
    **link = Precomp_CopyToken(t);
    *link = &(**link)->next;
    return 1;
}

// Takes an empty list too. The link is read before its token is freed.
static void Expr_FreeTokens(token_t *t) {
    while (t) {
        token_t *next = t->next;
        Precomp_FreeToken(t);
        t = next;
    }
}

// The common end of both collectors. It takes over the list and frees it whether collecting or
// evaluating worked; after a failed collection nothing is evaluated.
static int Expr_Finish(precomp_source_t *source, token_t *list, int ok, int32_t *intvalue, double *floatvalue,
                       int integer) {
    if (ok) ok = Precomp_EvaluateTokens(source, list, intvalue, floatvalue, integer);
    Expr_FreeTokens(list);
    return ok;
}

// Evaluates the rest of a directive's line. Returns 1 with the results, or 0 after printing an
// error, with the outputs left at 0. Either output pointer may be null.
int Precomp_Evaluate(precomp_source_t *source, int32_t *intvalue, double *floatvalue, int integer) {
    if (intvalue) *intvalue = 0;
    if (floatvalue) *floatvalue = 0;
    token_t t;
    if (!Precomp_ReadLine(source, &t)) {
        Precomp_SourceError(source, "no value after #if/#elif");
        return 0;
    }
    // The link points at the place where the next token is hooked in, at first the list head
    // itself, so the first token needs no special case.
    token_t *list = nullptr, **link = &list;
    int defined = 0, ok = 1, count = 0;
    do {
        if (!Expr_Collect(source, &t, &link, &defined, &count)) {
            ok = 0;
            break;
        }
    } while (Precomp_ReadLine(source, &t));
    return Expr_Finish(source, list, ok, intvalue, floatvalue, integer);
}

// Evaluates a parenthesised expression. Unlike Precomp_Evaluate it ends at the matching
// parenthesis and not by reading line by line. Results and failures are reported the same way.
int Precomp_DollarEvaluate(precomp_source_t *source, int32_t *intvalue, double *floatvalue, int integer) {
    if (intvalue) *intvalue = 0;
    if (floatvalue) *floatvalue = 0;
    token_t t;
    if (!Precomp_ReadSourceToken(source, &t) || t.type != TOKEN_PUNCTUATION || strcmp(t.string, "(")) {
        Precomp_SourceError(source, "no leading ( after $evalint/$evalfloat");
        return 0;
    }
    if (!Precomp_ReadSourceToken(source, &t)) {
        Precomp_SourceError(source, "nothing to evaluate");
        return 0;
    }
    token_t *list = nullptr, **link = &list;
    // The depth starts at 1 for the parenthesis already read. In "((1+2)*3)" it goes to 2, back to
    // 1, and reaches 0 at the last one.
    int defined = 0, ok = 1, indent = 1, count = 0;
    do {
        if (t.type == TOKEN_NUMBER || t.type == TOKEN_PUNCTUATION) {
            if (t.string[0] == '(') indent++;
            else if (t.string[0] == ')') indent--;
            // The closing parenthesis is left out of the list, as the opening one was. For "()"
            // the list stays empty and the evaluation reports the error.
            if (indent <= 0) break;
        }
        if (!Expr_Collect(source, &t, &link, &defined, &count)) {
            ok = 0;
            break;
        }
    } while (Precomp_ReadSourceToken(source, &t));
    return Expr_Finish(source, list, ok, intvalue, floatvalue, integer);
}

// Sums, products and negations are done unsigned, because signed overflow is undefined, and then
// turned back: 2147483647 + 1 gives -2147483648.
static int32_t Expr_Wrap(uint32_t v) { return (int32_t)v; }

// Works in two passes: the tokens are split into a list of values and a list of operators, both in
// source order, then one operator at a time is applied and removed until the value left is the
// result. The tokens are only read and stay the caller's. With integer 0, operators that have no
// floating form are refused and ?: is decided by the floating values.
int Precomp_EvaluateTokens(precomp_source_t *source, token_t *tokens, int32_t *intvalue, double *floatvalue,
                           int integer) {
    expr_value_t valuepool[MAX_EXPR_VALUES];
    expr_operator_t operatorpool[MAX_EXPR_OPERATORS];
    int numvalues = 0, numoperators = 0;
    expr_value_t *firstvalue = nullptr, *lastvalue = nullptr;
    expr_operator_t *firstop = nullptr, *lastop = nullptr;
    // lastwasvalue tells whether an operator or an operand is due, and so whether a minus
    // subtracts or is a sign. negativevalue is set between such a sign and its number.
    int parentheses = 0, lastwasvalue = 0, negativevalue = 0;

    if (intvalue) *intvalue = 0;
    if (floatvalue) *floatvalue = 0;
    if (!tokens) {
        Precomp_SourceError(source, "trailing operator in #if/#elif");
        return 0;
    }

// Leaves the whole function. Nothing needs releasing, since the pools are on the stack, and the
// outputs are still 0.
#define EXPR_FAIL(...)                              \
    do {                                            \
        Precomp_SourceError(source, __VA_ARGS__);   \
        return 0;                                   \
    } while (0)

    // Appends in source order, which the second pass needs to pair operators with their operands.
    // False means that the pool is full.
    auto addValue = [&](int32_t i, double f) -> bool {
        if (numvalues >= MAX_EXPR_VALUES) return false;
        expr_value_t *v = &valuepool[numvalues++];
        v->intvalue = i;
        v->floatvalue = f;
        v->parentheses = parentheses;
        v->next = nullptr;
        v->prev = lastvalue;
        if (lastvalue) lastvalue->next = v;
        else firstvalue = v;
        lastvalue = v;
        return true;
    };

    for (token_t *t = tokens; t; t = t->next) {
        switch (t->type) {
        case TOKEN_NAME: {
            if (lastwasvalue || negativevalue) EXPR_FAIL("syntax error in #if/#elif");
            if (strcmp(t->string, "defined")) EXPR_FAIL("undefined name %s in #if/#elif", t->string);
            // The name and its optional parentheses are consumed here, so they never reach the
            // punctuation case or change the depth.
            t = t->next;
            bool brace = false;
            if (t && t->type == TOKEN_PUNCTUATION && !strcmp(t->string, "(")) {
                brace = true;
                t = t->next;
            }
            // The list may end right after "defined". Returning here keeps the loop from stepping
            // on from a null token.
            if (!t || t->type != TOKEN_NAME) EXPR_FAIL("defined without name in #if/#elif");
            int found = Precomp_FindHashedDefine(source->definehash, t->string) != nullptr;
            if (!addValue(found, found)) EXPR_FAIL("out of value space\n");
            if (brace) {
                t = t->next;
                if (!t || t->type != TOKEN_PUNCTUATION || strcmp(t->string, ")"))
                    EXPR_FAIL("defined without ) in #if/#elif");
            }
            lastwasvalue = 1;
            break;
        }
        case TOKEN_NUMBER: {
            if (lastwasvalue) EXPR_FAIL("syntax error in #if/#elif");
            int32_t i = (int32_t)t->intvalue;
            double f = t->floatvalue;
            if (negativevalue) {
                // Negated unsigned, so that 2147483648 with a minus becomes -2147483648 without
                // overflow.
                i = Expr_Wrap(0u - t->intvalue);
                f = -f;
            }
            if (!addValue(i, f)) EXPR_FAIL("out of value space\n");
            lastwasvalue = 1;
            negativevalue = 0;
            break;
        }
        case TOKEN_PUNCTUATION: {
            // A sign must stand directly before a number: "-(1)" and "- -1" are errors.
            if (negativevalue) EXPR_FAIL("misplaced minus sign in #if/#elif");
            int op = t->subtype;
            // Parentheses are not stored; each operator records the depth it was found at. In
            // 2*(3+4) the + has depth 1 and the * depth 0, so the sum comes first and the result
            // is 14.
            if (op == P_PARENTHESESOPEN) {
                parentheses++;
                break;
            }
            if (op == P_PARENTHESESCLOSE) {
                // Checked at every step, because ")(" would balance out by the end.
                if (--parentheses < 0) EXPR_FAIL("too many ) in #if/#elsif");
                break;
            }
            // These operators change only the integer result. After 6 & 3 the integer value is 2
            // while the floating one is still 6.
            if (!integer && (op == P_BIN_NOT || op == P_MOD || op == P_RSHIFT || op == P_LSHIFT || op == P_BIN_AND ||
                             op == P_BIN_OR || op == P_BIN_XOR))
                EXPR_FAIL("illigal operator %s on floating point operands\n", t->string);
            if (op == P_LOGIC_NOT || op == P_BIN_NOT) {
                if (lastwasvalue) EXPR_FAIL("! or ~ after value in #if/#elif");
            } else if (op == P_INC || op == P_DEC) {
                EXPR_FAIL("++ or -- used in #if/#elif");
            } else if (op == P_SUB && !lastwasvalue) {
                negativevalue = 1;
                break;
            } else if (Expr_Priority(op)) {
                if (!lastwasvalue) EXPR_FAIL("operator %s after operator in #if/#elif", t->string);
            } else {
                EXPR_FAIL("invalid operator %s in #if/#elif", t->string);
            }
            if (numoperators >= MAX_EXPR_OPERATORS) EXPR_FAIL("out of operator space\n");
            expr_operator_t *o = &operatorpool[numoperators++];
            o->op = op;
            o->priority = Expr_Priority(op);
            o->parentheses = parentheses;
            o->next = nullptr;
            o->prev = lastop;
            if (lastop) lastop->next = o;
            else firstop = o;
            lastop = o;
            lastwasvalue = 0;
            break;
        }
        default:
            EXPR_FAIL("unknown %s in #if/#elif", t->string);
        }
    }
    // Catches "1 +" and a lone "!", and also input made of nothing but parentheses.
    if (!lastwasvalue) EXPR_FAIL("trailing operator in #if/#elif");
    if (parentheses) EXPR_FAIL("too many ( in #if/#elif");

    // ?: is applied as two separate steps, and the condition is kept here between them.
    int questmarkpending = 0;
    int32_t questmarkint = 0;
    double questmarkfloat = 0;
    // Each pass applies and unlinks one operator, then starts again from the front, so the loop
    // must end.
    while (firstop) {
        expr_value_t *v = firstvalue;
        expr_operator_t *o;
        // Stops at the first operator that the next one does not outrank by depth or priority. In
        // 1 + 2 * 3 - 4 it passes + and stops at *, leaving 1 + 6 - 4. Equal priorities stop too,
        // so 10 - 4 - 3 is taken from the left and gives 3.
        for (o = firstop; o->next; o = o->next) {
            if (o->parentheses > o->next->parentheses) break;
            if (o->parentheses == o->next->parentheses && o->priority >= o->next->priority) break;
            // v follows as the left operand of o. ! and ~ have no left operand, so they do not
            // move it: in 1 + !0 only the + steps on, to the 0.
            if (o->op != P_LOGIC_NOT && o->op != P_BIN_NOT) v = v->next;
            if (!v) EXPR_FAIL("mising values in #if/#elif");
        }
        // v1 is the left or only operand and also receives the result.
        expr_value_t *v1 = v, *v2 = v ? v->next : nullptr;
        bool unary = o->op == P_LOGIC_NOT || o->op == P_BIN_NOT;
        if (!v1 || (!unary && !v2)) EXPR_FAIL("mising values in #if/#elif");
        uint32_t a = (uint32_t)v1->intvalue, b = v2 ? (uint32_t)v2->intvalue : 0;
        switch (o->op) {
        case P_LOGIC_NOT:
            v1->intvalue = !v1->intvalue;
            v1->floatvalue = !v1->floatvalue;
            break;
        case P_BIN_NOT: v1->intvalue = Expr_Wrap(~a); break;
        case P_MUL:
            v1->intvalue = Expr_Wrap(a * b);
            v1->floatvalue *= v2->floatvalue;
            break;
        case P_DIV:
            if (!v2->intvalue || !v2->floatvalue) EXPR_FAIL("divide by zero in #if/#elif\n");
            // -2147483648 / -1 wraps instead of trapping
            v1->intvalue = v2->intvalue == -1 ? Expr_Wrap(0u - a) : v1->intvalue / v2->intvalue;
            v1->floatvalue /= v2->floatvalue;
            break;
        case P_MOD:
            if (!v2->intvalue) EXPR_FAIL("divide by zero in #if/#elif\n");
            // Any remainder by -1 is 0. It is not computed, because -2147483648 % -1 overflows.
            v1->intvalue = v2->intvalue == -1 ? 0 : v1->intvalue % v2->intvalue;
            break;
        case P_ADD:
            v1->intvalue = Expr_Wrap(a + b);
            v1->floatvalue += v2->floatvalue;
            break;
        case P_SUB:
            v1->intvalue = Expr_Wrap(a - b);
            v1->floatvalue -= v2->floatvalue;
            break;
        // Both sides are finished values by now, so there is no short circuit.
        case P_LOGIC_AND:
            v1->intvalue = v1->intvalue && v2->intvalue;
            v1->floatvalue = v1->floatvalue && v2->floatvalue;
            break;
        case P_LOGIC_OR:
            v1->intvalue = v1->intvalue || v2->intvalue;
            v1->floatvalue = v1->floatvalue || v2->floatvalue;
            break;
        case P_LOGIC_GEQ:
            v1->intvalue = v1->intvalue >= v2->intvalue;
            v1->floatvalue = v1->floatvalue >= v2->floatvalue;
            break;
        case P_LOGIC_LEQ:
            v1->intvalue = v1->intvalue <= v2->intvalue;
            v1->floatvalue = v1->floatvalue <= v2->floatvalue;
            break;
        // The two forms are compared separately and may disagree: 7 / 2 == 3 is 1 for integers and
        // 0 for floating values, where 7 / 2 is 3.5.
        case P_LOGIC_EQ:
            v1->intvalue = v1->intvalue == v2->intvalue;
            v1->floatvalue = v1->floatvalue == v2->floatvalue;
            break;
        case P_LOGIC_UNEQ:
            v1->intvalue = v1->intvalue != v2->intvalue;
            v1->floatvalue = v1->floatvalue != v2->floatvalue;
            break;
        case P_LOGIC_GREATER:
            v1->intvalue = v1->intvalue > v2->intvalue;
            v1->floatvalue = v1->floatvalue > v2->floatvalue;
            break;
        case P_LOGIC_LESS:
            v1->intvalue = v1->intvalue < v2->intvalue;
            v1->floatvalue = v1->floatvalue < v2->floatvalue;
            break;
        // The count is cut to 0..31, since larger shifts are undefined: 1 << 33 gives 2. The right
        // shift works on the signed value, so -8 >> 1 is -4.
        case P_RSHIFT: v1->intvalue >>= (b & 31); break;
        case P_LSHIFT: v1->intvalue = Expr_Wrap(a << (b & 31)); break;
        case P_BIN_AND: v1->intvalue = Expr_Wrap(a & b); break;
        case P_BIN_OR: v1->intvalue = Expr_Wrap(a | b); break;
        case P_BIN_XOR: v1->intvalue = Expr_Wrap(a ^ b); break;
        case P_QUESTIONMARK:
            // Only one condition can be held, so a second ? before the : is refused.
            if (questmarkpending) EXPR_FAIL("? after ? in #if/#elif");
            questmarkint = v1->intvalue;
            questmarkfloat = v1->floatvalue;
            questmarkpending = 1;
            break;
        case P_COLON:
            if (!questmarkpending) EXPR_FAIL(": without ? in #if/#elif");
            // Only the form the caller asked for is chosen; the other keeps the value left of the
            // colon.
            if (integer) {
                if (!questmarkint) v1->intvalue = v2->intvalue;
            } else if (!questmarkfloat) {
                v1->floatvalue = v2->floatvalue;
            }
            questmarkpending = 0;
            break;
        }
        if (!unary) {
            // A binary operator drops its right operand, but ? drops the condition. In 0 ? 2 : 3
            // the 0 is saved and removed, which leaves 2 and 3 as the operands of the colon, and
            // that yields 3.
            expr_value_t *gone = o->op == P_QUESTIONMARK ? v1 : v2;
            if (gone->prev) gone->prev->next = gone->next;
            else firstvalue = gone->next;
            if (gone->next) gone->next->prev = gone->prev;
            else lastvalue = gone->prev;
        }
        if (o->prev) o->prev->next = o->next;
        else firstop = o->next;
        if (o->next) o->next->prev = o->prev;
        else lastop = o->prev;
    }
#undef EXPR_FAIL
    // Both forms are handed out regardless of the integer argument.
    if (firstvalue) {
        if (intvalue) *intvalue = firstvalue->intvalue;
        if (floatvalue) *floatvalue = firstvalue->floatvalue;
    }
    return 1;
}
