// Stand-ins for the modules that are not in the library yet: the goal and movement AI. Each
// answers as its module does before anything is loaded or allocated (no handle resolves), so that
// every export slot is callable from the first day. A module replaces its stand-ins here when it
// joins the library.
#include "botlib/be_ai_chat.h"
#include "botlib/be_aas_funcs.h"
#include "botlib/be_ai_gen.h"
#include "botlib/be_ai_char.h"
#include "botlib/be_ai_weap.h"
#include "botlib/be_interface.h"

#include <string.h>

// == module set-up, shutdown, frame and map load

int BotSetupGoalAI(void) { return BLR_OK; }
// Has nothing to release, since the matching set-up only returns BLR_OK (0) and keeps no state;
// calling it twice, or without a set-up, changes nothing.
void BotShutdownGoalAI(void) {}
int BotSetupMoveAI(void) { return BLR_OK; }
void BotShutdownMoveAI(void) {}
void BotInitLevelItems(void) {}
void BotSetBrushModelTypes(void) {}

// == AI: no character, chat, goal, move or weapon handle resolves, nothing is loaded

static void AI_Handle(int handle) { (void)handle; }
// For allocation slots without arguments. 0 is the "no handle" answer, so a caller has to test the
// result before using it as a handle.
static int AI_NoHandle(void) { return 0; }
// Same answer as AI_NoHandle in the one-argument form. The separate function is needed because C++
// does not convert between function pointer types with different parameters.
static int AI_HandleZero(int handle) {
    (void)handle;
    return 0;
}
// The casts to void, joined by the comma operator, only mark the parameters as used; neither value
// has any effect.
static void AI_HandleInt(int handle, int value) { (void)handle, (void)value; }
static void AI_Nothing(void) {}

