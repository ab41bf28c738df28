// Genetic selection: the roulette by which the game module picks two parent bots and the bot whose
// fuzzy weights are replaced by their child.
#pragma once

#define MAX_GENETIC_BOTS 256

// One roulette draw over the rankings 0 or more (a negative ranking takes no part).
int GeneticSelection(int numranks, float *rankings);
// 1 with the three bot indexes written, or 0 with all three 0; the caller's rankings stay as given.
int GeneticParentsAndChildSelection(int numranks, float *ranks, int *parent1, int *parent2, int *child);
