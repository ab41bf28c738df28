// The AI group of the export table: characters, chat, goals, movement, weapons and genetic
// selection, slot by slot in the order the game module's system calls 500-574 rely on.
#include "botlib/be_ai_char.h"
#include "botlib/be_ai_chat.h"
#include "botlib/be_ai_gen.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ai_weap.h"
#include "botlib/be_interface.h"

// Fills the caller's table with the addresses of the bot library's AI functions, through which the
// game module reaches them. It calls none of them and keeps no state, so running it again just
// writes the same addresses. Slots are assigned by name, so the order of the lines here has no
// effect; the positions come from the layout of ai_export_t. A slot without a line keeps whatever
// the table held before, so a member added to the struct needs its assignment here too. The table
// pointer must not be null.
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
    // Gives an offset and not a flag: 0 is a hit at the very start and -1 a miss, so a caller has
    // to compare with -1.
    ai->StringContains = StringContains;
    ai->BotFindMatch = BotFindMatch;
    ai->BotMatchVariable = BotMatchVariable;
    // Rewrites the caller's text in place and never makes it longer, so the buffer needs no spare
    // room.
    ai->UnifyWhiteSpaces = UnifyWhiteSpaces;
    // Unlike UnifyWhiteSpaces this may lengthen the text, up to MAX_MESSAGE_SIZE with its
    // terminator. The caller must pass a buffer of that size, not one that merely fits the present
    // text. BotVarySynonyms and BotReplySynonyms get no slot in this table; BotConstructChat
    // applies them while a message is expanded.
    ai->BotNormalizeSynonyms = BotNormalizeSynonyms;
    ai->BotLoadChatFile = BotLoadChatFile;
    ai->BotSetChatGender = BotSetChatGender;
    ai->BotSetChatName = BotSetChatName;
    // == goals
    ai->BotResetGoalState = BotResetGoalState;
    ai->BotResetAvoidGoals = BotResetAvoidGoals;
    ai->BotRemoveFromAvoidGoals = BotRemoveFromAvoidGoals;
    ai->BotPushGoal = BotPushGoal;
    ai->BotPopGoal = BotPopGoal;
    ai->BotEmptyGoalStack = BotEmptyGoalStack;
    ai->BotDumpAvoidGoals = BotDumpAvoidGoals;
    ai->BotDumpGoalStack = BotDumpGoalStack;
    ai->BotGoalName = BotGoalName;
    ai->BotGetTopGoal = BotGetTopGoal;
    ai->BotGetSecondGoal = BotGetSecondGoal;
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
    ai->BotUpdateEntityItems = BotUpdateEntityItems;
    ai->BotLoadItemWeights = BotLoadItemWeights;
    ai->BotFreeItemWeights = BotFreeItemWeights;
    ai->BotInterbreedGoalFuzzyLogic = BotInterbreedGoalFuzzyLogic;
    ai->BotSaveGoalFuzzyLogic = BotSaveGoalFuzzyLogic;
    ai->BotMutateGoalFuzzyLogic = BotMutateGoalFuzzyLogic;
    ai->BotAllocGoalState = BotAllocGoalState;
    ai->BotFreeGoalState = BotFreeGoalState;
    // == movement
    ai->BotResetMoveState = BotResetMoveState;
    ai->BotMoveToGoal = BotMoveToGoal;
    ai->BotMoveInDirection = BotMoveInDirection;
    ai->BotResetAvoidReach = BotResetAvoidReach;
    ai->BotResetLastAvoidReach = BotResetLastAvoidReach;
    ai->BotReachabilityArea = BotReachabilityArea;
    ai->BotMovementViewTarget = BotMovementViewTarget;
    ai->BotPredictVisiblePosition = BotPredictVisiblePosition;
    ai->BotAllocMoveState = BotAllocMoveState;
    ai->BotFreeMoveState = BotFreeMoveState;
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
