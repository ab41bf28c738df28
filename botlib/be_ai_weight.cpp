// Fuzzy weights: the weight file reader, the plain and random evaluation of the case chains, and
// the mutation and interbreeding of balance cases; configs read once are shared through a cache.
#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"

#include <stdint.h>
#include <string.h>

// One slot for each cached config, matched by file name. ReadWeightConfig fills the first empty
// slot, and only BotShutdownWeights empties them again. Callers asking for the same file therefore
// hold the same pointer, and mutating or interbreeding into a cached config changes it for all of
// them.
static weight_config_t *weightFileList[MAX_WEIGHT_FILES];

// Asked anew at each load and release rather than remembered. When set, the cache is neither
// searched nor filled, and each caller owns the config it read.
static int Weight_Reload(void) { return LibVarGetValue("bot_reloadcharacters") != 0; }

// == reading

// A number; one written with a leading minus is taken as 0.
static int Weight_ReadValue(precomp_source_t *source, float *value) {
    token_t token;
    if (!Precomp_ExpectAnyToken(source, &token)) return 0;
    // The minus arrives as a token of its own, so the number behind it must still be consumed to
    // leave the source at the following "," or ")".
    if (!strcmp(token.string, "-")) {
        Precomp_SourceWarning(source, "negative value set to zero");
        if (!Precomp_ExpectTokenType(source, TOKEN_NUMBER, 0, &token)) return 0;
        *value = 0;
        return 1;
    }
    if (token.type != TOKEN_NUMBER) {
        Precomp_SourceError(source, "invalid return value %s", token.string);
        return 0;
    }
    *value = Precomp_NarrowFloat(token.floatvalue);
    return 1;
}

// After "return": "balance" "(" weight "," minimum "," maximum ")" ";" or a plain value ";".
static int Weight_ReadReturn(precomp_source_t *source, fuzzy_node_t *node) {
    // For example, "balance(40, 20, 60)" stores weight 40 with the range 20 to 60 that random
    // evaluation draws from and mutation scales its steps by.
    if (Precomp_CheckTokenString(source, "balance")) {
        node->type = WT_BALANCE;
        if (!Precomp_ExpectTokenString(source, "(")) return 0;
        if (!Weight_ReadValue(source, &node->weight)) return 0;
        if (!Precomp_ExpectTokenString(source, ",")) return 0;
        if (!Weight_ReadValue(source, &node->minweight)) return 0;
        if (!Precomp_ExpectTokenString(source, ",")) return 0;
        if (!Weight_ReadValue(source, &node->maxweight)) return 0;
        if (!Precomp_ExpectTokenString(source, ")")) return 0;
    } else {
        node->type = WT_PLAIN;
        if (!Weight_ReadValue(source, &node->weight)) return 0;
        // With equal bounds the range is 0, so Weight_Random yields exactly the written weight and
        // needs no test for the node type.
        node->minweight = node->maxweight = node->weight;
    }
    return Precomp_ExpectTokenString(source, ";");
}

// Loops along the cases and recurses only into nested switches, so the stack depth follows the
// nesting, not the number of cases. A null chain is accepted.
static void Weight_FreeNodes(fuzzy_node_t *node) {
    while (node) {
        // Read before the node is freed, as the link lives inside it.
        fuzzy_node_t *next = node->next;
        Weight_FreeNodes(node->child);
        BotFreeMemory(node);
        node = next;
    }
}

// Declared ahead because a case body can hold a switch and a switch reads case bodies.
static fuzzy_node_t *Weight_ReadSwitch(precomp_source_t *source, int depth);