// The goal is dropped, not stored, so a push followed by BotGetTopGoal still yields 0.
static void BotGoalState_Goal(int goalstate, struct bot_goal_s *goal) { (void)goalstate, (void)goal; }
// Writes nothing to name, not even a terminator; after the call the buffer holds whatever the
// caller had put there.
static void BotGoalName(int number, char *name, int size) { (void)number, (void)name, (void)size; }
// Fills both the top-goal and the second-goal slot. On 0 the goal record is untouched, so its
// fields mean something only after a non-zero result.
static int BotGoalState_GetGoal(int goalstate, struct bot_goal_s *goal) {
    (void)goalstate, (void)goal;
    return 0;
}
// Returns 0 for no choice made, and pushes nothing on the goal stack either.
static int BotChooseLongTermItemGoal(int goalstate, vec3_t origin, int *inventory, int travelflags) {
    (void)goalstate, (void)origin, (void)inventory, (void)travelflags;
    return 0;
}
static int BotChooseNearbyItemGoal(int goalstate, vec3_t origin, int *inventory, int travelflags,
                                   struct bot_goal_s *ltg, float maxtime) {
    (void)goalstate, (void)origin, (void)inventory, (void)travelflags, (void)ltg, (void)maxtime;
    return 0;
}
static int BotTouchingGoal(vec3_t origin, struct bot_goal_s *goal) {
    (void)origin, (void)goal;
    return 0;
}
static int BotItemGoalInVisButNotVisible(int viewer, vec3_t eye, vec3_t viewangles, struct bot_goal_s *goal) {
    (void)viewer, (void)eye, (void)viewangles, (void)goal;
    return 0;
}
// The miss value here is -1, while the camp spot and map location searches below answer 0. A
// caller testing only for non-zero would take -1 for a hit.
static int BotGetLevelItemGoal(int index, const char *classname, struct bot_goal_s *goal) {
    (void)index, (void)classname, (void)goal;
    return -1;
}
static int BotGetNextCampSpotGoal(int num, struct bot_goal_s *goal) {
    (void)num, (void)goal;
    return 0;
}
static int BotGetMapLocationGoal(const char *name, struct bot_goal_s *goal) {
    (void)name, (void)goal;
    return 0;
}
// Stays 0 even after a set: BotSetAvoidGoalTime with 30 for some goal number discards the 30, and
// this still answers 0.
static float BotAvoidGoalTime(int goalstate, int number) {
    (void)goalstate, (void)number;
    return 0;
}
static void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime) {
    (void)goalstate, (void)number, (void)avoidtime;
}
static int BotLoadItemWeights(int goalstate, const char *filename) {
    (void)goalstate, (void)filename;
    return BLR_ITEMWEIGHTS;
}
static void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child) {
    (void)parent1, (void)parent2, (void)child;
}
static void BotSaveGoalFuzzyLogic(int goalstate, const char *filename) { (void)goalstate, (void)filename; }
static void BotMutateGoalFuzzyLogic(int goalstate, float range) { (void)goalstate, (void)range; }
// Returns nothing and leaves result unwritten, so the caller cannot tell from the call that no
// move was made; the fields keep the values they had before.
static void BotMoveToGoal(struct bot_moveresult_s *result, int movestate, struct bot_goal_s *goal, int travelflags) {
    (void)result, (void)movestate, (void)goal, (void)travelflags;
}
static int BotMoveInDirection(int movestate, vec3_t dir, float speed, int type) {
    (void)movestate, (void)dir, (void)speed, (void)type;
    return 0;
}
static int BotReachabilityArea(vec3_t origin, int client) {
    (void)origin, (void)client;
    return 0;
}
// target is an output that stays unwritten; the 0 result tells the caller not to use it. The same
// holds for BotPredictVisiblePosition.
static int BotMovementViewTarget(int movestate, struct bot_goal_s *goal, int travelflags, float lookahead,
                                 vec3_t target) {
    (void)movestate, (void)goal, (void)travelflags, (void)lookahead, (void)target;
    return 0;
}
static int BotPredictVisiblePosition(vec3_t origin, int areanum, struct bot_goal_s *goal, int travelflags,
                                     vec3_t target) {
    (void)origin, (void)areanum, (void)goal, (void)travelflags, (void)target;
    return 0;
}
static void BotInitMoveState(int handle, struct bot_initmove_s *initmove) { (void)handle, (void)initmove; }
static void BotAddAvoidSpot(int movestate, vec3_t origin, float radius, int type) {
    (void)movestate, (void)origin, (void)radius, (void)type;
}

