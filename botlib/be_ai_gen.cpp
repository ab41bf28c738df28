// Genetic selection: parents drawn in proportion to their rankings, the child in proportion to how
// far it lies below the best of the others.
#include "botlib/be_ai_gen.h"
#include "botlib/be_interface.h"

int GeneticSelection(int numranks, float *rankings) {
    float sum = 0;
    for (int i = 0; i < numranks; i++)
        if (rankings[i] >= 0) sum += rankings[i];
    if (sum > 0) {
        float select = BotLibRandom() * sum;
        int last = 0;
        for (int i = 0; i < numranks; i++) {
            if (rankings[i] < 0) continue;
            last = i;
            select -= rankings[i];
            if (select <= 0) return i;
        }
        // rounding can leave a sliver of the sum after the last bot: it belongs to that bot
        return last;
    }
    if (numranks < 1) return 0;
    int index = (int)(BotLibRandom() * numranks);
    if (index >= numranks) index = numranks - 1;
    for (int i = 0; i < numranks; i++) {
        int n = (index + i) % numranks;
        if (rankings[n] >= 0) return n;
    }
    return 0;
}

int GeneticParentsAndChildSelection(int numranks, float *ranks, int *parent1, int *parent2, int *child) {
    *parent1 = *parent2 = *child = 0;
    if (numranks > MAX_GENETIC_BOTS) {
        botimport.Print(PL_WARNING, "GeneticParentsAndChildSelection: too many bots\n");
        return 0;
    }
    float rankings[MAX_GENETIC_BOTS];
    int valid = 0;
    for (int i = 0; i < numranks; i++) {
        rankings[i] = ranks[i];
        if (ranks[i] >= 0) valid++;
    }
    if (valid < 3) {
        botimport.Print(PL_WARNING, "GeneticParentsAndChildSelection: too few valid bots\n");
        return 0;
    }
    *parent1 = GeneticSelection(numranks, rankings);
    rankings[*parent1] = -1;
    *parent2 = GeneticSelection(numranks, rankings);
    rankings[*parent2] = -1;
    float best = 0;
    for (int i = 0; i < numranks; i++)
        if (rankings[i] >= 0 && rankings[i] > best) best = rankings[i];
    for (int i = 0; i < numranks; i++)
        if (rankings[i] >= 0) rankings[i] = best - rankings[i];
    *child = GeneticSelection(numranks, rankings);
    return 1;
}