// After "case" value ":" or "default" ":": the case's weight or nested switch, braces optional.
static int Weight_ReadCaseBody(precomp_source_t *source, fuzzy_node_t *node, int depth) {
    int brace = Precomp_CheckTokenString(source, "{");
    token_t token;
    if (!Precomp_ExpectAnyToken(source, &token)) return 0;
    if (!strcmp(token.string, "return")) {
        if (!Weight_ReadReturn(source, node)) return 0;
    } else if (!strcmp(token.string, "switch")) {
        // On failure the nested reader has already freed its own nodes. The outer chain, with this
        // child still null, is freed by the enclosing Weight_ReadSwitch.
        node->child = Weight_ReadSwitch(source, depth + 1);
        if (!node->child) return 0;
    } else {
        Precomp_SourceError(source, "invalid name %s", token.string);
        return 0;
    }
    // A closing brace is demanded only if an opening one was taken.
    return !brace || Precomp_ExpectTokenString(source, "}");
}

// After "switch": "(" index ")" "{" cases "}". The index must name an entry of the inventory the
// game module passes (BOT_INVENTORY_SIZE counts): one outside it reads entry 0.
static fuzzy_node_t *Weight_ReadSwitch(precomp_source_t *source, int depth) {
    // The outermost switch has depth 1, so 64 levels are accepted and the 65th is refused. This
    // also bounds the recursion of freeing, evaluation, mutation and interbreeding.
    if (depth > MAX_WEIGHT_SWITCH_DEPTH) {
        Precomp_SourceError(source, "switches nested deeper than %d", MAX_WEIGHT_SWITCH_DEPTH);
        return nullptr;
    }
    token_t token;
    if (!Precomp_ExpectTokenString(source, "(")) return nullptr;
    if (!Precomp_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) return nullptr;
    int index = (int)token.intvalue;
    // Evaluation indexes the inventory with this number without any further test, so it must be in
    // range before it is stored in a node.
    if (index < 0 || index >= BOT_INVENTORY_SIZE) {
        Precomp_SourceWarning(source, "inventory index %d out of range [0, %d], using 0", index,
                              BOT_INVENTORY_SIZE - 1);
        index = 0;
    }
    if (!Precomp_ExpectTokenString(source, ")")) return nullptr;
    if (!Precomp_ExpectTokenString(source, "{")) return nullptr;

    fuzzy_node_t *first = nullptr, *last = nullptr;
    int founddefault = 0;
    // Success leaves through the return at the closing brace. Every break is a failure and reaches
    // the cleanup below the loop, which frees all cases read so far.
    for (;;) {
        if (!Precomp_ExpectAnyToken(source, &token)) break;
        if (!strcmp(token.string, "}")) {
            // The evaluators expect a chain to end in a default. The added node comes from cleared
            // memory, so it is a plain case of weight 0: with cases 10 and 30 only, a count of 40
            // evaluates to 0. An empty switch becomes this single node, which keeps the result
            // distinct from the null that signals an error.
            if (!founddefault) {
                Precomp_SourceWarning(source, "switch without default");
                fuzzy_node_t *node = (fuzzy_node_t *)BotGetClearedMemory(sizeof(fuzzy_node_t));
                if (!node) break;
                node->index = index;
                node->value = WEIGHT_DEFAULT_CASE;
                if (last) last->next = node;
                else first = node;
            }
            return first;
        }
        fuzzy_node_t *node = (fuzzy_node_t *)BotGetClearedMemory(sizeof(fuzzy_node_t));
        if (!node) break;
        node->index = index;
        // Linked before its value and body are read, so that a failure further on frees this node
        // along with the others. Cases are not sorted: evaluation relies on the file listing them
        // by rising value with the default last.
        if (last) last->next = node;
        else first = node;
        last = node;
        if (!strcmp(token.string, "default")) {
            if (founddefault) {
                Precomp_SourceError(source, "switch already has a default");
                break;
            }
            founddefault = 1;
            node->value = WEIGHT_DEFAULT_CASE;
        } else if (!strcmp(token.string, "case")) {
            if (!Precomp_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) break;
            node->value = (int)token.intvalue;
        } else {
            Precomp_SourceError(source, "invalid name %s", token.string);
            break;
        }
        if (!Precomp_ExpectTokenString(source, ":")) break;
        if (!Weight_ReadCaseBody(source, node, depth)) break;
    }
    Weight_FreeNodes(first);
    return nullptr;
}