void BotLib_InitAIExport(ai_export_t *ai) {
    // == characters
    ai->BotLoadCharacter = BotLoadCharacter;
    ai->BotFreeCharacter = BotFreeCharacter;
    ai->CharacteristicFloat = CharacteristicFloat;
    ai->CharacteristicBoundedFloat = CharacteristicBoundedFloat;
    ai->CharacteristicInteger = CharacteristicInteger;
    ai->CharacteristicBoundedInteger = CharacteristicBoundedInteger;
    ai->CharacteristicString = CharacteristicString;
    // == chat
    ai->BotAllocChatState = BotAllocChatState;
    ai->BotFreeChatState = BotFreeChatState;
    ai->BotQueueConsoleMessage = BotQueueConsoleMessage;
    ai->BotRemoveConsoleMessage = BotRemoveConsoleMessage;
    ai->BotNextConsoleMessage = BotNextConsoleMessage;
    ai->BotNumConsoleMessages = BotNumConsoleMessages;
    ai->BotInitialChat = BotInitialChat;
    ai->BotNumInitialChats = BotNumInitialChats;
    ai->BotReplyChat = BotReplyChat;
    ai->BotChatLength = BotChatLength;
    ai->BotEnterChat = BotEnterChat;
    ai->BotGetChatMessage = BotGetChatMessage;
    ai->StringContains = StringContains;
    ai->BotFindMatch = BotFindMatch;
    ai->BotMatchVariable = BotMatchVariable;
    ai->UnifyWhiteSpaces = UnifyWhiteSpaces;
    ai->BotNormalizeSynonyms = BotNormalizeSynonyms;
    ai->BotLoadChatFile = BotLoadChatFile;
    ai->BotSetChatGender = BotSetChatGender;
    ai->BotSetChatName = BotSetChatName;
    // == goals
    ai->BotResetGoalState = AI_Handle;
    ai->BotResetAvoidGoals = AI_Handle;
    ai->BotRemoveFromAvoidGoals = AI_HandleInt;
    ai->BotPushGoal = BotGoalState_Goal;
    ai->BotPopGoal = AI_Handle;
    ai->BotEmptyGoalStack = AI_Handle;
    ai->BotDumpAvoidGoals = AI_Handle;
    ai->BotDumpGoalStack = AI_Handle;
    ai->BotGoalName = BotGoalName;
    ai->BotGetTopGoal = BotGoalState_GetGoal;
    ai->BotGetSecondGoal = BotGoalState_GetGoal;
    ai->BotChooseLongTermItemGoal = BotChooseLongTermItemGoal;
    ai->BotChooseNearbyItemGoal = BotChooseNearbyItemGoal;
    ai->BotTouchingGoal = BotTouchingGoal;
    ai->BotItemGoalInVisButNotVisible = BotItemGoalInVisButNotVisible;
    ai->BotGetLevelItemGoal = BotGetLevelItemGoal;
    ai->BotGetNextCampSpotGoal = BotGetNextCampSpotGoal;
    ai->BotGetMapLocationGoal = BotGetMapLocationGoal;
    ai->BotAvoidGoalTime = BotAvoidGoalTime;
    ai->BotSetAvoidGoalTime = BotSetAvoidGoalTime;
    ai->BotInitLevelItems = BotInitLevelItems;
    // Takes no handle, so AI_Handle would not match this slot's type.
    ai->BotUpdateEntityItems = AI_Nothing;
    ai->BotLoadItemWeights = BotLoadItemWeights;
    ai->BotFreeItemWeights = AI_Handle;
    ai->BotInterbreedGoalFuzzyLogic = BotInterbreedGoalFuzzyLogic;
    ai->BotSaveGoalFuzzyLogic = BotSaveGoalFuzzyLogic;
    ai->BotMutateGoalFuzzyLogic = BotMutateGoalFuzzyLogic;
    // The int passed here is a client number, not a handle; it is ignored and the answer is 0 for
    // every client.
    ai->BotAllocGoalState = AI_HandleZero;
    ai->BotFreeGoalState = AI_Handle;
    // == movement
    ai->BotResetMoveState = AI_Handle;
    ai->BotMoveToGoal = BotMoveToGoal;
    ai->BotMoveInDirection = BotMoveInDirection;
    ai->BotResetAvoidReach = AI_Handle;
    ai->BotResetLastAvoidReach = AI_Handle;
    ai->BotReachabilityArea = BotReachabilityArea;
    ai->BotMovementViewTarget = BotMovementViewTarget;
    ai->BotPredictVisiblePosition = BotPredictVisiblePosition;
    // This slot takes no client, unlike BotAllocGoalState, hence the version without parameters.
    ai->BotAllocMoveState = AI_NoHandle;
    ai->BotFreeMoveState = AI_Handle;
    ai->BotInitMoveState = BotInitMoveState;
    ai->BotAddAvoidSpot = BotAddAvoidSpot;
    // == weapons
    ai->BotChooseBestFightWeapon = BotChooseBestFightWeapon;
    ai->BotGetWeaponInfo = BotGetWeaponInfo;
    ai->BotLoadWeaponWeights = BotLoadWeaponWeights;
    ai->BotAllocWeaponState = BotAllocWeaponState;
    ai->BotFreeWeaponState = BotFreeWeaponState;
    ai->BotResetWeaponState = BotResetWeaponState;
    // == genetic selection
    ai->GeneticParentsAndChildSelection = GeneticParentsAndChildSelection;
}
