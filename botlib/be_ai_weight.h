// Fuzzy weights: named decision trees read from weight files, mapping a bot's inventory to a
// weight, with the random evaluation, mutation and interbreeding of the balance kind. Configs are
// shared through a cache unless "bot_reloadcharacters" is set.
#pragma once

#include "botlib/botlib.h"

#define MAX_WEIGHTS 128
#define MAX_WEIGHT_FILES 128
#define MAX_WEIGHT_FILENAME 64
// Switches are read and evaluated recursively: deeper nesting is refused at load.
#define MAX_WEIGHT_SWITCH_DEPTH 64

#define WEIGHT_DEFAULT_CASE 999999  // the case value of "default" and of a constant weight

#define WT_PLAIN 0
#define WT_BALANCE 1

// One case of a switch, or the single node of a constant weight.
typedef struct fuzzy_node_s {
    int index;  // inventory entry of the switch: 0 .. BOT_INVENTORY_SIZE - 1 once loaded
    int value;  // case value, WEIGHT_DEFAULT_CASE for the default
    int type;   // WT_PLAIN or WT_BALANCE
    float weight, minweight, maxweight;  // equal for a plain case
    struct fuzzy_node_s *child;  // first case of a nested switch
    struct fuzzy_node_s *next;   // next case of this switch, in the order written
} fuzzy_node_t;

typedef struct weight_s {
    char *name;  // owned by the config
    fuzzy_node_t *firstnode;
} weight_t;

typedef struct weight_config_s {
    int numweights;  // 0 .. MAX_WEIGHTS
    weight_t weights[MAX_WEIGHTS];
    char filename[MAX_WEIGHT_FILENAME];
} weight_config_t;

// A file name under "botfiles"; none when it cannot be read, holds an error, or the cache is full.
weight_config_t *ReadWeightConfig(const char *filename);
// Frees only while "bot_reloadcharacters" is set: otherwise the config stays cached for other bots.
void ReleaseWeightConfig(weight_config_t *config);
void DestroyWeightConfig(weight_config_t *config);
int WeightIndexForName(weight_config_t *wc, const char *name);  // -1 when not there
// The inventory holds BOT_INVENTORY_SIZE counts; a weight number outside the config gives 0.
float FuzzyWeight(int *inventory, weight_config_t *wc, int weightnum);
float FuzzyWeightRandom(int *inventory, weight_config_t *wc, int weightnum);
float EvaluateFuzzyNode(int *inventory, fuzzy_node_t *node);
float EvaluateFuzzyNodeRandom(int *inventory, fuzzy_node_t *node);
void MutateWeightConfig(weight_config_t *config);
void InterbreedWeightConfigs(weight_config_t *config1, weight_config_t *config2, weight_config_t *configout);
// BotShutdownWeights, which empties the cache at library shutdown, is declared in be_interface.h.