// "weight" name [ "{" ] ( "switch" switch | "return" value ) [ "}" ], until the text ends.
static int Weight_ReadWeights(precomp_source_t *source, weight_config_t *config) {
    token_t token;
    // Running out of tokens between two weights is the normal end; inside a weight it is an error.
    while (Precomp_ReadToken(source, &token)) {
        if (strcmp(token.string, "weight")) {
            Precomp_SourceError(source, "invalid name %s", token.string);
            return 0;
        }
        // Not a failure: the first 128 weights are kept and the rest of the text is left unread.
        if (config->numweights >= MAX_WEIGHTS) {
            Precomp_SourceWarning(source, "too many fuzzy weights");
            return 1;
        }
        if (!Precomp_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
        Lex_StripDoubleQuotes(token.string);
        weight_t *weight = &config->weights[config->numweights];
        weight->name = (char *)BotGetMemory((int)strlen(token.string) + 1);
        if (!weight->name) return 0;
        strcpy(weight->name, token.string);
        // Counted once the name is held but before the tree is read. DestroyWeightConfig frees
        // only counted entries, so a weight that fails halfway is still released, and one whose
        // name could not be allocated is not touched.
        config->numweights++;

        int brace = Precomp_CheckTokenString(source, "{");
        if (!Precomp_ExpectAnyToken(source, &token)) return 0;
        if (!strcmp(token.string, "switch")) {
            weight->firstnode = Weight_ReadSwitch(source, 1);
            if (!weight->firstnode) return 0;
        } else if (!strcmp(token.string, "return")) {
            // A constant weight is a lone default node. Its cleared index makes evaluation look at
            // inventory entry 0, but with no neighbour to blend with, each count gives the same
            // weight.
            fuzzy_node_t *node = (fuzzy_node_t *)BotGetClearedMemory(sizeof(fuzzy_node_t));
            if (!node) return 0;
            node->value = WEIGHT_DEFAULT_CASE;
            // Attached before the value is read, so that a failed read leaves the node reachable
            // for freeing.
            weight->firstnode = node;
            if (!Weight_ReadReturn(source, node)) return 0;
        } else {
            Precomp_SourceError(source, "invalid name %s", token.string);
            return 0;
        }
        if (brace && !Precomp_ExpectTokenString(source, "}")) return 0;
    }
    return 1;
}

// Accepts null, which empty cache slots and a failed allocation in ReadWeightConfig pass in. It
// does not clear a cache slot, so a cached config must be left to BotShutdownWeights.
void DestroyWeightConfig(weight_config_t *config) {
    if (!config) return;
    for (int i = 0; i < config->numweights; i++) {
        BotFreeMemory(config->weights[i].name);
        Weight_FreeNodes(config->weights[i].firstnode);
    }
    BotFreeMemory(config);
}

void ReleaseWeightConfig(weight_config_t *config) {
    if (Weight_Reload()) DestroyWeightConfig(config);
}

// Looks in the cache first, then parses the file and stores the result. A failed load frees
// whatever was read and leaves the cache unchanged.
weight_config_t *ReadWeightConfig(const char *filename) {
    int reload = Weight_Reload(), avail = -1;
    if (!reload) {
        for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
            weight_config_t *wc = weightFileList[n];
            if (!wc) {
                if (avail == -1) avail = n;
                continue;
            }
            if (!strcmp(wc->filename, filename)) return wc;
        }
        // Refused before the file is opened. Past this point, avail is a usable slot whenever the
        // cache is in use.
        if (avail == -1) {
            botimport.Print(PL_ERROR, "weightFileList was full trying to load %s\n", filename);
            return nullptr;
        }
    }
    precomp_source_t *source = Precomp_LoadBotFile(filename);
    if (!source) return nullptr;
    weight_config_t *config = (weight_config_t *)BotGetClearedMemory(sizeof(weight_config_t));
    int ok = config != nullptr;
    if (ok) {
        V_strncpyz(config->filename, filename, sizeof(config->filename));
        ok = Weight_ReadWeights(source, config);
    }
    // The source is needed only for parsing and is released on success and failure alike.
    Precomp_FreeSource(source);
    if (!ok) {
        DestroyWeightConfig(config);
        return nullptr;
    }
    botimport.Print(PL_MESSAGE, "loaded %s\n", filename);
    if (!reload) weightFileList[avail] = config;
    return config;
}

// Compares names exactly and in order, so the first of two equal names wins. The -1 can be passed
// on to FuzzyWeight, which answers it with 0.
int WeightIndexForName(weight_config_t *wc, const char *name) {
    if (!wc) return -1;
    for (int i = 0; i < wc->numweights; i++)
        if (!strcmp(wc->weights[i].name, name)) return i;
    return -1;
}

// Clearing the slots lets a later set-up read the files afresh. Configs loaded in reload mode are
// not listed here and stay with their callers.
void BotShutdownWeights(void) {
    for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
        DestroyWeightConfig(weightFileList[i]);
        weightFileList[i] = nullptr;
    }
}

// == evaluation

// Cases hold their index in the inventory's range (checked at load).
static float Weight_Scale(int v, int low, int high) { return (float)((int64_t)v - low) / (float)((int64_t)high - low); }

static float Weight_Random(fuzzy_node_t *node) {
    return node->minweight + BotLibRandom() * (node->maxweight - node->minweight);
}

// Finds the two neighbouring cases around the count and blends their weights. With case 10 giving
// 20, case 30 giving 60 and default giving 80, a count of 5 gives 20, and 15 gives 0.75 * 20 +
// 0.25 * 60 = 30. From 30 up the result is 80, as there is no blending towards the default.
float EvaluateFuzzyNode(int *inventory, fuzzy_node_t *node) {
    for (; node; node = node->next) {
        int v = inventory[node->index];
        if (v < node->value) return node->child ? EvaluateFuzzyNode(inventory, node->child) : node->weight;
        fuzzy_node_t *next = node->next;
        if (!next) return node->weight;
        if (v < next->value) {
            float w1 = node->child ? EvaluateFuzzyNode(inventory, node->child) : node->weight;
            float w2 = next->child ? EvaluateFuzzyNode(inventory, next->child) : next->weight;
            if (next->value == WEIGHT_DEFAULT_CASE) return w2;
            // Here the count is at least this case's value and below the next one's, so the
            // divisor is positive.
            float scale = Weight_Scale(v, node->value, next->value);
            return (1 - scale) * w1 + scale * w2;
        }
    }
    return 0;
}

// Balance cases draw within their range; the next case's nested switch is evaluated plainly.
float EvaluateFuzzyNodeRandom(int *inventory, fuzzy_node_t *node) {
    for (; node; node = node->next) {
        int v = inventory[node->index];
        if (v < node->value)
            return node->child ? EvaluateFuzzyNodeRandom(inventory, node->child) : Weight_Random(node);
        fuzzy_node_t *next = node->next;
        if (!next) return node->weight;
        if (v < next->value) {
            // Both sides are evaluated before the default test, so random numbers may be used up
            // for w1 even when only w2 is returned.
            float w1 = node->child ? EvaluateFuzzyNodeRandom(inventory, node->child) : Weight_Random(node);
            float w2 = next->child ? EvaluateFuzzyNode(inventory, next->child) : Weight_Random(next);
            if (next->value == WEIGHT_DEFAULT_CASE) return w2;
            float scale = Weight_Scale(v, node->value, next->value);
            return (1 - scale) * w1 + scale * w2;
        }
    }
    return 0;
}

float FuzzyWeight(int *inventory, weight_config_t *wc, int weightnum) {
    if (!wc || weightnum < 0 || weightnum >= wc->numweights) return 0;
    return EvaluateFuzzyNode(inventory, wc->weights[weightnum].firstnode);
}

float FuzzyWeightRandom(int *inventory, weight_config_t *wc, int weightnum) {
    if (!wc || weightnum < 0 || weightnum >= wc->numweights) return 0;
    return EvaluateFuzzyNodeRandom(inventory, wc->weights[weightnum].firstnode);
}

// == evolution

static void Weight_MutateNodes(fuzzy_node_t *node) {
    for (; node; node = node->next) {
        // The weight of a case with a nested switch is not used, so only the cases inside it are
        // mutated.
        if (node->child) {
            Weight_MutateNodes(node->child);
            continue;
        }
        if (node->type != WT_BALANCE) continue;
        float range = node->maxweight - node->minweight;
        // About one mutation in a hundred may move by the full range, the others by half of it.
        // For a range of 20 to 60 that is up to 40 or up to 20 either way. A range of 0 never
        // moves.
        if (BotLibRandom() < 0.01f) node->weight += BotLibCRandom() * range;
        else node->weight += BotLibCRandom() * range * 0.5f;
        // The bounds stretch to hold the new weight instead of clamping it: 50 raised by 15 with a
        // maximum of 60 makes the maximum 65, and later steps are scaled by the wider range.
        if (node->weight < node->minweight) node->minweight = node->weight;
        else if (node->weight > node->maxweight) node->maxweight = node->weight;
    }
}

void MutateWeightConfig(weight_config_t *config) {
    if (!config) return;
    for (int i = 0; i < config->numweights; i++) Weight_MutateNodes(config->weights[i].firstnode);
}

// Walks three chains of the same shape in step; a difference is reported and ends the walk, with
// what was bred before it kept.
static int Weight_InterbreedNodes(fuzzy_node_t *a, fuzzy_node_t *b, fuzzy_node_t *c) {
    for (; a; a = a->next, b = b->next, c = c->next) {
        if (a->child) {
            if (!b->child || !c->child) {
                botimport.Print(PL_ERROR, "cannot interbreed weight configs, unequal child\n");
                return 0;
            }
            if (!Weight_InterbreedNodes(a->child, b->child, c->child)) return 0;
        } else if (a->type == WT_BALANCE) {
            if (b->type != WT_BALANCE || c->type != WT_BALANCE) {
                botimport.Print(PL_ERROR, "cannot interbreed weight configs, unequal balance\n");
                return 0;
            }
            // Parents of 20 and 50 give 35. If the output's range was 40 to 60, its minimum drops
            // to 35. Plain cases of the output keep their own weight.
            c->weight = (a->weight + b->weight) / 2;
            if (c->weight > c->maxweight) c->maxweight = c->weight;
            else if (c->weight < c->minweight) c->minweight = c->weight;
        }
        // Tested before the loop advances, so b and c are not null whenever a has another case.
        if (a->next && (!b->next || !c->next)) {
            botimport.Print(PL_ERROR, "cannot interbreed weight configs, unequal next\n");
            return 0;
        }
    }
    return 1;
}

// Writes into the existing nodes of configout and creates none, so it must already have the shape
// of the parents, for instance by being read from the same file.
void InterbreedWeightConfigs(weight_config_t *config1, weight_config_t *config2, weight_config_t *configout) {
    if (!config1 || !config2 || !configout) return;
    if (config1->numweights != config2->numweights || config1->numweights != configout->numweights) {
        botimport.Print(PL_ERROR, "cannot interbreed weight configs, unequal numweights\n");
        return;
    }
    // Weights are paired by position, not by name. A mismatch ends only the weight it occurs in,
    // and the remaining ones are still bred.
    for (int i = 0; i < config1->numweights; i++)
        Weight_InterbreedNodes(config1->weights[i].firstnode, config2->weights[i].firstnode,
                               configout->weights[i].firstnode);
}
